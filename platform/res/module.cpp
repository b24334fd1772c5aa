// The .res parser and the table of loaded modules with their resource
// handles. One GUI thread uses it, so there is no locking.
#include "platform/res/module.h"

#include <cstdint>
#include <memory>

#include "platform/res/icon.h"
#include "platform/res/reader.h"

namespace ce::res {
namespace {

// Parses .res files into lists of resources and gives modules and their resources numeric handles.
// LoadModule runs Module::Parse and records the result in a static table; Find is the handle
// lookup behind ModuleFor, ResourceHandle and ResourceFor, and FindResourceData continues from
// there into Module::Find. Handles come from counters that only move forward, so unloading does
// not free a number for reuse. UnloadModule also clears the icons made from the module.
constexpr std::uint32_t kModuleStep = 0x00010000;  // module handles look like image bases
constexpr std::uint32_t kFirstResourceHandle = 0x10000000;

char16_t Upper(char16_t c) {
  return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

// A type or name field of an entry header: 0xFFFF and an ordinal, or a
// NUL-terminated string.
ResourceId ReadId(Reader& r) {
  // A first word other than 0xFFFF is the first character of the string, so it must not be
  // consumed before String() runs.
  Reader peek = r;
  if (peek.Word() == 0xFFFF) {
    r.Word();
    return ResourceId(r.Word());
  }
  return ResourceId(r.String());
}

// The Module is held by pointer so that it and its Resource addresses stay put when the table
// grows or an earlier entry is erased. A pointer to a Loaded itself does not survive such changes.
struct Loaded {
  HINSTANCE handle;
  std::uint32_t firstResource;  // handle of resources()[0]; the others follow in steps of 2
  std::unique_ptr<Module> module;
};

struct Registry {
  std::vector<Loaded> modules;
  std::uint32_t nextModule = kModuleStep;
  std::uint32_t nextResource = kFirstResourceHandle;
};

Registry& Modules() {
  static Registry registry;
  return registry;
}

const Loaded* Find(HINSTANCE instance) {
  Registry& reg = Modules();
  // The front entry is the oldest module still loaded, so unloading the first one makes the next
  // the default.
  if (!instance) return reg.modules.empty() ? nullptr : &reg.modules.front();
  for (const Loaded& loaded : reg.modules) {
    if (loaded.handle == instance) return &loaded;
  }
  return nullptr;
}

}  // namespace

std::optional<ResourceId> ResourceId::FromPointer(LPCWSTR id) {
  if (id == nullptr) return std::nullopt;
  if (IS_INTRESOURCE(id)) return ResourceId(static_cast<int>(reinterpret_cast<std::uintptr_t>(id)));
  return ResourceId(id);
}

bool operator==(const ResourceId& a, const ResourceId& b) {
  // An ordinal and a name are never equal: the string "#5" is a name and does not match ordinal 5.
  if (a.isOrdinal() || b.isOrdinal()) return a.isOrdinal() && b.isOrdinal() && a.ordinal() == b.ordinal();
  const std::u16string& x = a.name();
  const std::u16string& y = b.name();
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i) {
    if (Upper(x[i]) != Upper(y[i])) return false;
  }
  return true;
}

std::optional<Module> Module::Parse(std::span<const std::byte> file) {
  Module module;
  module.file_ = file;
  size_t offset = 0;
  bool first = true;
  while (offset < file.size()) {
    // Entry header: sizes, type, name, then five fields on a DWORD boundary.
    Reader r(file, offset);
    DWORD dataSize = r.Dword();
    DWORD headerSize = r.Dword();
    // The 8 bytes are the two sizes just read. This minimum also guarantees that each round moves
    // offset forward. Subtracting from the file size, rather than adding to offset, keeps the test
    // free of overflow.
    if (!r.ok() || headerSize < 8 || headerSize > file.size() - offset) return std::nullopt;
    // The header is read through a view that ends where the header ends, so an unterminated type
    // or name cannot run on into the data.
    Reader h(file.first(offset + headerSize), offset + 8);
    ResourceId type = ReadId(h);
    ResourceId name = ReadId(h);
    h.Align(4);
    h.Dword();  // data version
    h.Word();   // memory flags, which loaders ignore
    WORD language = h.Word();
    h.Dword();  // version
    h.Dword();  // characteristics
    if (!h.ok()) return std::nullopt;

    size_t dataStart = offset + headerSize;
    if (dataSize > file.size() - dataStart) return std::nullopt;
    // The marker entry is checked but not stored, so resources() starts with the first real one.
    // Its 32 bytes are 8 for the sizes, 4 each for type and name, and 16 for the remaining fields.
    if (first) {
      // A 32-bit .res starts with an empty entry of type and name 0.
      if (dataSize != 0 || headerSize != 32 || !type.isOrdinal() || type.ordinal() != 0 ||
          !name.isOrdinal() || name.ordinal() != 0) {
        return std::nullopt;
      }
      first = false;
    } else {
      module.resources_.push_back(
          Resource{std::move(type), std::move(name), language, file.subspan(dataStart, dataSize)});
    }
    // The next entry starts on a DWORD boundary; the last may lack its padding.
    size_t end = dataStart + dataSize;
    // An end of 45 gains 3 and becomes 48; an end of 48 gains (4 - 0) % 4 = 0.
    offset = end + (4 - end % 4) % 4;
    if (offset > file.size()) offset = file.size();
  }
  // An empty file never enters the loop and is refused here for want of the marker.
  if (first) return std::nullopt;
  return module;
}

const Resource* Module::Lookup(const ResourceId& type, const ResourceId& name) const {
  for (const Resource& resource : resources_) {
    if (resource.type == type && resource.name == name) return &resource;
  }
  return nullptr;
}

std::optional<std::span<const std::byte>> Module::Find(const ResourceId& type, const ResourceId& name) const {
  const Resource* resource = Lookup(type, name);
  if (!resource) return std::nullopt;
  return resource->data;
}

std::optional<HINSTANCE> LoadModule(std::span<const std::byte> resFile) {
  Registry& reg = Modules();
  for (const Loaded& loaded : reg.modules) {
    std::span<const std::byte> file = loaded.module->file();
    // Sameness means the same address and length; equal bytes stored elsewhere load as a separate
    // module.
    if (file.data() == resFile.data() && file.size() == resFile.size()) return loaded.handle;
  }
  std::optional<Module> module = Module::Parse(resFile);
  if (!module) return std::nullopt;
  const std::uint64_t count = module->resources().size();
  // Both handle ranges are checked before either counter changes, with the sum taken in 64 bits.
  // Each module reserves 2 * count + 2 values: three resources use offsets 0, 2 and 4, and the
  // next module starts at 8. The extra step gives even a module without resources its own starting
  // value.
  if (reg.nextModule == 0 || reg.nextResource + 2 * count + 2 > UINT32_MAX) return std::nullopt;
  Loaded loaded{HINSTANCE(reg.nextModule), reg.nextResource, std::make_unique<Module>(std::move(*module))};
  reg.nextModule += kModuleStep;  // wraps to 0 after the last handle, which then refuses further loads
  reg.nextResource += static_cast<std::uint32_t>(2 * count + 2);
  reg.modules.push_back(std::move(loaded));
  return reg.modules.back().handle;
}

void UnloadModule(HINSTANCE instance) {
  if (!instance) return;
  std::vector<Loaded>& modules = Modules().modules;
  for (auto it = modules.begin(); it != modules.end(); ++it) {
    if (it->handle == instance) {
      // Erasing destroys the Module, so pointers to it and to its resources end here. The iterator
      // is invalid afterwards, hence the return. ForgetIcons compares only the handle value and
      // does not need the module any more.
      modules.erase(it);
      ForgetIcons(instance);
      return;
    }
  }
}

const Module* ModuleFor(HINSTANCE instance) {
  const Loaded* loaded = Find(instance);
  return loaded ? loaded->module.get() : nullptr;
}

std::optional<std::span<const std::byte>> ResourceSpanContaining(const void* p) {
  const auto address = reinterpret_cast<std::uintptr_t>(p);
  for (const Loaded& loaded : Modules().modules) {
    for (const Resource& resource : loaded.module->resources()) {
      const auto begin = reinterpret_cast<std::uintptr_t>(resource.data.data());
      // Testing the lower bound first keeps the unsigned difference from wrapping. An empty
      // resource contains no address.
      if (address >= begin && address - begin < resource.data.size()) return resource.data;
    }
  }
  return std::nullopt;
}

std::optional<std::span<const std::byte>> FindResourceData(HINSTANCE instance, const ResourceId& type,
                                                           const ResourceId& name) {
  const Module* module = ModuleFor(instance);
  if (!module) return std::nullopt;
  return module->Find(type, name);
}

HRSRC ResourceHandle(HINSTANCE instance, const Resource* resource) {
  const Loaded* loaded = Find(instance);
  if (!loaded || !resource) return nullptr;
  const std::vector<Resource>& all = loaded->module->resources();
  for (size_t i = 0; i < all.size(); ++i) {
    // Matches by address, not by content, so the pointer must come from this module's own list; a
    // copy of a Resource gets null.
    if (&all[i] == resource) return HRSRC(loaded->firstResource + 2 * static_cast<std::uint32_t>(i));
  }
  return nullptr;
}

const Resource* ResourceFor(HINSTANCE instance, HRSRC handle) {
  const Loaded* loaded = Find(instance);
  if (!loaded || handle.value() < loaded->firstResource || handle.value() % 2 != 0) return nullptr;
  // Reverses ResourceHandle: with firstResource 0x10000008, handle 0x1000000C gives index 2. A
  // handle of a later module yields an index past the end and so null.
  const std::uint32_t index = (handle.value() - loaded->firstResource) / 2;
  const std::vector<Resource>& all = loaded->module->resources();
  return index < all.size() ? &all[index] : nullptr;
}

}  // namespace ce::res

// Modules: a compiled 32-bit resource file (.res) parsed into its resources
// and reached through an instance handle. The file is kept by reference and
// must outlive the module. Each resource's language is recorded, but lookups
// ignore it and take the first resource of the type and name.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace ce::res {

// Type ordinals of the resources the platform reads.
inline constexpr int kTypeIcon = 3;
inline constexpr int kTypeMenu = 4;
inline constexpr int kTypeDialog = 5;
inline constexpr int kTypeString = 6;
inline constexpr int kTypeRcData = 10;
inline constexpr int kTypeGroupIcon = 14;

// A resource type or name: an ordinal, or a string compared without regard
// to ASCII case (resource compilers store names upper-cased).
class ResourceId {
 public:
  // An ordinal keeps the low 16 bits of the number.
  ResourceId(int ordinal) : ordinal_(static_cast<WORD>(ordinal)), isOrdinal_(true) {}
  ResourceId(std::u16string_view name) : name_(name) {}
  ResourceId(const char16_t* name) : name_(name ? name : u"") {}
  // The platform's form: an integer in a pointer (high bits zero) or a
  // string. A null pointer names nothing.
  static std::optional<ResourceId> FromPointer(LPCWSTR id);

  bool isOrdinal() const { return isOrdinal_; }
  WORD ordinal() const { return ordinal_; }             // 0 for a name
  const std::u16string& name() const { return name_; }  // empty for an ordinal

  friend bool operator==(const ResourceId& a, const ResourceId& b);

 private:
  WORD ordinal_ = 0;
  bool isOrdinal_ = false;
  std::u16string name_;
};

struct Resource {
  ResourceId type;
  ResourceId name;
  WORD language;
  std::span<const std::byte> data;
};

class Module {
 public:
  // Nothing when the file is not a well-formed 32-bit .res: it must start
  // with the empty marker entry, and every header and every resource's data
  // must lie inside the file.
  static std::optional<Module> Parse(std::span<const std::byte> file);

  const Resource* Lookup(const ResourceId& type, const ResourceId& name) const;
  std::optional<std::span<const std::byte>> Find(const ResourceId& type, const ResourceId& name) const;

  const std::vector<Resource>& resources() const { return resources_; }
  std::span<const std::byte> file() const { return file_; }

 private:
  std::span<const std::byte> file_;
  std::vector<Resource> resources_;
};

// Parses and registers a resource file; loading the same bytes again gives
// the same handle. Nothing when the file is malformed.
std::optional<HINSTANCE> LoadModule(std::span<const std::byte> resFile);
// Forgets a module, its resource handles and the icons made from it.
void UnloadModule(HINSTANCE instance);
// Null for an unknown handle. The null handle means the first module
// loaded, the program's own, as it does for the resource functions.
const Module* ModuleFor(HINSTANCE instance);

// The bytes of the loaded resource whose data contains p.
std::optional<std::span<const std::byte>> ResourceSpanContaining(const void* p);

// The bytes of a resource of a loaded module.
std::optional<std::span<const std::byte>> FindResourceData(HINSTANCE instance, const ResourceId& type,
                                                           const ResourceId& name);

// Handles of single resources (HRSRC), for FindResourceW and its partners.
HRSRC ResourceHandle(HINSTANCE instance, const Resource* resource);
const Resource* ResourceFor(HINSTANCE instance, HRSRC handle);

}  // namespace ce::res

// Icon groups, 4-bit icon images, and the module's icons behind
// LoadImageW's IMAGE_ICON (the call itself is the window core's). An icon
// is made once per module and image and then shared, as LR_SHARED would;
// icons live as long as their module.
#include "platform/res/icon.h"

#include <cstdlib>
#include <memory>

#include "platform/kernel/kernel.h"
#include "platform/res/module.h"
#include "platform/res/reader.h"

namespace ce::res {
namespace {

// Turns a module's icon resources into decoded images shared behind HICON handles. LoadIcon finds
// the group, ParseIconGroup lists its entries, BestIconEntry picks one, and that entry's image id
// leads to the data ParseIconImage decodes. The results sit in one static table, which IconFor
// searches by handle and ForgetIcons clears module by module. Handle numbers only move forward, so
// a forgotten handle is not given to another icon.
constexpr std::uint32_t kFirstIconHandle = 0x20000000;

// Module and source address together identify an image, so two requested sizes that choose the
// same entry share one handle. The image is held by pointer so that the address IconFor returns
// survives growth of the vector.
struct LoadedIcon {
  HICON handle;
  HINSTANCE module;
  const std::byte* source;  // the RT_ICON data it was made from
  std::unique_ptr<IconImage> image;
};

struct IconTable {
  std::vector<LoadedIcon> icons;
  std::uint32_t next = kFirstIconHandle;
};

IconTable& Icons() {
  static IconTable table;
  return table;
}

// Bytes of one bitmap row of `bits` bits, filled out to whole DWORDs.
std::uint64_t Stride(std::uint64_t bits) {
  // Rounds up to 32-bit units, then converts to bytes: 33 bits give 64 / 32 = 2 units, so 8 bytes.
  return (bits + 31) / 32 * 4;
}

}  // namespace

std::optional<std::vector<IconGroupEntry>> ParseIconGroup(std::span<const std::byte> bytes) {
  Reader r(bytes);
  const WORD reserved = r.Word();
  const WORD type = r.Word();
  const WORD count = r.Word();
  // One directory entry takes 14 bytes: four single bytes, two words, a DWORD and a word. Bytes
  // beyond the last entry are tolerated.
  if (!r.ok() || reserved != 0 || type != 1 || r.remaining() < 14 * size_t{count}) return std::nullopt;
  std::vector<IconGroupEntry> entries;
  for (WORD i = 0; i < count; ++i) {
    IconGroupEntry e;
    e.width = r.Byte();
    e.height = r.Byte();
    e.colours = r.Byte();
    r.Byte();  // reserved
    e.planes = r.Word();
    e.bitsPerPixel = r.Word();
    e.bytes = r.Dword();
    e.imageId = r.Word();
    if (e.width == 0) e.width = 256;
    if (e.height == 0) e.height = 256;
    entries.push_back(e);
  }
  if (!r.ok()) return std::nullopt;
  return entries;
}

std::optional<IconGroupEntry> BestIconEntry(const std::vector<IconGroupEntry>& entries, int cx, int cy) {
  if (entries.empty()) return std::nullopt;
  if (cx <= 0 && cy <= 0) return entries.front();
  // A single missing dimension copies the other, so 32 by 0 asks for 32 by 32.
  if (cx <= 0) cx = cy;
  if (cy <= 0) cy = cx;
  const IconGroupEntry* best = nullptr;
  long bestDistance = 0;
  for (const IconGroupEntry& e : entries) {
    // For a request of 24 by 24, entries of 16 by 16 and 32 by 32 both score 16, and the larger
    // area wins. Between entries of equal size the first stays; colour depth plays no part.
    long distance = std::labs(long{e.width} - cx) + std::labs(long{e.height} - cy);
    bool better = !best || distance < bestDistance ||
                  (distance == bestDistance && e.width * e.height > best->width * best->height);
    if (better) {
      best = &e;
      bestDistance = distance;
    }
  }
  return *best;
}

std::optional<IconImage> ParseIconImage(std::span<const std::byte> bytes) {
  Reader r(bytes);
  const DWORD headerSize = r.Dword();
  const auto width = static_cast<LONG>(r.Dword());
  const auto doubleHeight = static_cast<LONG>(r.Dword());  // colour rows and mask rows
  const WORD planes = r.Word();
  const WORD bits = r.Word();
  const DWORD compression = r.Dword();
  r.Dword();  // image size, which writers fill in unreliably
  r.Dword();  // resolution
  r.Dword();
  const DWORD coloursUsed = r.Dword();
  r.Dword();  // important colours
  // A header longer than 40 bytes is accepted because the palette is read from headerSize onwards.
  // The stored height counts colour and mask rows together, so it must be even. More than 16
  // colours would overrun the palette array.
  if (!r.ok() || headerSize < 40 || headerSize > bytes.size() || planes != 1 || bits != 4 ||
      compression != 0 || width <= 0 || doubleHeight <= 0 || doubleHeight % 2 != 0 || coloursUsed > 16) {
    return std::nullopt;
  }

  IconImage image;
  image.width = width;
  image.height = doubleHeight / 2;
  image.bitsPerPixel = 4;
  Reader body(bytes, headerSize);
  // Zero stands for the full 16 colours. With a shorter palette the remaining entries stay 0,
  // which is black, though pixels may still refer to them.
  const DWORD colours = coloursUsed == 0 ? 16 : coloursUsed;
  for (DWORD i = 0; i < colours; ++i) {
    const std::uint32_t blue = body.Byte();
    const std::uint32_t green = body.Byte();
    const std::uint32_t red = body.Byte();
    body.Byte();
    image.palette[i] = red << 16 | green << 8 | blue;
  }
  const std::uint64_t colourStride = Stride(std::uint64_t(width) * 4);
  const std::uint64_t maskStride = Stride(std::uint64_t(width));
  const auto rows = static_cast<std::uint64_t>(image.height);
  // Checked before the pixel arrays are sized, so a huge width or height cannot cause a large
  // allocation without data to match. A width of 20 gives colour rows of 12 bytes and mask rows of
  // 4. The 64-bit product cannot overflow, as both dimensions come from positive 32-bit values.
  if (!body.ok() || (colourStride + maskStride) * rows > body.remaining()) return std::nullopt;

  std::span<const std::byte> colour = body.Bytes(colourStride * rows);
  std::span<const std::byte> mask = body.Bytes(maskStride * rows);
  const size_t w = static_cast<size_t>(width);
  image.pixels.resize(w * rows);
  image.transparent.resize(w * rows);
  for (size_t y = 0; y < rows; ++y) {
    const size_t stored = rows - 1 - y;  // bottom row first
    for (size_t x = 0; x < w; ++x) {
      // Two pixels share a byte, the left one in the high half: 0x4A gives index 4 for an even x
      // and 10 for an odd one.
      const auto pair = static_cast<std::uint8_t>(colour[stored * colourStride + x / 2]);
      image.pixels[y * w + x] = x % 2 == 0 ? pair >> 4 : pair & 0x0F;
      // The mask holds eight pixels per byte, leftmost in the top bit; x = 10 tests bit 0x20 of
      // the row's second byte.
      const auto bitsOfMask = static_cast<std::uint8_t>(mask[stored * maskStride + x / 8]);
      image.transparent[y * w + x] = (bitsOfMask & (0x80 >> (x % 8))) != 0;
    }
  }
  return image;
}

const IconImage* IconFor(HICON icon) {
  if (!icon) return nullptr;
  for (const LoadedIcon& loaded : Icons().icons) {
    if (loaded.handle == icon) return loaded.image.get();
  }
  return nullptr;
}

void ForgetIcons(HINSTANCE instance) {
  std::vector<LoadedIcon>& icons = Icons().icons;
  // This also frees the images, so pointers obtained from IconFor for this module must no longer
  // be used.
  std::erase_if(icons, [instance](const LoadedIcon& icon) { return icon.module == instance; });
}

HICON LoadIcon(HINSTANCE instance, LPCWSTR name, int cx, int cy) {
  // ModuleFor would take a null instance as the first module; here it is refused instead.
  const Module* module = instance ? ModuleFor(instance) : nullptr;
  std::optional<ResourceId> id = ResourceId::FromPointer(name);
  if (!module || !id) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::optional<std::vector<IconGroupEntry>> entries;
  if (auto group = module->Find(kTypeGroupIcon, *id)) entries = ParseIconGroup(*group);
  std::optional<IconGroupEntry> entry = entries ? BestIconEntry(*entries, cx, cy) : std::nullopt;
  std::optional<std::span<const std::byte>> bytes =
      entry ? module->Find(kTypeIcon, entry->imageId) : std::nullopt;
  if (!bytes) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }

  IconTable& table = Icons();
  for (const LoadedIcon& loaded : table.icons) {
    // The data address can serve as a key because resource data are views into the module's file,
    // not copies. A match also skips decoding again.
    if (loaded.module == instance && loaded.source == bytes->data()) return loaded.handle;
  }
  std::optional<IconImage> image = ParseIconImage(*bytes);
  if (!image || table.next == 0) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  HICON handle(table.next);
  table.next += 2;  // wraps to 0 after the last handle, which then refuses further icons
  table.icons.push_back(
      LoadedIcon{handle, instance, bytes->data(), std::make_unique<IconImage>(std::move(*image))});
  return handle;
}

}  // namespace ce::res

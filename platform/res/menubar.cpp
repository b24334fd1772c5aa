// The SHMENUBAR resource parser.
#include "platform/res/menubar.h"

#include "platform/res/module.h"
#include "platform/res/reader.h"

namespace ce::res {

// Reads a soft-key bar as a two-word header followed by fixed seven-word records; LoadMenuBar
// first fetches those bytes from a module's raw data resources.
std::optional<MenuBarTemplate> ParseMenuBar(std::span<const std::byte> bytes) {
  Reader r(bytes);
  MenuBarTemplate bar;
  bar.menu = r.Word();
  const WORD count = r.Word();
  // Three buttons, for example, need exactly 4 + 42 = 46 bytes.
  if (!r.ok() || bytes.size() != 4 + 14 * size_t{count}) return std::nullopt;
  for (WORD i = 0; i < count; ++i) {
    MenuBarButton b;
    b.image = r.Word();
    b.command = r.Word();
    b.state = r.Word();
    b.style = r.Word();
    b.caption = r.Word();
    b.reserved = r.Word();
    b.popup = r.Word();
    bar.buttons.push_back(b);
  }
  if (!r.ok()) return std::nullopt;
  return bar;
}

std::optional<MenuBarTemplate> LoadMenuBar(HINSTANCE instance, UINT id) {
  // ResourceId keeps only 16 bits, so without this check 0x10005 would find resource 5.
  if (id > 0xFFFF) return std::nullopt;
  std::optional<std::span<const std::byte>> bytes =
      FindResourceData(instance, kTypeRcData, static_cast<int>(id));
  if (!bytes) return std::nullopt;
  return ParseMenuBar(*bytes);
}

}  // namespace ce::res

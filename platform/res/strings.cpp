// String-table lookups and LoadStringW. The read-only-pointer form of
// LoadStringW (a buffer size of 0) is not offered: the table's strings have
// no terminator to hand out.
#include "platform/res/strings.h"

#include <algorithm>

#include "platform/kernel/kernel.h"
#include "platform/res/module.h"
#include "platform/res/reader.h"

namespace ce::res {

// Splits a string id into a block and a slot, walks the block's counted strings to that slot and
// copies the text, cut to fit, into the caller's buffer. Failures travel up as nullopt, and
// LoadStringW turns them into an error code and a 0 result.
std::optional<std::u16string> StringFromBlock(std::span<const std::byte> block, unsigned slot) {
  if (slot > 15) return std::nullopt;
  Reader r(block);
  // Slots have no index, so each earlier one is stepped over by its length word, doubled because a
  // unit takes two bytes.
  for (unsigned i = 0; i < slot; ++i) r.Skip(2 * size_t{r.Word()});
  std::u16string text = r.Units(r.Word());
  if (!r.ok() || text.empty()) return std::nullopt;
  return text;
}

std::optional<std::u16string> LoadString(HINSTANCE instance, UINT id) {
  if (id > 0xFFFF) return std::nullopt;
  // Id 100 gives block 7 (6 + 1) and slot 4.
  std::optional<std::span<const std::byte>> block =
      FindResourceData(instance, kTypeString, ResourceId(static_cast<int>((id >> 4) + 1)));
  if (!block) return std::nullopt;
  return StringFromBlock(*block, id & 15);
}

}  // namespace ce::res

int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int max) {
  if (buffer == nullptr || max <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::optional<std::u16string> text = ce::res::LoadString(instance, id);
  if (!text) {
    buffer[0] = 0;
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  // One unit is kept for the terminator, so a max of 1 stores an empty string.
  const size_t copied = std::min(text->size(), static_cast<size_t>(max - 1));
  std::copy_n(text->data(), copied, buffer);
  buffer[copied] = 0;
  return static_cast<int>(copied);
}

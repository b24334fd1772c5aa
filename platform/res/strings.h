// String-table lookups: string n lives in block (n >> 4) + 1 of RT_STRING,
// slot n & 15, each slot a length word and that many UTF-16 units.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "platform/types.h"

namespace ce::res {

// The text of one slot of a block; nothing for an empty slot, a slot past
// 15, or a block too short for its lengths.
std::optional<std::u16string> StringFromBlock(std::span<const std::byte> block, unsigned slot);

// Nothing when the block is missing, the slot empty or the id past 0xFFFF.
std::optional<std::u16string> LoadString(HINSTANCE instance, UINT id);

}  // namespace ce::res

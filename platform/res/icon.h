// Icons: the icon-group directory (RT_GROUP_ICON), the choice of the image
// that best fits a size, and 4-bit images (RT_ICON) decoded into palette
// indices and a transparency mask. Other colour depths and cursors are not
// read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/types.h"

namespace ce::res {

struct IconImage {
  int width = 0;
  int height = 0;
  int bitsPerPixel = 0;
  std::array<std::uint32_t, 16> palette{};  // 0x00RRGGBB
  std::vector<std::uint8_t> pixels;         // palette index per pixel, top row first
  std::vector<bool> transparent;            // per pixel, from the mask
};

struct IconGroupEntry {
  int width;  // 1 to 256 (the directory stores 256 as 0)
  int height;
  int colours;
  WORD planes;
  WORD bitsPerPixel;
  DWORD bytes;
  WORD imageId;  // name of the RT_ICON resource
};

// Nothing unless the header is reserved 0, type 1, and all entries fit.
std::optional<std::vector<IconGroupEntry>> ParseIconGroup(std::span<const std::byte> bytes);
// The entry of exactly cx by cy, else the nearest (the larger on a tie).
// cx and cy 0 take the first entry. Nothing for an empty group.
std::optional<IconGroupEntry> BestIconEntry(const std::vector<IconGroupEntry>& entries, int cx, int cy);
// A BITMAPINFOHEADER, 16 colours, the colour rows and the mask rows;
// nothing when any of them is missing or the image is not 4-bit BI_RGB.
std::optional<IconImage> ParseIconImage(std::span<const std::byte> bytes);

// The icon `name` of a loaded module that best fits cx by cy, made once and
// then shared; null with the last error set when there is none or it is
// damaged.
HICON LoadIcon(HINSTANCE instance, LPCWSTR name, int cx, int cy);
// The image behind a handle from LoadImageW; null for any other handle.
const IconImage* IconFor(HICON icon);
// Drops the icons made from a module that is being unloaded.
void ForgetIcons(HINSTANCE instance);

}  // namespace ce::res

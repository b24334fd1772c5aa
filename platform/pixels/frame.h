// A frame of pixels the size of the device's screen, 0x00RRGGBB each.
// Back ends receive finished frames; only the painter writes into one.
#pragma once

#include <cstdint>
#include <vector>

namespace ce::display {

using Rgb = std::uint32_t;  // 0x00RRGGBB

class PixelFrame {
 public:
  PixelFrame() = default;
  PixelFrame(int width, int height) { resize(width, height); }

  void resize(int width, int height) {
    width_ = width;
    height_ = height;
    pixels_.assign(static_cast<size_t>(width) * height, 0xFFFFFF);
  }
  int width() const { return width_; }
  int height() const { return height_; }
  bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
  Rgb& at(int x, int y) { return pixels_[static_cast<size_t>(y) * width_ + x]; }
  Rgb at(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }
  const Rgb* row(int y) const { return pixels_.data() + static_cast<size_t>(y) * width_; }
  Rgb* row(int y) { return pixels_.data() + static_cast<size_t>(y) * width_; }

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<Rgb> pixels_;
};

}  // namespace ce::display

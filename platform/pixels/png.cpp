// PNG output. libpng reports failures by a long jump; each one is turned
// into a false result and the unfinished file is removed.
#include "platform/pixels/png.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

namespace ce::display {

// Writes a frame as an 8-bit RGB PNG, one converted row at a time, and returns whether the whole
// file was written. On failure it puts a message in *error, so error must not be null.
bool WritePng(const PixelFrame& frame, const std::string& path, std::string* error) {
  if (frame.width() <= 0 || frame.height() <= 0) {
    *error = "the screen has not been drawn yet";
    return false;
  }
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // Allocated before setjmp, because a long jump past a vector's destructor would be undefined
  // behaviour.
  std::vector<png_byte> row(static_cast<size_t>(frame.width()) * 3);
  bool ok = false;
  // A libpng failure below returns here with a nonzero value and skips to the cleanup.
  if (png && info && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(frame.width()), static_cast<png_uint_32>(frame.height()),
                 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < frame.height(); ++y) {
      const Rgb* src = frame.row(y);
      for (int x = 0; x < frame.width(); ++x) {
        // 0x00112233 becomes the bytes 11, 22, 33.
        row[static_cast<size_t>(x) * 3] = static_cast<png_byte>(src[x] >> 16);
        row[static_cast<size_t>(x) * 3 + 1] = static_cast<png_byte>(src[x] >> 8);
        row[static_cast<size_t>(x) * 3 + 2] = static_cast<png_byte>(src[x]);
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    // Set after the last libpng call in the block, so a jump always leaves it false.
    ok = true;
  }
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  // Buffered data may reach the disk only now, so a full disk can first show up here.
  if (std::fclose(file) != 0) ok = false;
  if (!ok) {
    *error = path + ": the picture could not be written";
    std::remove(path.c_str());
  }
  return ok;
}

}  // namespace ce::display

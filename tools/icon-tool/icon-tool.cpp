// icon-tool: turns text pictures (one letter per colour of the standard
// 16-colour palette) into a 4-bit .ico file, and writes an enlarged PNG of
// each picture beside it. Only 4 bits per pixel and only icons, no cursors.
//
//   icon-tool OUT.ico PICTURE.txt...
//   icon-tool --sizes DIR SMALL.txt LARGE.txt SIZE...
//
// The second form draws the icon at each SIZE (pixels square) as
// DIR/SIZExSIZE.png for a desktop's icon theme: from the larger picture
// where SIZE is a whole multiple of it, else from the smaller one, every
// pixel the nearest of the picture's (no blending, so no blur).
//
// A picture file holds one line per pixel row, top row first; lines starting
// with '#' are comments. Each character is one pixel: '.' is transparent,
// otherwise lower case is the dark and upper case the bright colour of
//   k/K black/grey   r/R maroon/red    g/G green/lime   y/Y olive/yellow
//   b/B navy/blue    m/M purple/fuchsia c/C teal/aqua  w/W silver/white
// The PNG of PICTURE.txt is written to OUT's folder as PICTURE.png.
#include <png.h>

#include <array>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int kScale = 8;  // size of one icon pixel in the PNG
constexpr int kMaxSide = 256;

// The standard palette, in its usual order, as 0xRRGGBB.
constexpr std::array<std::uint32_t, 16> kPalette = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};
constexpr char kLetters[] = "krgybmcwKRGYBMCW";

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<int> pixels;  // palette index per pixel, or -1 for transparent; top row first
};

int ColourOf(char c) {
  if (c == '.') return -1;
  for (int i = 0; i < 16; ++i) {
    if (kLetters[i] == c) return i;
  }
  return -2;
}

std::optional<Picture> ReadPicture(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "icon-tool: cannot read %s\n", path.c_str());
    return std::nullopt;
  }
  Picture picture;
  std::string line;
  int lineNumber = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (picture.height == 0) picture.width = static_cast<int>(line.size());
    if (static_cast<int>(line.size()) != picture.width || picture.width > kMaxSide) {
      std::fprintf(stderr, "icon-tool: %s:%d: rows must all have the same width (at most %d)\n", path.c_str(),
                   lineNumber, kMaxSide);
      return std::nullopt;
    }
    for (size_t x = 0; x < line.size(); ++x) {
      int colour = ColourOf(line[x]);
      if (colour == -2) {
        std::fprintf(stderr, "icon-tool: %s:%d:%zu: '%c' is no palette letter\n", path.c_str(), lineNumber,
                     x + 1, line[x]);
        return std::nullopt;
      }
      picture.pixels.push_back(colour);
    }
    ++picture.height;
  }
  if (picture.height == 0 || picture.width == 0 || picture.height > kMaxSide) {
    std::fprintf(stderr, "icon-tool: %s: no picture, or taller than %d rows\n", path.c_str(), kMaxSide);
    return std::nullopt;
  }
  return picture;
}

void PutWord(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void PutDword(std::vector<std::uint8_t>& out, std::uint32_t v) {
  PutWord(out, v & 0xFFFF);
  PutWord(out, v >> 16);
}

// Bytes of one bitmap row of `bits` bits, filled out to whole DWORDs.
int Stride(int bits) {
  return (bits + 31) / 32 * 4;
}

// The icon image as an RT_ICON resource holds it: header, palette, colour
// bitmap and mask, both bottom row first.
std::vector<std::uint8_t> IconImage(const Picture& p) {
  const int colourStride = Stride(p.width * 4);
  const int maskStride = Stride(p.width);
  std::vector<std::uint8_t> out;
  PutDword(out, 40);
  PutDword(out, p.width);
  PutDword(out, p.height * 2);  // colour and mask rows together
  PutWord(out, 1);              // planes
  PutWord(out, 4);              // bits per pixel
  PutDword(out, 0);             // BI_RGB
  PutDword(out, (colourStride + maskStride) * p.height);
  for (int i = 0; i < 4; ++i) PutDword(out, 0);
  for (std::uint32_t rgb : kPalette) {
    out.push_back(rgb & 0xFF);
    out.push_back((rgb >> 8) & 0xFF);
    out.push_back((rgb >> 16) & 0xFF);
    out.push_back(0);
  }
  for (int y = p.height - 1; y >= 0; --y) {
    std::vector<std::uint8_t> row(colourStride, 0);
    for (int x = 0; x < p.width; ++x) {
      int colour = p.pixels[y * p.width + x];
      if (colour < 0) colour = 0;  // transparent pixels carry black
      row[x / 2] |= static_cast<std::uint8_t>(x % 2 == 0 ? colour << 4 : colour);
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  for (int y = p.height - 1; y >= 0; --y) {
    std::vector<std::uint8_t> row(maskStride, 0);
    for (int x = 0; x < p.width; ++x) {
      if (p.pixels[y * p.width + x] < 0) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

std::vector<std::uint8_t> IcoFile(const std::vector<Picture>& pictures) {
  std::vector<std::vector<std::uint8_t>> images;
  for (const Picture& p : pictures) images.push_back(IconImage(p));
  std::vector<std::uint8_t> out;
  PutWord(out, 0);
  PutWord(out, 1);  // icon
  PutWord(out, static_cast<std::uint32_t>(pictures.size()));
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(pictures.size());
  for (size_t i = 0; i < pictures.size(); ++i) {
    out.push_back(static_cast<std::uint8_t>(pictures[i].width));  // 256 is stored as 0
    out.push_back(static_cast<std::uint8_t>(pictures[i].height));
    out.push_back(16);  // colours
    out.push_back(0);
    PutWord(out, 1);  // planes
    PutWord(out, 4);  // bits per pixel
    PutDword(out, static_cast<std::uint32_t>(images[i].size()));
    PutDword(out, offset);
    offset += static_cast<std::uint32_t>(images[i].size());
  }
  for (const auto& image : images) out.insert(out.end(), image.begin(), image.end());
  return out;
}

bool WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) std::fprintf(stderr, "icon-tool: cannot write %s\n", path.c_str());
  return static_cast<bool>(out);
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// The picture drawn width x height by its nearest pixels, as an RGBA PNG
// with transparency.
bool WritePng(const std::filesystem::path& path, const Picture& p, int width, int height) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) {
    std::fprintf(stderr, "icon-tool: cannot write %s\n", path.c_str());
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  std::vector<png_byte> row(static_cast<size_t>(width) * 4);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fprintf(stderr, "icon-tool: cannot write %s\n", path.c_str());
    return false;
  }
  png_init_io(png, file.get());
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int colour = p.pixels[(y * p.height / height) * p.width + x * p.width / width];
      std::uint32_t rgb = colour < 0 ? 0 : kPalette[colour];
      png_byte* px = &row[static_cast<size_t>(x) * 4];
      px[0] = (rgb >> 16) & 0xFF;
      px[1] = (rgb >> 8) & 0xFF;
      px[2] = rgb & 0xFF;
      px[3] = colour < 0 ? 0 : 0xFF;
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fflush(file.get()) == 0;
}

}  // namespace

// The icon at each size asked for, from the picture that fits it best.
int WriteSizes(int argc, char** argv) {
  const std::filesystem::path dir = argv[2];
  std::optional<Picture> small = ReadPicture(argv[3]);
  std::optional<Picture> large = ReadPicture(argv[4]);
  if (!small || !large) return 1;
  if (small->width > large->width) std::swap(small, large);
  for (int i = 5; i < argc; ++i) {
    char* end = nullptr;
    const long side = std::strtol(argv[i], &end, 10);
    if (*end != 0 || side < 1 || side > kMaxSide) {
      std::fprintf(stderr, "icon-tool: %s is no size from 1 to %d\n", argv[i], kMaxSide);
      return 2;
    }
    const Picture& from = side % large->width == 0 ? *large : *small;
    const auto n = static_cast<int>(side);
    const std::string name = std::to_string(n) + "x" + std::to_string(n) + ".png";
    if (!WritePng(dir / name, from, n, n)) return 1;
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc >= 5 && std::string(argv[1]) == "--sizes") return WriteSizes(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: icon-tool OUT.ico PICTURE.txt...\n"
                 "       icon-tool --sizes DIR SMALL.txt LARGE.txt SIZE...\n");
    return 2;
  }
  const std::filesystem::path ico = argv[1];
  std::vector<Picture> pictures;
  for (int i = 2; i < argc; ++i) {
    std::optional<Picture> picture = ReadPicture(argv[i]);
    if (!picture) return 1;
    std::filesystem::path png = ico.parent_path() / std::filesystem::path(argv[i]).stem();
    png += ".png";
    if (!WritePng(png, *picture, picture->width * kScale, picture->height * kScale)) return 1;
    pictures.push_back(std::move(*picture));
  }
  return WriteFile(ico, IcoFile(pictures)) ? 0 : 1;
}

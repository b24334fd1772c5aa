// Fonts in pixels: a face of a Debian font package (DejaVu Sans, regular
// and bold, or DejaVu Sans Mono where a fixed pitch is asked for) rendered by FreeType at a size that GDI's rules give, with a
// cache of rendered glyphs. A character the face lacks (Chinese, Japanese,
// Korean) comes from a fallback face at the same size: WenQuanYi Micro Hei
// of fonts-wqy-microhei first, so that pictures are the same everywhere,
// then whatever fontconfig names for it. Measuring uses the same advances
// as drawing, so a width measured is the width drawn. Without any font
// file, text measures and draws as boxes of the requested average width,
// and a warning says so once.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ce::display {

// What a LOGFONTW asks for, in pixels. height > 0 is the cell height
// (ascent plus descent), height < 0 the character height (the em), 0 the
// default 12-pixel cell; width > 0 the average character width, 0 the
// face's own proportions; fixed asks for a face whose characters all
// advance alike.
struct FontRequest {
  int height = 12;
  int width = 0;
  bool bold = false;
  bool fixed = false;
  friend bool operator==(const FontRequest&, const FontRequest&) = default;
};

struct Glyph {
  int advance = 0;  // pixels to the next glyph's origin
  int left = 0;     // bitmap's left edge from the origin
  int top = 0;      // bitmap's top edge above the baseline
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> coverage;  // width * height, 0 to 255, top row first
};

class Font {
 public:
  // The font for a request, made on first use and kept for the process.
  static const Font& Get(const FontRequest& request);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  int ascent() const { return ascent_; }  // baseline below the line's top
  int height() const { return height_; }  // the line's height
  int averageWidth() const { return average_; }
  bool hasFace() const { return face_ != nullptr; }

  const Glyph& glyph(char32_t c) const;
  int advance(char32_t c) const {
    if (c < latinAdvance_.size() && latinAdvance_[c] >= 0) return latinAdvance_[c];
    return glyph(c).advance;
  }
  int measure(std::u32string_view s) const;
  int measure(std::u16string_view s) const;  // a surrogate pair is one character
  // How many leading characters fit in maxWidth pixels.
  size_t fit(std::u32string_view s, int maxWidth) const;

 private:
  explicit Font(const FontRequest& request);
  Glyph render(char32_t c) const;

  struct FaceRec;
  // The face for a character the main face lacks, opened and sized on first
  // use; null when none has it.
  const FaceRec* fallbackFor(char32_t c) const;

  std::unique_ptr<FaceRec> face_;  // none when no font file was found
  mutable std::vector<std::unique_ptr<FaceRec>> fallbacks_;
  long sizeX_ = 0;  // the faces' size, 26.6 points at 72 dpi
  long sizeY_ = 0;
  int ascent_ = 0;
  int height_ = 0;
  int average_ = 0;
  mutable std::vector<std::unique_ptr<Glyph>> latin_;  // U+0000 to U+024F
  mutable std::vector<std::int16_t> latinAdvance_;     // their advances, -1 until rendered
  mutable std::unordered_map<char32_t, std::unique_ptr<Glyph>> others_;
};

}  // namespace ce::display

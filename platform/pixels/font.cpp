// FreeType faces at GDI's sizes and their glyph cache. The face files are
// looked for at Debian's fixed paths (fonts-dejavu-core, fonts-wqy-microhei
// for the fallback) first, then asked of fontconfig. Glyphs are rendered
// anti-aliased with the face's hinting.
#include "platform/pixels/font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace ce::display {

// Opens a face for each distinct font request, works out its pixel metrics and renders glyphs on
// demand into caches that text measuring and drawing share. Font::Get finds or makes the font;
// glyph() fills a cache slot through render(), which turns to fallbackFor() for a character that
// the main face lacks. Without a usable face the font still works: its metrics come from the
// requested size and its glyphs are boxes. The const methods change the caches and take no lock,
// so calls must not overlap. A FaceRec owns its FreeType face, which may be null.
struct Font::FaceRec {
  explicit FaceRec(FT_Face f, std::string path = {}) : face(f), file(std::move(path)) {}
  ~FaceRec() {
    if (face) FT_Done_Face(face);
  }
  FaceRec(const FaceRec&) = delete;
  FaceRec& operator=(const FaceRec&) = delete;
  FT_Face face;
  std::string file;  // for a fallback face: where it came from
};

namespace {

// Characters below this are cached in arrays indexed by code, 592 entries for each font; the
// others go into `others_`.
constexpr char32_t kLatinEnd = 0x250;

// Null when FreeType does not start. The library is not shut down here, so faces freed during
// static destruction still have it.
FT_Library Library() {
  static FT_Library library = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) l = nullptr;
    return l;
  }();
  return library;
}

// fontconfig, started once; what it holds is let go at the process's
// exit, so that a leak check sees nothing of it.
bool StartFontconfig() {
  static const bool started = [] {
    if (!FcInit()) return false;
    std::atexit(FcFini);
    return true;
  }();
  return started;
}

// The file of DejaVu Sans or DejaVu Sans Mono (bold or not), or an empty
// string.
std::string FontFile(bool bold, bool pitchFixed) {
  static const char* const kFiles[2][2] = {
      {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"},
      {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
       "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf"}};
  static const char* const kNames[2][2] = {{"DejaVu Sans", "DejaVu Sans:bold"},
                                           {"DejaVu Sans Mono", "DejaVu Sans Mono:bold"}};
  // The two flags serve as indices 0 and 1: fixed and bold gives [1][1], the bold mono file.
  const char* fixed = kFiles[pitchFixed][bold];
  if (std::FILE* f = std::fopen(fixed, "rb")) {
    std::fclose(f);
    return fixed;
  }
  std::string found;
  if (!StartFontconfig()) return found;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(kNames[pitchFixed][bold]));
  if (!pattern) return found;
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  // fontconfig answers with its nearest match, so the file may belong to another family when
  // DejaVu is not installed.
  if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
    FcChar8* file = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file)
      found = reinterpret_cast<const char*>(file);
    // The file name belongs to the match, so it is copied into `found` before this.
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return found;
}

constexpr char kFallbackFile[] = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

// The file that fontconfig names for a character, or an empty string.
std::string FontFileFor(char32_t c) {
  std::string found;
  if (!StartFontconfig()) return found;
  FcPattern* pattern = FcPatternCreate();
  FcCharSet* charset = FcCharSetCreate();
  if (pattern && charset && FcCharSetAddChar(charset, c) &&
      FcPatternAddCharSet(pattern, FC_CHARSET, charset)) {
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
      FcChar8* file = nullptr;
      FcCharSet* has = nullptr;
      // The best match need not contain the character, so its own character set is checked before
      // the file is accepted.
      if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file &&
          FcPatternGetCharSet(match, FC_CHARSET, 0, &has) == FcResultMatch && FcCharSetHasChar(has, c))
        found = reinterpret_cast<const char*>(file);
      FcPatternDestroy(match);
    }
  }
  // Adding the set to the pattern leaves this function its own reference, so both are released, on
  // the failure paths too.
  if (charset) FcCharSetDestroy(charset);
  if (pattern) FcPatternDestroy(pattern);
  return found;
}

void WarnNoFont() {
  static bool warned = false;
  if (warned) return;
  warned = true;
  std::fprintf(stderr, "ce: no font found (install fonts-dejavu-core); text is drawn as boxes\n");
}

}  // namespace

// Equal requests share one font, which lives until the process exits. Entries hold it by pointer,
// so references given out earlier stay valid when the vector grows.
const Font& Font::Get(const FontRequest& request) {
  struct Entry {
    FontRequest request;
    std::unique_ptr<Font> font;
  };
  static std::vector<Entry> fonts;
  for (const Entry& e : fonts)
    if (e.request == request) return *e.font;
  fonts.push_back(Entry{request, std::unique_ptr<Font>(new Font(request))});
  return *fonts.back().font;
}

Font::Font(const FontRequest& request) {
  // Height 0 stands for 12 pixels; the sign is looked at again below, where it chooses between
  // cell and em.
  const int cell = request.height == 0 ? 12 : std::abs(request.height);
  latin_.resize(kLatinEnd);
  // -1 marks an advance not yet known; glyph() stores only values from 0 up.
  latinAdvance_.assign(kLatinEnd, -1);
  FT_Face face = nullptr;
  std::string file = FontFile(request.bold, request.fixed);
  // A face without units per em is refused as well, because the scaling below divides by that
  // number.
  if (!Library() || file.empty() || FT_New_Face(Library(), file.c_str(), 0, &face) != 0 ||
      !face->units_per_EM) {
    if (face) FT_Done_Face(face);
    WarnNoFont();
    // Metrics for the boxes, by proportion: a cell of 12 gives an ascent of 9 and an average width
    // of 5. `face_` stays null, which is how render() knows to draw boxes.
    height_ = cell;
    ascent_ = cell * 4 / 5;
    average_ = request.width > 0 ? request.width : std::max(1, cell * 5 / 12);
    return;
  }
  face_ = std::make_unique<FaceRec>(face);
  // GDI's rules: a positive height is the cell (ascent plus descent, as
  // the face's Windows metrics give them), a negative one the em.
  const double upem = face->units_per_EM;
  double ascender = face->ascender;
  // FreeType gives the descender as a negative number below the baseline, while usWinDescent is
  // positive; from here on both count as a positive distance.
  double descender = -face->descender;
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  if (os2 && os2->usWinAscent + os2->usWinDescent > 0) {
    ascender = os2->usWinAscent;
    descender = os2->usWinDescent;
  }
  // With 2048 units per em, ascent 1900 and descent 500, height 24 gives an em of 24 * 2048 / 2400
  // = 20.48 pixels and an ascent of 19. Height -24 makes the em 24, the cell 28 and the ascent 22.
  const double em = request.height < 0 ? cell : cell * upem / (ascender + descender);
  double emWidth = em;
  // A requested width stretches the face sideways only: width 10 with an average of 1024 out of
  // 2048 units gives an em 20 pixels wide.
  if (request.width > 0 && os2 && os2->xAvgCharWidth > 0) emWidth = request.width * upem / os2->xAvgCharWidth;
  // FreeType takes sizes in 64ths of a point, and at 72 dpi a point is a pixel: 20.48 becomes
  // 1311.
  sizeX_ = std::lround(emWidth * 64);
  sizeY_ = std::lround(em * 64);
  FT_Set_Char_Size(face, sizeX_, sizeY_, 72, 72);
  ascent_ = static_cast<int>(std::lround(ascender * em / upem));
  height_ = request.height < 0 ? static_cast<int>(std::lround((ascender + descender) * em / upem)) : cell;
  average_ = request.width > 0
                 ? request.width
                 : static_cast<int>(std::lround((os2 ? os2->xAvgCharWidth : upem / 2) * emWidth / upem));
}

Font::~Font() = default;  // here, where FaceRec is complete

// Needs `face_` set, since the sizes are worked out from it. The result stays valid as more
// fallbacks are added, because the list holds pointers.
const Font::FaceRec* Font::fallbackFor(char32_t c) const {
  for (const auto& f : fallbacks_)
    if (f->face && FT_Get_Char_Index(f->face, c) != 0) return f.get();
  auto tried = [&](const std::string& file) {
    return std::any_of(fallbacks_.begin(), fallbacks_.end(), [&](const auto& f) { return f->file == file; });
  };
  // The fixed file first; then fontconfig's choice for the character.
  std::string file = kFallbackFile;
  if (tried(file)) file = FontFileFor(c);
  if (file.empty() || tried(file)) return nullptr;
  FT_Face face = nullptr;
  if (FT_New_Face(Library(), file.c_str(), 0, &face) == 0)
    FT_Set_Char_Size(face, sizeX_, sizeY_, 72, 72);
  else
    face = nullptr;
  // Kept even without a face, so that a file is opened once.
  fallbacks_.push_back(std::make_unique<FaceRec>(face, file));
  // On null, render() keeps glyph index 0, the main face's sign for a missing character.
  return face && FT_Get_Char_Index(face, c) != 0 ? fallbacks_.back().get() : nullptr;
}

Glyph Font::render(char32_t c) const {
  Glyph g;
  if (!face_) {
    // A box of the average width, a pixel short of it on the right.
    g.advance = average_;
    g.width = std::max(1, average_ - 1);
    g.height = std::max(1, ascent_ - 1);
    g.left = 0;
    // The box stands on the baseline: average 5 and ascent 9 make it 4 wide and 8 high, with its
    // top 8 above the line.
    g.top = g.height;
    g.coverage.assign(static_cast<size_t>(g.width) * g.height, 0);
    for (int y = 0; y < g.height; ++y)
      for (int x = 0; x < g.width; ++x)
        if (y == 0 || x == 0 || y == g.height - 1 || x == g.width - 1)
          g.coverage[static_cast<size_t>(y) * g.width + x] = 255;
    return g;
  }
  FT_Face face = face_->face;
  FT_UInt index = FT_Get_Char_Index(face, c);
  if (index == 0) {
    if (const FaceRec* fallback = fallbackFor(c)) {
      face = fallback->face;
      index = FT_Get_Char_Index(face, c);
    }
  }
  if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0 ||
      FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0)
    return g;
  const FT_GlyphSlot slot = face->glyph;
  // The advance is in 64ths of a pixel and is rounded to the nearest: 650 gives 10, 672 gives 11.
  g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
  g.left = slot->bitmap_left;
  g.top = slot->bitmap_top;
  const FT_Bitmap& bm = slot->bitmap;
  // Other bitmap formats do not hold one coverage byte per pixel, so such a glyph keeps its
  // advance but gets no pixels.
  if (bm.pixel_mode != FT_PIXEL_MODE_GRAY) return g;
  g.width = static_cast<int>(bm.width);
  g.height = static_cast<int>(bm.rows);
  g.coverage.resize(static_cast<size_t>(g.width) * g.height);
  for (int y = 0; y < g.height; ++y) {
    // Rows in FreeType's buffer lie `pitch` bytes apart, which can be more than the width, so they
    // are copied one by one into a packed array. The copy is needed because the next glyph loaded
    // reuses the slot.
    const unsigned char* src = bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch;
    std::copy_n(src, g.width, g.coverage.begin() + static_cast<std::ptrdiff_t>(y) * g.width);
  }
  return g;
}

// Renders a character on first use. A failed rendering is cached too and not tried again. The
// glyph sits behind a pointer of its own, apart from the cache slot.
const Glyph& Font::glyph(char32_t c) const {
  std::unique_ptr<Glyph>* slot;
  if (c < kLatinEnd) {
    slot = &latin_[c];
  } else {
    slot = &others_[c];
  }
  if (!*slot) {
    *slot = std::make_unique<Glyph>(render(c));
    // Clamped to fit 16 bits and to keep clear of the -1 mark; a negative advance is stored as 0.
    if (c < kLatinEnd) latinAdvance_[c] = static_cast<std::int16_t>(std::clamp((*slot)->advance, 0, 0x7FFF));
  }
  return **slot;
}

int Font::measure(std::u32string_view s) const {
  int width = 0;
  for (char32_t c : s) width += advance(c);
  return width;
}

int Font::measure(std::u16string_view s) const {
  int width = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The second
      // unit is skipped, so the pair counts once.
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      // A surrogate without its partner is measured as the replacement character, one for each
      // such unit.
      c = U'\uFFFD';
    }
    width += advance(c);
  }
  return width;
}

// Gives how many leading characters fit: advances of 5, 5 and 5 with a limit of 12 give 2. A total
// equal to the limit still fits.
size_t Font::fit(std::u32string_view s, int maxWidth) const {
  int width = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    width += advance(s[i]);
    if (width > maxWidth) return i;
  }
  return s.size();
}

}  // namespace ce::display

// The standard dialog template parser.
#include "platform/res/dialog.h"

#include <string>

#include "platform/res/reader.h"

namespace ce::res {
namespace {

// Decodes a dialog template in one forward pass over a Reader: the fixed header, three
// variable-length arrays, the optional font, then the counted controls. ParseDialog drives the
// pass, while ReadArray and ControlClass turn ordinals into text. Fields must be read in their
// stored order, because each read starts where the last one ended. A failure at any stage discards
// the whole dialog, including controls already read.
constexpr DWORD kExtendedSignature = 0xFFFF0001;  // dlgVer 1, signature 0xFFFF
constexpr DWORD kSetFont = 0x40;                  // DS_SETFONT

std::u16string OrdinalText(WORD ordinal) {
  std::u16string text = u"#";
  for (char c : std::to_string(ordinal)) text.push_back(static_cast<char16_t>(c));
  return text;
}

// A menu, class or title array: 0x0000 for none, 0xFFFF and an ordinal, or
// a NUL-terminated string. `ordinal` receives the ordinal when there is one.
std::u16string ReadArray(Reader& r, std::optional<WORD>* ordinal = nullptr) {
  r.Align(2);
  // The first word of a string is already text, so it is examined through a copy and r stays in
  // front of it for String().
  Reader peek = r;
  WORD first = peek.Word();
  if (first == 0xFFFF) {
    r.Word();
    WORD value = r.Word();
    if (ordinal) *ordinal = value;
    return OrdinalText(value);
  }
  return r.String();
}

std::optional<std::u16string> ControlClass(WORD ordinal) {
  switch (ordinal) {
    case 0x80:
      return u"Button";
    case 0x81:
      return u"Edit";
    case 0x82:
      return u"Static";
    case 0x83:
      return u"ListBox";
    case 0x84:
      return u"ScrollBar";
    case 0x85:
      return u"ComboBox";
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<DialogTemplate> ParseDialog(std::span<const std::byte> bytes) {
  Reader r(bytes);
  DialogTemplate dialog;
  dialog.style = r.Dword();
  // The extended form starts with the words 1 and 0xFFFF, which read as one little-endian DWORD
  // give 0xFFFF0001; the standard form has its style there.
  if (!r.ok() || dialog.style == kExtendedSignature) return std::nullopt;
  dialog.exStyle = r.Dword();
  const WORD count = r.Word();
  dialog.x = r.Short();
  dialog.y = r.Short();
  dialog.cx = r.Short();
  dialog.cy = r.Short();
  dialog.menu = ReadArray(r);
  dialog.className = ReadArray(r);
  dialog.title = ReadArray(r);
  if (dialog.style & kSetFont) {
    dialog.pointSize = r.Word();
    dialog.faceName = r.String();
  }
  if (!r.ok()) return std::nullopt;

  for (WORD i = 0; i < count; ++i) {
    r.Align(4);
    DialogItemTemplate item;
    item.style = r.Dword();
    item.exStyle = r.Dword();
    item.x = r.Short();
    item.y = r.Short();
    item.cx = r.Short();
    item.cy = r.Short();
    item.id = r.Word();
    // Only a control's class has predefined ordinals, so menu and title ordinals stay in the "#n"
    // form.
    std::optional<WORD> classOrdinal;
    item.className = ReadArray(r, &classOrdinal);
    if (classOrdinal) {
      std::optional<std::u16string> name = ControlClass(*classOrdinal);
      if (!name) return std::nullopt;
      item.className = *name;
    }
    item.title = ReadArray(r);
    std::span<const std::byte> data = r.Bytes(r.Word());
    // Checked before the bytes are copied, so a control cut short is never added.
    if (!r.ok()) return std::nullopt;
    item.creationData.assign(data.begin(), data.end());
    dialog.items.push_back(std::move(item));
  }
  return dialog;
}

}  // namespace ce::res

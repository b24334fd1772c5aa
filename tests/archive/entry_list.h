// The entry list as the main window makes it (report mode, the 5 x 12 list
// font, the Name, Size and Path columns, full-row selection), for tests and
// the benchmark that drive ListArchive without the main window.
#pragma once

#include "platform/ce.h"

namespace vl::testing {

// Returns the list, or null when it or one of its columns could not be made.
inline HWND MakeEntryList(HWND host, const char16_t* className) {
  HWND list = CreateWindowExW(0, className, nullptr, WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 0, 176, 180, host,
                              (HMENU)2000, nullptr, nullptr);
  if (!list) return nullptr;
  LOGFONTW lf{};
  lf.lfHeight = 12;
  lf.lfWidth = 5;
  lf.lfWeight = FW_NORMAL;
  SendMessageW(list, WM_SETFONT, (WPARAM)CreateFontIndirectW(&lf).value(), TRUE);
  const char16_t* names[] = {u"Name", u"Size", u"Path"};
  const int widths[] = {64, 36, 76};
  const int formats[] = {LVCFMT_LEFT, LVCFMT_RIGHT, LVCFMT_LEFT};
  for (int i = 0; i < 3; ++i) {
    WCHAR text[8];
    wcscpy(text, names[i]);
    LVCOLUMNW col{};
    col.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    col.fmt = formats[i];
    col.cx = widths[i];
    col.pszText = text;
    col.iSubItem = i;
    if (SendMessageW(list, LVM_INSERTCOLUMNW, i, (LPARAM)&col) != i) return nullptr;
  }
  LRESULT ex = SendMessageW(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0);
  SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, ex | LVS_EX_FULLROWSELECT);
  return list;
}

}  // namespace vl::testing

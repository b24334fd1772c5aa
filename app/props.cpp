// Properties: the selected row's entry as its records describe it, in one
// message box that scrolls; and the commands that look closer joined to
// the soft keys' popups.
#include "app/cmdmenu.h"
#include "app/listing.h"
#include "app/nested.h"
#include "app/vandrelisk.h"
#include "archive/info/entryinfo.h"

// ShowEntryProperties: the selected entry's properties, or why there are
// none. In an archive inside another, where it is comes last.
void ShowEntryProperties(HWND hwnd) {
  static WCHAR s_szText[DETAILS_TEXT];  // a whole name and comment fit
  static WCHAR s_szWhere[NESTED_MAX * MAX_PATH];
  char szArchive[MAX_PATH];
  size_t cch;
  ENTRYPLACE pos;
  int iRow;
  int n;

  iRow = (int)SendMessageW(g_hwndList, LVM_GETNEXTITEM, (WPARAM)-1, LVNI_SELECTED);
  if (iRow < 0 || !ArchivePath(szArchive) || GetEntryPlace(iRow, &pos) != 0) {
    MessageBoxW(hwnd, TEXT("Select an entry first."), TEXT("Properties"), MB_OK);
    return;
  }
  n = DescribeEntry(szArchive, &pos, s_szText, DETAILS_TEXT);
  if (n != 0) {
    MessageBoxW(hwnd,
                n == -2 ? TEXT("There is not enough memory to show the entry's properties.")
                        : TEXT("The entry's record cannot be read."),
                TEXT("Properties"), MB_ICONEXCLAMATION);
    return;
  }
  cch = wcslen(s_szText);
  if (IsInnerArchiveListed() && GetListedArchiveName(s_szWhere, NESTED_MAX * MAX_PATH))
    _snwprintf(s_szText + cch, DETAILS_TEXT - cch, TEXT("\nIn: %s"), s_szWhere);
  MessageBoxW(hwnd, s_szText, TEXT("Properties"), MB_OK);
}

// AddDetailsCommands: Properties and Test Archive after the Action popup's
// items, Archive Info after File's (Exit keeps its number).
void AddDetailsCommands(void) {
  HWND hwndBar = GetMainMenuBar();

  AddPopupSeparator(hwndBar, IDM_ACTION);
  AddPopupCommand(hwndBar, IDM_ACTION, IDM_PROPERTIES, IDS_PROPERTIES);
  AddPopupCommand(hwndBar, IDM_ACTION, IDM_TEST_ARCHIVE, IDS_TEST_ARCHIVE);
  AddPopupCommand(hwndBar, IDM_FILE, IDM_ARCHIVE_INFO, IDS_ARCHIVE_INFO);
}

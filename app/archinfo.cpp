// Archive Info: the listed archive's totals and comment, its directory
// walked in steps under the wait cursor with the screen live, in one
// message box that scrolls.
#include "app/nested.h"
#include "app/vandrelisk.h"
#include "archive/info/entryinfo.h"

#define INFO_STEP_MS 50  // walk between two looks at the messages

static ARCHIVEINFO g_info;  // the walk; only one at a time
static BOOL g_fWalking;     // g_info is in use

// ShowArchiveInfo: the listed archive's information, or why there is none.
void ShowArchiveInfo(HWND hwnd) {
  static WCHAR s_szText[DETAILS_TEXT];  // a whole comment fits
  static WCHAR s_szShown[NESTED_MAX * MAX_PATH];  // its path, or where it is inside others
  char szArchive[MAX_PATH];
  HCURSOR hOldCursor;

  if (g_fWalking) return;
  if (!ArchivePath(szArchive)) {
    MessageBoxW(hwnd, TEXT("No archive is open."), TEXT("Archive Info"), MB_OK);
    return;
  }
  if (ArchiveInfoBegin(&g_info, szArchive) != 0) {
    ArchiveInfoEnd(&g_info);
    MessageBoxW(hwnd,
                IsEmptyZipArchive(szArchive) ? TEXT("The archive has no entries.") : TEXT("NON VALIDE"),
                IsEmptyZipArchive(szArchive) ? TEXT("Archive Info") : TEXT("CREATION"), MB_OK);
    return;
  }
  g_fWalking = TRUE;
  EnableWindow(hwnd, FALSE);
  hOldCursor = SetCursor(LoadCursorW(NULL, IDC_WAIT));
  ResetProgressCancel();
  while (!ArchiveInfoStep(&g_info, INFO_STEP_MS) && !IsProgressCancelled()) PumpMessages();
  SetCursor(hOldCursor);
  EnableWindow(hwnd, TRUE);
  SetFocus(g_hwndList);
  if (!GetListedArchiveName(s_szShown, NESTED_MAX * MAX_PATH)) wcscpy(s_szShown, g_pszCmdLine);
  DescribeArchive(&g_info, s_szShown, s_szText, DETAILS_TEXT);
  ArchiveInfoEnd(&g_info);
  g_fWalking = FALSE;
  // A quit during the walk (the end of the input) shows nothing.
  if (!IsProgressCancelled()) MessageBoxW(hwnd, s_szText, TEXT("Archive Info"), MB_OK);
}

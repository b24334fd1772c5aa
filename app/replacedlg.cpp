// The replace prompt of an extraction: "Replace NAME?" with the size and
// time of the file there and of the entry, Yes on the left soft key (or
// Action) and the other answers (No, Yes to all, No to all, Cancel) in the
// right soft key's menu; Back is Cancel, and 1 to 5 give the five answers
// on the prompt itself. A normal modal dialog, so that keys typed while the
// work runs wait for it.
#include <time.h>

#include "app/vandrelisk.h"

#define REPLACE_TEXT (MAX_PATH + 256)  // the prompt's text: the name, two sizes and times, the keys

static LPCWSTR g_pszReplaceName;           // the file the prompt asks about
static const REPLACEINFO* g_pReplaceInfo;  // its size and time, and the entry's

// The answers of the keys 1 to 5, in order.
static const int s_rgnReplaceKeys[] = {IDM_REPLACE_YES, IDM_REPLACE_NO, IDM_REPLACE_YESALL, IDM_REPLACE_NOALL,
                                       IDM_REPLACE_CANCEL};

// SizeAndTime: "1,234 bytes, 2024-05-01 12:00:07", the time local.
static void SizeAndTime(unsigned long long cb, long long t, LPWSTR pszText, int cchText) {
  WCHAR szCount[COUNT_TEXT];
  time_t tt = (time_t)t;
  struct tm tm;

  FormatCount(cb, szCount, COUNT_TEXT);
  if (localtime_r(&tt, &tm) == NULL) {
    _snwprintf(pszText, cchText, TEXT("%s %s"), szCount, cb == 1 ? TEXT("byte") : TEXT("bytes"));
    return;
  }
  _snwprintf(pszText, cchText, TEXT("%s %s, %04d-%02d-%02d %02d:%02d:%02d"), szCount,
             cb == 1 ? TEXT("byte") : TEXT("bytes"), tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
             tm.tm_min, tm.tm_sec);
}

// OnReplaceInit gives the prompt its bar and its question, which takes the
// dialog's whole height.
static INT_PTR OnReplaceInit(HWND hDlg) {
  static WCHAR s_szText[REPLACE_TEXT];
  WCHAR szThere[64];
  WCHAR szEntry[64];
  HWND hwndPrompt = GetDlgItem(hDlg, IDC_REPLACE_PROMPT);
  RECT rc;

  CreateDlgMenuBar(hDlg, IDR_REPLACEMENU);  // without it, Action still answers Yes and Back Cancel
  if (g_pReplaceInfo != NULL && g_pReplaceInfo->fThere) {
    SizeAndTime(g_pReplaceInfo->cbThere, g_pReplaceInfo->tThere, szThere, 64);
    SizeAndTime(g_pReplaceInfo->cbEntry, g_pReplaceInfo->tEntry, szEntry, 64);
    _snwprintf(s_szText, REPLACE_TEXT,
               TEXT("Replace %s?\n\nThe file there:\n%s\nThe entry:\n%s\n\n1 Yes, 2 No, 3 Yes to all, ")
                   TEXT("4 No to all, 5 Cancel"),
               g_pszReplaceName, szThere, szEntry);
  } else {
    _snwprintf(s_szText, REPLACE_TEXT, TEXT("Replace %s?"), g_pszReplaceName);
  }
  SetWindowTextW(hwndPrompt, s_szText);
  GetClientRect(hDlg, &rc);
  MoveWindow(hwndPrompt, 3, 3, rc.right - rc.left - 6, rc.bottom - rc.top - 6, TRUE);
  SetFocus(hDlg);
  return FALSE;
}

// ReplaceDlgProc ends the prompt with the command of the answer chosen.
static INT_PTR ReplaceDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  (void)lParam;
  switch (msg) {
    case WM_INITDIALOG:
      return OnReplaceInit(hDlg);

    case WM_KEYDOWN:
      if (wParam == VK_TACTION) {
        EndDialog(hDlg, IDM_REPLACE_YES);
        return 1;
      }
      if (wParam >= '1' && wParam <= '5') {
        EndDialog(hDlg, s_rgnReplaceKeys[wParam - '1']);
        return 1;
      }
      return 0;

    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDM_REPLACE_YES:
        case IDM_REPLACE_NO:
        case IDM_REPLACE_YESALL:
        case IDM_REPLACE_NOALL:
        case IDM_REPLACE_CANCEL:
          EndDialog(hDlg, LOWORD(wParam));
          return 1;
        case IDCANCEL:
          EndDialog(hDlg, IDM_REPLACE_CANCEL);
          return 1;
      }
      return 0;
  }
  return 0;
}

// AskReplaceFile asks whether pszName, which exists, may be replaced,
// showing pInfo's sizes and times (none when null). Returns the answer's
// command (IDM_REPLACE_YES ... IDM_REPLACE_CANCEL); a prompt that cannot
// be shown is Cancel, so nothing is replaced unasked.
int AskReplaceFile(HWND hwndOwner, LPCWSTR pszName, const REPLACEINFO* pInfo) {
  HRSRC hrsrc = FindResourceW(g_hInst, MAKEINTRESOURCEW(IDD_REPLACE), RT_DIALOG);
  LPCDLGTEMPLATEW pTemplate = (LPCDLGTEMPLATEW)LoadResource(g_hInst, hrsrc);
  INT_PTR nAnswer;

  if (pTemplate == NULL) return IDM_REPLACE_CANCEL;
  g_pszReplaceName = pszName;
  g_pReplaceInfo = pInfo;
  nAnswer = DialogBoxIndirectParamW(g_hInst, pTemplate, hwndOwner, ReplaceDlgProc, 0);
  return nAnswer >= IDM_REPLACE_YES && nAnswer <= IDM_REPLACE_CANCEL && nAnswer != IDM_REPLACE_MENU
             ? (int)nAnswer
             : IDM_REPLACE_CANCEL;
}

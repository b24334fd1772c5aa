// The replace prompt of an extraction: "Replace NAME?" with Yes on the left
// soft key (or Action) and the other answers (No, Yes to all, No to all,
// Cancel) in the right soft key's menu; Back is Cancel. A normal modal
// dialog, so that keys typed while the work runs wait for it.
#include "app/vandrelisk.h"

static LPCWSTR g_pszReplaceName;  // the file the prompt asks about

// OnReplaceInit gives the prompt its bar and its question.
static INT_PTR OnReplaceInit(HWND hDlg) {
  static WCHAR s_szText[MAX_PATH + 16];

  CreateDlgMenuBar(hDlg, IDR_REPLACEMENU);  // without it, Action still answers Yes and Back Cancel
  _snwprintf(s_szText, MAX_PATH + 16, TEXT("Replace %s?"), g_pszReplaceName);
  SetWindowTextW(GetDlgItem(hDlg, IDC_REPLACE_PROMPT), s_szText);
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

// AskReplaceFile asks whether pszName, which exists, may be replaced.
// Returns the answer's command (IDM_REPLACE_YES ... IDM_REPLACE_CANCEL);
// a prompt that cannot be shown is Cancel, so nothing is replaced unasked.
int AskReplaceFile(HWND hwndOwner, LPCWSTR pszName) {
  HRSRC hrsrc = FindResourceW(g_hInst, MAKEINTRESOURCEW(IDD_REPLACE), RT_DIALOG);
  LPCDLGTEMPLATEW pTemplate = (LPCDLGTEMPLATEW)LoadResource(g_hInst, hrsrc);
  INT_PTR nAnswer;

  if (pTemplate == NULL) return IDM_REPLACE_CANCEL;
  g_pszReplaceName = pszName;
  nAnswer = DialogBoxIndirectParamW(g_hInst, pTemplate, hwndOwner, ReplaceDlgProc, 0);
  return nAnswer >= IDM_REPLACE_YES && nAnswer <= IDM_REPLACE_CANCEL && nAnswer != IDM_REPLACE_MENU
             ? (int)nAnswer
             : IDM_REPLACE_CANCEL;
}

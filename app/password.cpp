// GetEntryPassword and the password dialog: a prompt naming the entry, a
// password field, OK and Back on the soft keys. Digit keys type digits,
// typed characters type themselves (the field's own doing).
#include "app/password.h"

#include "archive/zip/entryname.h"

static char g_szPassword[MAX_PASSWORD];          // the password that worked last; empty when none
static WCHAR g_szPasswordArchive[MAX_PATH];      // the archive it worked for (the command line then)
static LPCWSTR g_pszAskName;                     // the entry the open dialog asks for
static WCHAR g_szTyped[MAX_PASSWORD_CHARS + 1];  // what was typed in the dialog, until it is tried

// WipeBytes: overwrites a buffer that held a password, in a way the
// compiler does not drop when the buffer is not read again.
void WipeBytes(void* pv, size_t cb) {
  volatile unsigned char* pb = (volatile unsigned char*)pv;

  while (cb-- > 0) *pb++ = 0;
}

// ForgetPassword: drops the kept password.
void ForgetPassword(void) {
  WipeBytes(g_szPassword, sizeof(g_szPassword));
  g_szPasswordArchive[0] = 0;
}

// KeptPasswordApplies: whether the kept password belongs to the archive
// listed now. A new listing of another archive forgets it.
static BOOL KeptPasswordApplies(void) {
  if (g_szPasswordArchive[0] == 0 || g_pszCmdLine == NULL) return FALSE;
  if (wcscmp(g_szPasswordArchive, g_pszCmdLine) == 0) return TRUE;
  ForgetPassword();
  return FALSE;
}

// KeepPassword: remembers a password that worked for the listed archive.
static void KeepPassword(const char* pszPassword) {
  if (g_pszCmdLine == NULL || wcslen(g_pszCmdLine) >= MAX_PATH) return;
  strcpy(g_szPassword, pszPassword);
  wcscpy(g_szPasswordArchive, g_pszCmdLine);
}

// OnPasswordOK: takes the typed password and ends the dialog with IDOK.
static void OnPasswordOK(HWND hDlg) {
  GetWindowTextW(GetDlgItem(hDlg, IDC_PASSWORD), g_szTyped, MAX_PASSWORD_CHARS + 1);
  EndDialog(hDlg, IDOK);
}

// OnPasswordInit: the title, the soft keys, the prompt and the field's
// limit.
static INT_PTR OnPasswordInit(HWND hDlg) {
  WCHAR szPrompt[MAX_PATH + 16];

  SetWindowTextW(hDlg, TEXT("Password"));  // on the title bar while the dialog is in front
  CreateOpenDlgMenuBar(hDlg);              // the same OK and Back
  _snwprintf(szPrompt, MAX_PATH + 16, TEXT("Password for %s:"), g_pszAskName);
  SetWindowTextW(GetDlgItem(hDlg, IDC_PASSWORD_PROMPT), szPrompt);
  SendMessageW(GetDlgItem(hDlg, IDC_PASSWORD), EM_LIMITTEXT, MAX_PASSWORD_CHARS, 0);
  return TRUE;  // the focus goes to the password field
}

// PasswordDlgProc is the password dialog's procedure: OK ends it with IDOK,
// Back (the soft key, or the Back key in the empty field; with text in it
// the field erases a character) with IDCANCEL.
INT_PTR PasswordDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  (void)lParam;
  switch (msg) {
    case WM_INITDIALOG:
      return OnPasswordInit(hDlg);

    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDM_OK:
          OnPasswordOK(hDlg);
          return 1;
        case IDM_BACK:
        case IDCANCEL:
          EndDialog(hDlg, IDCANCEL);
          return 1;
      }
      return 0;
  }
  return 0;
}

// TryTyped: the typed text as UTF-8, then (traditional cipher only) in
// code page 437, into pszPassword; TRUE when one of them opens the entry.
static BOOL TryTyped(const ZipArchive* pArchive, const EntryRecord* pRecord, char* pszPassword) {
  if (TextToUtf8(g_szTyped, pszPassword, MAX_PASSWORD) &&
      TryEntryPassword(pArchive, pRecord, pszPassword) == ENTRY_OPENED)
    return TRUE;
  if (!pRecord->fAes && TextToCp437(g_szTyped, pszPassword, MAX_PASSWORD) &&
      TryEntryPassword(pArchive, pRecord, pszPassword) == ENTRY_OPENED)
    return TRUE;
  WipeBytes(pszPassword, MAX_PASSWORD);
  return FALSE;
}

// GetEntryPassword: a password that opens the entry, which is encrypted,
// into pszPassword (MAX_PASSWORD bytes). The kept password is tried first;
// otherwise the dialog asks until a password fits or the user goes back.
// 1 with the password, 0 when the user went back or the dialog could not
// be shown.
int GetEntryPassword(HWND hwndOwner, const ZipArchive* pArchive, const EntryRecord* pRecord, LPCWSTR pszName,
                     char* pszPassword) {
  HRSRC hrsrc;
  LPCDLGTEMPLATEW pTemplate;
  BOOL fFits;

  if (KeptPasswordApplies() && TryEntryPassword(pArchive, pRecord, g_szPassword) == ENTRY_OPENED) {
    strcpy(pszPassword, g_szPassword);
    return 1;
  }
  hrsrc = FindResourceW(g_hInst, MAKEINTRESOURCEW(IDD_PASSWORD), RT_DIALOG);
  pTemplate = (LPCDLGTEMPLATEW)LoadResource(g_hInst, hrsrc);
  if (pTemplate == NULL) return 0;
  for (;;) {
    pszPassword[0] = 0;
    g_pszAskName = pszName;
    g_szTyped[0] = 0;
    if (DialogBoxIndirectParamW(g_hInst, pTemplate, hwndOwner, PasswordDlgProc, 0) != IDOK) break;
    fFits = TryTyped(pArchive, pRecord, pszPassword);
    WipeBytes(g_szTyped, sizeof(g_szTyped));
    if (fFits) {
      KeepPassword(pszPassword);
      return 1;
    }
    if (MessageBoxW(hwndOwner, TEXT("The password is wrong."), TEXT("Vandrelisk"), MB_RETRYCANCEL) != IDRETRY)
      break;
  }
  WipeBytes(g_szTyped, sizeof(g_szTyped));
  WipeBytes(pszPassword, MAX_PASSWORD);
  return 0;
}

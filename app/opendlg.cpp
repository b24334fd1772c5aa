// The Open dialog: a tree (left empty) under the OK and Back soft keys;
// either key ends the dialog with its own command identifier.
#include "app/vandrelisk.h"

// CreateOpenDlgMenuBar gives the dialog its soft-key bar: 0, or -1 when the
// bar could not be made.
int CreateOpenDlgMenuBar(HWND hDlg) {
  SHMENUBARINFO mbi;

  ZeroMemory(&mbi, sizeof(mbi));
  mbi.cbSize = sizeof(mbi);
  mbi.hwndParent = hDlg;
  mbi.nToolBarId = IDR_OPENMENU;
  mbi.hInstRes = g_hInst;
  return SHCreateMenuBar(&mbi) ? 0 : -1;
}

// GetOpenDlgTree answers the dialog's tree control.
HWND GetOpenDlgTree(HWND hDlg) {
  return GetDlgItem(hDlg, IDC_TREE);
}

// OpenDlgProc is the Open dialog's procedure. Only the low half of wParam
// names the command.
INT_PTR OpenDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  (void)lParam;
  switch (msg) {
    case WM_INITDIALOG:
      CreateOpenDlgMenuBar(hDlg);
      GetOpenDlgTree(hDlg);
      return 0;

    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDM_BACK:
          EndDialog(hDlg, IDM_BACK);
          return 1;
        case IDM_OK:
          EndDialog(hDlg, IDM_OK);
          return 1;
        case IDCANCEL:
          // BACK sends IDCANCEL. While the soft keys are there they are the
          // way out; without them it is the only one, so it acts as Back.
          if (SHFindMenuBar(hDlg) == NULL) {
            EndDialog(hDlg, IDM_BACK);
            return 1;
          }
          return 0;
      }
      return 0;
  }
  return 0;
}

// A small program for the display tests, built on the platform like the
// real one: a window with the main soft-key bar and a three-column list;
// File, Open... shows the Open dialog (with its own bar) and puts its
// result in the title; File, Exit ends it with status 0. Action, Extract
// All... shows a message box; Action, View Selected works for a while
// before it retitles the window, so that tests can see that commands wait
// for the platform to be idle.
#include "platform/ce.h"
#include "res/resource.h"

namespace {

HINSTANCE g_hInst;  // the module, for the resources
HWND g_hwndList;    // the list view

INT_PTR DemoDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM) {
  if (msg == WM_INITDIALOG) {
    SHMENUBARINFO mbi{};
    mbi.cbSize = sizeof mbi;
    mbi.hwndParent = hDlg;
    mbi.nToolBarId = IDR_OPENMENU;
    mbi.hInstRes = g_hInst;
    SHCreateMenuBar(&mbi);
    return FALSE;
  }
  if (msg == WM_COMMAND && (LOWORD(wParam) == IDM_OK || LOWORD(wParam) == IDM_BACK)) {
    EndDialog(hDlg, LOWORD(wParam));
    return TRUE;
  }
  return FALSE;
}

void AddColumn(int index, const WCHAR* text, int width, int format) {
  WCHAR buffer[16];
  wcscpy(buffer, text);
  LVCOLUMNW col{};
  col.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
  col.fmt = format;
  col.cx = width;
  col.pszText = buffer;
  col.iSubItem = index;
  SendMessageW(g_hwndList, LVM_INSERTCOLUMNW, index, (LPARAM)&col);
}

void AddRow(int row, const WCHAR* name, const WCHAR* size, const WCHAR* path) {
  const WCHAR* texts[3] = {name, size, path};
  for (int sub = 0; sub < 3; ++sub) {
    WCHAR buffer[32];
    wcscpy(buffer, texts[sub]);
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = row;
    item.iSubItem = sub;
    item.pszText = buffer;
    SendMessageW(g_hwndList, sub == 0 ? LVM_INSERTITEMW : LVM_SETITEMW, 0, (LPARAM)&item);
  }
}

LRESULT OnCreate(HWND hwnd) {
  SHMENUBARINFO mbi{};
  mbi.cbSize = sizeof mbi;
  mbi.hwndParent = hwnd;
  mbi.nToolBarId = IDR_MAINMENU;
  mbi.hInstRes = g_hInst;
  if (!SHCreateMenuBar(&mbi)) return -1;
  RECT rc;
  GetClientRect(hwnd, &rc);
  g_hwndList =
      CreateWindowExW(0, u"SysListView32", nullptr, WS_CHILD | WS_VISIBLE | LVS_REPORT, rc.left, rc.top,
                      rc.right - rc.left, rc.bottom - rc.top, hwnd, (HMENU)IDC_ENTRYLIST, g_hInst, nullptr);
  if (!g_hwndList) return -1;
  AddColumn(0, u"Name", 64, LVCFMT_LEFT);
  AddColumn(1, u"Size", 36, LVCFMT_RIGHT);
  AddColumn(2, u"Path", 76, LVCFMT_LEFT);
  AddRow(0, u"readme.txt", u"1", u"");
  AddRow(1, u"main.c", u"12", u"src");
  AddRow(2, u"logo.png", u"30", u"img");
  return 0;
}

void OnOpen(HWND hwnd) {
  HRSRC found = FindResourceW(g_hInst, MAKEINTRESOURCEW(IDD_OPEN), RT_DIALOG);
  HGLOBAL data = LoadResource(g_hInst, found);
  INT_PTR result = DialogBoxIndirectParamW(g_hInst, (LPCDLGTEMPLATEW)data, hwnd, DemoDlgProc, 0);
  WCHAR title[32];
  _snwprintf(title, 32, u"Demo %d", (int)result);
  SetWindowTextW(hwnd, title);
}

LRESULT DemoWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CREATE:
      return OnCreate(hwnd);
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_COMMAND:
      if (wParam == IDM_EXIT)
        DestroyWindow(hwnd);
      else if (wParam == IDM_OPEN)
        OnOpen(hwnd);
      else if (wParam == IDM_EXTRACT_ALL)
        MessageBoxW(hwnd, u"All extracted", u"Demo", MB_OK);
      else if (wParam == IDM_VIEW_SELECTED) {
        Sleep(300);
        SetWindowTextW(hwnd, u"Viewed");
      }
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

}  // namespace

int WinMain(HINSTANCE hInstance, HINSTANCE, LPWSTR, int nCmdShow) {
  g_hInst = hInstance;
  WNDCLASSW wc{};
  wc.lpfnWndProc = DemoWndProc;
  wc.hInstance = hInstance;
  wc.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
  wc.lpszClassName = u"Demo";
  if (!RegisterClassW(&wc)) return 1;
  HWND hwnd = CreateWindowExW(0, u"Demo", u"Demo", 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, nullptr, nullptr, hInstance, nullptr);
  if (!hwnd) return 2;
  ShowWindow(hwnd, nCmdShow);
  UpdateWindow(hwnd);
  SetFocus(g_hwndList);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return (int)msg.wParam;
}

// WinMain and the single-instance guard: a second start brings the running
// instance's window to the front, hands it its command line and ends; the
// first registers the window class, creates the main window, lists the
// archive named on its command line and runs the message loop.
#include "app/vandrelisk.h"
#include "app/listing.h"

HINSTANCE g_hInst;    // the module instance
LPWSTR g_pszCmdLine;  // the archive's path, or null

// ActivatePreviousInstance looks for a running instance through the named
// mutex and, when one runs, brings its main window to the front.
HRESULT ActivatePreviousInstance(LPCWSTR pszClass, LPCWSTR pszTitle, BOOL* pfFound) {
  HANDLE hMutex;
  HWND hwnd;
  int cTries = 5;

  *pfFound = FALSE;
  while (cTries > 0) {
    hMutex = CreateMutexW(NULL, FALSE, pszClass);
    if (hMutex == NULL) return E_FAIL;
    if (GetLastError() != ERROR_ALREADY_EXISTS)
      break;  // the first instance: the handle stays open for the process's life

    CloseHandle(hMutex);
    hwnd = FindWindowW(pszClass, pszTitle);
    if (hwnd == NULL) {
      Sleep(500);
      hwnd = FindWindowW(pszClass, pszTitle);
    }
    // Bit 0 brings the window's owned windows forward with it. Found only
    // once the running instance took the request; one that did not answer
    // in time counts as an attempt without a window.
    if (hwnd != NULL && SetForegroundWindow((HWND)((DWORD)hwnd | 0x01))) {
      *pfFound = TRUE;
      break;
    }
    cTries--;
  }
  return cTries > 0 ? S_OK : E_FAIL;
}

// HandOverCommandLine gives a running instance this start's command line,
// as WM_COPYDATA to its main window, which lists it as if chosen in Open;
// TRUE when the instance took it.
BOOL HandOverCommandLine(LPCWSTR pszClass, LPCWSTR pszTitle, LPCWSTR pszCmdLine) {
  COPYDATASTRUCT cds;
  HWND hwnd = FindWindowW(pszClass, pszTitle);

  if (hwnd == NULL) return FALSE;
  ZeroMemory(&cds, sizeof(cds));
  cds.dwData = CDS_OPENARCHIVE;
  cds.cbData = (DWORD)((wcslen(pszCmdLine) + 1) * sizeof(WCHAR));
  cds.lpData = (PVOID)pszCmdLine;
  return SendMessageW(hwnd, WM_COPYDATA, 0, (LPARAM)&cds) != 0;
}

// ReportRefusedHandOver says on standard error that the running instance
// did not take this start's request; the start still ends with 0.
static void ReportRefusedHandOver(LPCWSTR pszCmdLine) {
  if (pszCmdLine != NULL && pszCmdLine[0] != 0)
    fputs("vandrelisk: the running instance did not take the archive handed over to it\n", stderr);
  else
    fputs("vandrelisk: the running instance did not answer\n", stderr);
}

// WinMain is the program's entry point; every path returns 0.
int WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) {
  WNDCLASSW wc;
  HWND hwnd;
  MSG msg;
  BOOL fFound;

  (void)hPrevInstance;
  g_hInst = hInstance;

  if (FAILED(ActivatePreviousInstance(TEXT("Vandrelisk"), TEXT("Vandrelisk 1.0"), &fFound))) {
    // Its window is there, but it never took the request.
    if (FindWindowW(TEXT("Vandrelisk"), TEXT("Vandrelisk 1.0")) != NULL) ReportRefusedHandOver(lpCmdLine);
    return 0;
  }
  if (fFound) {
    if (lpCmdLine != NULL && lpCmdLine[0] != 0 &&
        !HandOverCommandLine(TEXT("Vandrelisk"), TEXT("Vandrelisk 1.0"), lpCmdLine))
      ReportRefusedHandOver(lpCmdLine);
    return 0;
  }

  ZeroMemory(&wc, sizeof(wc));
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = MainWndProc;
  wc.cbClsExtra = 0;
  wc.cbWndExtra = 0;
  wc.hInstance = g_hInst;
  wc.hIcon = NULL;
  wc.hCursor = NULL;
  wc.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
  wc.lpszMenuName = NULL;
  wc.lpszClassName = TEXT("Vandrelisk");
  if (LOWORD(RegisterClassW(&wc)) == 0) return 0;

  if (lpCmdLine != NULL && lpCmdLine[0] != 0) g_pszCmdLine = lpCmdLine;

  hwnd = CreateWindowExW(0, TEXT("Vandrelisk"), TEXT("Vandrelisk 1.0"), WS_CLIPCHILDREN, CW_USEDEFAULT,
                         CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, NULL, NULL, g_hInst, NULL);
  if (hwnd == NULL) return 0;

  ShowWindow(hwnd, nCmdShow);
  UpdateWindow(hwnd);

  if (g_pszCmdLine != NULL && g_pszCmdLine[0] != 0) ListArchive(g_pszCmdLine);

  SetFocus(g_hwndList);

  while (GetMessageW(&msg, NULL, 0, 0)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return (int)msg.wParam;
}

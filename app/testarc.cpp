// Test Archive: every entry read and checked on the pool (archive/
// testentries.h), nothing written; the work in steps on the GUI thread
// with the messages pumped between them, the password asked as extraction
// asks it, extraction's progress window after half a second with Cancel,
// and one summary: the good count, then each failed entry with its cause.
#include "archive/verify/testentries.h"

#include <stdarg.h>

#include "app/password.h"
#include "app/vandrelisk.h"
#include "archive/info/entryinfo.h"

#define STEP_MS 50          // work between two looks at the messages
#define PROGRESS_DELAY 500  // work before the progress window shows
#define SUMMARY_TEXT (TEST_FAILURES_KEPT * (2 * MAX_PATH + 64) + 512)

static TESTJOB g_test;  // the test under way; only one at a time
static BOOL g_fTesting; // g_test is in use

// AppendText: more of the summary, cut where it does not fit.
static void AppendText(WCHAR* pszText, LPCWSTR pszFormat, ...) {
  size_t cch = wcslen(pszText);
  va_list args;

  if (cch >= SUMMARY_TEXT - 1) return;
  va_start(args, pszFormat);
  _vsnwprintf(pszText + cch, SUMMARY_TEXT - cch, pszFormat, args);
  va_end(args);
}

// AppendCause: why one entry failed, on a line of its own.
static void AppendCause(WCHAR* pszText, const TESTFAILURE* pFailure) {
  WCHAR szGot[COUNT_TEXT];
  WCHAR szWant[COUNT_TEXT];

  if (pFailure->nKind == TK_UNREADABLE || pFailure->nCause == TC_NOMEMORY) {
    AppendText(pszText, TEXT("\n%s"), pFailure->szWhy);
    return;
  }
  AppendText(pszText, TEXT("\n%s: "), pFailure->szName);
  if (pFailure->nKind == TK_PASSWORD) {
    AppendText(pszText, TEXT("no or wrong password"));
    return;
  }
  switch (pFailure->nCause) {
    case TC_RECORD:
      AppendText(pszText, TEXT("its directory record cannot be read"));
      break;
    case TC_HEADER:
      AppendText(pszText, TEXT("its local header does not match the directory, or its data lies outside the file"));
      break;
    case TC_LONG:
      AppendText(pszText, TEXT("its data goes on past the entry's end"));
      break;
    case TC_SIZE:
      FormatCount(pFailure->cbGot, szGot, COUNT_TEXT);
      FormatCount(pFailure->cbWant, szWant, COUNT_TEXT);
      AppendText(pszText, TEXT("%s bytes where the directory says %s"), szGot, szWant);
      break;
    case TC_CRC:
      AppendText(pszText, TEXT("CRC-32 %08x where the directory says %08x"), (unsigned int)pFailure->ulCrcGot,
                 (unsigned int)pFailure->ulCrcWant);
      break;
    case TC_MAC:
      AppendText(pszText, TEXT("the AES authentication code does not match"));
      break;
    default:
      AppendText(pszText, TEXT("the compressed data is broken or cut short"));
      break;
  }
}

// ShowTestSummary: one message box with the counts and each failure kept.
static void ShowTestSummary(HWND hwnd) {
  static WCHAR s_szText[SUMMARY_TEXT];
  WCHAR szCount[COUNT_TEXT];
  int cFailed = g_test.rgcKind[TK_DAMAGED] + g_test.rgcKind[TK_UNREADABLE] + g_test.rgcKind[TK_PASSWORD];
  int i;

  s_szText[0] = 0;
  FormatCount((unsigned long long)g_test.cEntries, szCount, COUNT_TEXT);
  AppendText(s_szText, TEXT("%s %s tested%s"), szCount, g_test.cEntries == 1 ? TEXT("entry") : TEXT("entries"),
             g_test.fCancelled ? TEXT(" before it was stopped") : TEXT(""));
  FormatCount((unsigned long long)g_test.rgcKind[TK_GOOD], szCount, COUNT_TEXT);
  AppendText(s_szText, TEXT(": %s good."), szCount);
  if (g_test.rgcKind[TK_DAMAGED] > 0) AppendText(s_szText, TEXT("\n%d damaged."), g_test.rgcKind[TK_DAMAGED]);
  if (g_test.rgcKind[TK_UNREADABLE] > 0)
    AppendText(s_szText, TEXT("\n%d not supported."), g_test.rgcKind[TK_UNREADABLE]);
  if (g_test.rgcKind[TK_PASSWORD] > 0)
    AppendText(s_szText, TEXT("\n%d with no or a wrong password."), g_test.rgcKind[TK_PASSWORD]);
  if (g_test.fDirectoryDamaged)
    AppendText(s_szText, TEXT("\nThe directory is damaged after entry %d: the rest cannot be found."),
               g_test.cEntries);
  for (i = 0; i < g_test.cFailures; i++) AppendCause(s_szText, &g_test.rgFailures[i]);
  if (cFailed > g_test.cFailures)
    AppendText(s_szText, TEXT("\n... and %d more."), cFailed - g_test.cFailures);
  MessageBoxW(hwnd, s_szText, TEXT("Test Archive"),
              cFailed > 0 || g_test.fDirectoryDamaged ? MB_ICONEXCLAMATION : MB_ICONINFORMATION);
}

// AskPassword: the password of the entry the test stands at, asked as
// extraction asks it.
static void AskPassword(HWND hwndOwner) {
  static char s_szPassword[MAX_PASSWORD];

  if (GetEntryPassword(hwndOwner, &g_test.archive, &g_test.record, g_test.szShown, s_szPassword))
    TestSetPassword(&g_test, s_szPassword);
  else
    TestSetPassword(&g_test, NULL);
  WipeBytes(s_szPassword, sizeof(s_szPassword));
}

// RunTest does the whole test, step by step, and sums it up.
static void RunTest(HWND hwnd, const char* pszArchive) {
  WCHAR szCount[COUNT_TEXT];
  WCHAR szTested[64];
  DWORD dwStart;
  int nStep;

  if (TestBegin(&g_test, pszArchive) != 0) {
    TestEnd(&g_test);
    if (IsEmptyZipArchive(pszArchive))
      MessageBoxW(hwnd, TEXT("The archive has no entries."), TEXT("Test Archive"), MB_ICONINFORMATION);
    else
      MessageBoxW(hwnd, TEXT("NON VALIDE"), TEXT("CREATION"), MB_OK);
    return;
  }
  g_fTesting = TRUE;
  ResetProgressCancel();
  EnableWindow(hwnd, FALSE);
  dwStart = GetTickCount();
  for (;;) {
    nStep = TestStep(&g_test, STEP_MS);
    if (nStep == TS_DONE) break;
    if (nStep == TS_ASK_PASSWORD) AskPassword(GetProgressWindow() != NULL ? GetProgressWindow() : hwnd);
    if (GetProgressWindow() == NULL && GetTickCount() - dwStart >= PROGRESS_DELAY)
      ShowProgressWindow(hwnd, TEXT("Testing"), TEXT("Testing..."));
    FormatCount((unsigned long long)(g_test.cEntries), szCount, COUNT_TEXT);
    _snwprintf(szTested, 64, TEXT("%s tested"), szCount);
    SetProgressWindow(g_test.cbDone, g_test.cbTotal, szTested);
    PumpMessages();
    if (IsProgressCancelled()) TestCancel(&g_test);
  }
  CloseProgressWindow(hwnd);
  EnableWindow(hwnd, TRUE);
  SetFocus(g_hwndList);
  TestEnd(&g_test);
  g_fTesting = FALSE;
  ShowTestSummary(hwnd);
}

// OnTestArchive: the command.
void OnTestArchive(HWND hwnd) {
  char szArchive[MAX_PATH];

  if (g_fTesting) return;
  if (!ArchivePath(szArchive)) {
    MessageBoxW(hwnd, TEXT("No archive is open."), TEXT("Test Archive"), MB_OK);
    return;
  }
  RunTest(hwnd, szArchive);
}

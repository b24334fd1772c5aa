// Recovery reads the archive's local headers through the read layer
// (platform/crtfile/archivefile.h), which then shows the file followed by a
// directory of the entries whose data lies whole in it. Each is read here
// to its end with the entry reader, so that its CRC (or AES code) is
// checked with the decoders extraction uses; an entry that fails is left
// out. The listing, View and Extract then read that directory unchanged.
#include "app/recover.h"

#include "app/cmdmenu.h"
#include "app/list.h"
#include "app/listing.h"
#include "archive/read/entryread.h"
#include "archive/zip/directory.h"
#include "platform/crtfile/archivefile.h"

static EntryReader s_reader;
static char s_szName[65536];
static unsigned char s_abExtra[65536];
static unsigned char s_abOut[ENTRY_READ_CHUNK];

// IsWholeEntry: whether the current entry of the walk reads to a checked
// end. An entry that cannot be checked without a password, or whose method
// is not read, is kept: View and Extract say why when they meet it.
static BOOL IsWholeEntry(ZipArchive* pArchive) {
  EntryRecord record;
  int n;

  if (ReadEntryRecord(pArchive, &record, s_szName, sizeof(s_szName), s_abExtra, sizeof(s_abExtra)) !=
      ENTRY_OPENED)
    return FALSE;
  n = OpenEntryReader(&s_reader, pArchive, &record, NULL);
  if (n == ENTRY_DAMAGED) return FALSE;
  if (n != ENTRY_OPENED) return TRUE;
  do n = ReadEntry(&s_reader, s_abOut, sizeof(s_abOut));
  while (n > 0);
  CloseEntryReader(&s_reader);
  return n == 0;
}

// CheckRecovered: leaves out every entry found that does not read to its
// end; the number kept, or -1 when the archive the scan made cannot be
// walked.
static long CheckRecovered(const char* pszPath, long cFound) {
  ZipArchive archive;
  unsigned long i;

  if (cFound == 0) return 0;
  if (OpenZipArchive(&archive, pszPath) != 0) return -1;
  for (i = 0; i < (unsigned long)cFound; i++) {
    if ((i == 0 ? GoToFirstEntry(&archive) : GoToNextEntry(&archive)) != WALK_AT_ENTRY) break;
    if (!IsWholeEntry(&archive)) ce_DropRecoveredEntry(i);
  }
  // Records the walk did not reach are left out too.
  for (; i < (unsigned long)cFound; i++) ce_DropRecoveredEntry(i);
  CloseZipArchive(&archive);
  return ce_FinishRecoveredArchive();
}

void RecoverEntries(HWND hwnd) {
  static WCHAR s_szText[160];
  char szPath[MAX_PATH];
  HCURSOR hOldCursor;
  long cKept;

  if (g_pszCmdLine == NULL || g_pszCmdLine[0] == 0 || wcstombs(szPath, g_pszCmdLine, MAX_PATH) >= MAX_PATH) {
    MessageBoxW(hwnd, TEXT("No archive is open."), TEXT("Recover Entries"), MB_OK);
    return;
  }
  ce_ForgetRecoveredArchive();
  if (IsDirectoryWhole(szPath)) {
    MessageBoxW(hwnd, TEXT("The archive opens as it is: there is nothing to recover."), TEXT("Recover Entries"),
                MB_OK);
    return;
  }
  hOldCursor = SetCursor(LoadCursorW(NULL, IDC_WAIT));
  cKept = ce_RecoverArchive(szPath);
  if (cKept >= 0) cKept = CheckRecovered(szPath, cKept);
  SetCursor(hOldCursor);
  if (cKept < 0) {
    ce_ForgetRecoveredArchive();
    MessageBoxW(hwnd, TEXT("The archive cannot be read."), TEXT("Recover Entries"), MB_ICONEXCLAMATION);
    return;
  }
  if (cKept == 0) {
    // Nothing to list: the list stays as the failed opening left it.
    ce_ForgetRecoveredArchive();
    MessageBoxW(hwnd, TEXT("No entry was found whole: the archive is damaged."), TEXT("Recover Entries"),
                MB_ICONEXCLAMATION);
    return;
  }
  g_fKeepRecovery = TRUE;
  ResetListCommands();
  ListArchive(g_pszCmdLine);
  g_fKeepRecovery = FALSE;
  _snwprintf(s_szText, 160, TEXT("%ld %s found whole: the archive is damaged."), cKept,
             cKept == 1 ? TEXT("entry") : TEXT("entries"));
  MessageBoxW(hwnd, s_szText, TEXT("Recover Entries"), MB_ICONEXCLAMATION);
}

void AddRecoverCommand(void) {
  AddPopupCommand(GetMainMenuBar(), IDM_FILE, IDM_RECOVER, IDS_RECOVER);
}

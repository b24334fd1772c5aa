// ListArchive: one pass over the central directory of the archive named on
// the command line, one row per file entry (Name, Size in KB, Path) in the
// entry list. No entry is opened or decompressed.
#include "archive/listing.h"

// minizip's unzip, with unzOpen rerouted to the platform's C runtime files
// (the unzOpen macro in zipio.h).
#include "platform/crtfile/zipio.h"

#define MAX_NAME 65536  // the longest name a ZIP entry can have, 65535 bytes, and its terminator
#define ZIP64_SIZE_MARK 0xFFFFFFFFul  // a 32-bit size field that says "see the Zip64 field"
#define ZIP64_EXTRA_ID 0x0001         // the Zip64 extended-information extra field

// ReadLE: a little-endian number of cb bytes.
static unsigned long long ReadLE(const unsigned char* pb, int cb) {
  unsigned long long ull = 0;

  while (cb-- > 0) ull = (ull << 8) | pb[cb];
  return ull;
}

// EntrySize: the current entry's uncompressed size. A Zip64 entry keeps its
// size in its Zip64 extra field and 0xFFFFFFFF in the 32-bit field; minizip
// 1.1 on 64-bit systems never applies that field, so it is read here.
static unsigned long long EntrySize(unzFile hZip, const unz_file_info* pInfo) {
  unsigned char abExtra[65535];  // the largest extra field an entry can have
  unz_file_info info;
  unsigned long cbExtra;
  unsigned long ib;
  unsigned long cbField;

  if (pInfo->uncompressed_size != ZIP64_SIZE_MARK) return pInfo->uncompressed_size;
  if (unzGetCurrentFileInfo(hZip, &info, NULL, 0, abExtra, sizeof(abExtra), NULL, 0) != UNZ_OK)
    return pInfo->uncompressed_size;

  cbExtra = info.size_file_extra < sizeof(abExtra) ? info.size_file_extra : sizeof(abExtra);
  for (ib = 0; ib + 4 <= cbExtra; ib += 4 + cbField) {
    cbField = (unsigned long)ReadLE(abExtra + ib + 2, 2);
    if (ib + 4 + cbField > cbExtra) break;
    // The uncompressed size comes first in the field, as its 32-bit
    // field is the one marked.
    if (ReadLE(abExtra + ib, 2) == ZIP64_EXTRA_ID && cbField >= 8) return ReadLE(abExtra + ib + 4, 8);
  }
  return pInfo->uncompressed_size;
}

// ListArchive: fills the entry list from the archive named on the command
// line, or from the fallback path. Returns 0 when the archive was opened,
// -1 when it could not be.
int ListArchive(void) {
  char szPath[MAX_PATH];       // the archive path, 8-bit
  char szName[MAX_PATH];       // the entry name as stored
  char szLongName[MAX_NAME];   // a name too long for szName, whole
  WCHAR szNameText[MAX_PATH];  // Name column
  WCHAR szPathText[MAX_PATH];  // Path column
  WCHAR szSizeText[24];        // Size column: up to 2^54 KB, 17 digits
  unz_file_info info;
  unzFile hZip = NULL;
  HCURSOR hOldCursor;
  LVITEMW item;
  char* pszName;
  BOOL bFits = TRUE;
  BOOL bFolder;
  size_t cch;
  int iRow = 0;

  hOldCursor = SetCursor(LoadCursorW(NULL, IDC_WAIT));
  SendMessageW(g_hwndList, LVM_DELETEALLITEMS, 0, 0);

  // A command line too long for szPath is refused, never opened cut: the
  // cut path could name another file.
  if (g_pszCmdLine != NULL && g_pszCmdLine[0] != 0)
    bFits = wcstombs(szPath, g_pszCmdLine, MAX_PATH) < MAX_PATH;
  else
    strcpy(szPath, "\\Storage Card\\test.zip");

  if (bFits) hZip = unzOpen(szPath);
  if (hZip == NULL) {
    MessageBoxW(NULL, TEXT("NON VALIDE"), TEXT("CREATION"), MB_OK);
    SetCursor(hOldCursor);
    return -1;
  }

  memset(&item, 0, sizeof(item));
  item.mask = LVIF_TEXT;

  unzGoToFirstFile(hZip);
  for (;;) {
    if (unzGetCurrentFileInfo(hZip, &info, szName, MAX_PATH, NULL, 0, NULL, 0) != UNZ_OK) {
      MessageBoxW(NULL, TEXT("Unable to open file..."), TEXT("CREATION"), MB_OK);
      break;
    }
    // A name of MAX_PATH bytes or more fills szName unterminated; it is
    // read again whole, so that it is split as stored and each text is
    // cut to fit its column.
    pszName = szName;
    if (info.size_filename >= MAX_PATH) {
      if (unzGetCurrentFileInfo(hZip, &info, szLongName, MAX_NAME, NULL, 0, NULL, 0) != UNZ_OK) {
        MessageBoxW(NULL, TEXT("Unable to open file..."), TEXT("CREATION"), MB_OK);
        break;
      }
      pszName = szLongName;
    }

    // Names are shown as stored: no in-place change (such as of letter
    // case) is made to them.

    // A folder entry ends in '/'. When the name does not fit the wide
    // buffer, its end is looked at in the stored bytes ('/' is never
    // part of a multibyte character).
    if (mbstowcs(szNameText, pszName, MAX_PATH) >= MAX_PATH) {
      bFolder = pszName[strlen(pszName) - 1] == '/';
    } else {
      cch = wcslen(szNameText);
      bFolder = cch > 0 && szNameText[cch - 1] == '/';
    }

    if (!bFolder) {
      mbstowcs(szNameText, EntryBaseName(pszName), MAX_PATH);
      mbstowcs(szPathText, EntryFolderInPlace(pszName), MAX_PATH);

      item.iItem = iRow;
      item.iSubItem = 0;
      item.pszText = szNameText;
      SendMessageW(g_hwndList, LVM_INSERTITEMW, 0, (LPARAM)&item);

      _snwprintf(szSizeText, 24, TEXT("%llu"), EntrySize(hZip, &info) / 1024);
      item.iSubItem = 1;
      item.pszText = szSizeText;
      SendMessageW(g_hwndList, LVM_SETITEMW, 0, (LPARAM)&item);

      item.iSubItem = 2;
      item.pszText = szPathText;
      SendMessageW(g_hwndList, LVM_SETITEMW, 0, (LPARAM)&item);
      iRow++;
    }

    if (unzGoToNextFile(hZip) != UNZ_OK) break;
  }
  unzClose(hZip);

  SendMessageW(g_hwndList, LVM_SETCOLUMNWIDTH, 0, MAKELPARAM(LVSCW_AUTOSIZE, 0));
  SendMessageW(g_hwndList, LVM_SETCOLUMNWIDTH, 1, MAKELPARAM(LVSCW_AUTOSIZE, 0));
  SetCursor(hOldCursor);
  SetFocus(g_hwndList);
  return 0;
}

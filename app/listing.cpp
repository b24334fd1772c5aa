// ListArchive: one pass over the central directory of the archive named on
// the command line, one row per file entry (Name, Size in KB, Path) in the
// entry list, each row holding its entry's place in the directory
// (GetEntryPlace). No entry is opened or decompressed.
#include "app/listing.h"

#include "archive/entryname.h"
// minizip's unzip, with unzOpen rerouted to the platform's C runtime files
// (the unzOpen macro in zipio.h).
#include "platform/crtfile/zipio.h"

#define MAX_EXTRA 65535               // the largest extra field an entry can have
#define ZIP64_SIZE_MARK 0xFFFFFFFFul  // a 32-bit size field that says "see the Zip64 field"
#define ZIP64_EXTRA_ID 0x0001         // the Zip64 extended-information extra field
#define COUNT_UNKNOWN 0xFFFF          // an end-record count that promises nothing, as does 0

// A row's lParam packs its entry's place: the index in the directory in
// the top bits, the record's offset from the first record below. 2^28
// entries and a 64 GiB directory are past anything a list can hold.
#define PLACE_OFFSET_BITS 36
#define PLACE_INDEX_LIMIT (1ull << (64 - PLACE_OFFSET_BITS))
#define PLACE_OFFSET_LIMIT (1ull << PLACE_OFFSET_BITS)
#define PLACE_NONE ((LPARAM)-1)  // a row whose place does not fit the packing

static ZPOS64_T s_ullFirstRecord;  // where the listed archive's directory starts

// ReadLE: a little-endian number of cb bytes.
static unsigned long long ReadLE(const unsigned char* pb, int cb) {
  unsigned long long ull = 0;

  while (cb-- > 0) ull = (ull << 8) | pb[cb];
  return ull;
}

// EntrySize: the entry's uncompressed size. A Zip64 entry keeps its size
// in its Zip64 extra field and 0xFFFFFFFF in the 32-bit field; minizip 1.1
// on 64-bit systems never applies that field, so it is read here.
static unsigned long long EntrySize(const unz_file_info* pInfo, const unsigned char* pbExtra,
                                    unsigned long cbExtra) {
  unsigned long ib;
  unsigned long cbField;

  if (pInfo->uncompressed_size != ZIP64_SIZE_MARK) return pInfo->uncompressed_size;
  for (ib = 0; ib + 4 <= cbExtra; ib += 4 + cbField) {
    cbField = (unsigned long)ReadLE(pbExtra + ib + 2, 2);
    if (ib + 4 + cbField > cbExtra) break;
    // The uncompressed size comes first in the field, as its 32-bit
    // field is the one marked.
    if (ReadLE(pbExtra + ib, 2) == ZIP64_EXTRA_ID && cbField >= 8) return ReadLE(pbExtra + ib + 4, 8);
  }
  return pInfo->uncompressed_size;
}

// CopyColumnText: cch units of pszFrom into a column's buffer of MAX_PATH,
// cut to 259 units without splitting a surrogate pair, and terminated.
static void CopyColumnText(WCHAR* pszTo, const WCHAR* pszFrom, size_t cch) {
  if (cch >= MAX_PATH) {
    cch = MAX_PATH - 1;
    if (pszFrom[cch - 1] >= 0xD800 && pszFrom[cch - 1] <= 0xDBFF) cch--;
  }
  memcpy(pszTo, pszFrom, cch * sizeof(WCHAR));
  pszTo[cch] = 0;
}

// PackPlace: the lParam of the entry at the walk's current place.
static LPARAM PackPlace(const unz64_file_pos* pPos) {
  ZPOS64_T ullOffset = pPos->pos_in_zip_directory - s_ullFirstRecord;

  if (pPos->num_of_file >= PLACE_INDEX_LIMIT || ullOffset >= PLACE_OFFSET_LIMIT) return PLACE_NONE;
  return (LPARAM)((pPos->num_of_file << PLACE_OFFSET_BITS) | ullOffset);
}

// GetEntryPlace: the place in the directory of the entry shown in row iRow
// of the entry list, for unzGoToFilePos64 on the same archive. Returns 0,
// or -1 when there is no such row or its place is not known.
int GetEntryPlace(int iRow, unz64_file_pos* pPlace) {
  LVITEMW item;

  memset(&item, 0, sizeof(item));
  item.mask = LVIF_PARAM;
  item.iItem = iRow;
  if (pPlace == NULL || !SendMessageW(g_hwndList, LVM_GETITEMW, 0, (LPARAM)&item)) return -1;
  if (item.lParam == PLACE_NONE) return -1;
  pPlace->num_of_file = (ZPOS64_T)item.lParam >> PLACE_OFFSET_BITS;
  pPlace->pos_in_zip_directory = s_ullFirstRecord + ((ZPOS64_T)item.lParam & (PLACE_OFFSET_LIMIT - 1));
  return 0;
}

// ListArchive: fills the entry list from the archive named on the command
// line, or from the fallback path. Returns 0 when the archive was opened,
// -1 when it could not be.
int ListArchive(void) {
  // The buffers are static: a whole name and extra field are 64 KB each,
  // too much for the stack of a device.
  static char s_szName[ENTRY_NAME_MAX];       // the entry name as stored, whole
  static unsigned char s_abExtra[MAX_EXTRA];  // its central extra field
  static WCHAR s_szText[ENTRY_NAME_MAX];      // the name decoded, whole
  static WCHAR s_szNameText[MAX_PATH];        // Name column
  static WCHAR s_szPathText[MAX_PATH];        // Path column
  char szPath[MAX_PATH];                      // the archive path, 8-bit
  WCHAR szSizeText[24];                       // Size column: up to 2^54 KB, 17 digits
  unz_file_info info;
  unz_global_info64 global;
  unz64_file_pos pos;
  unzFile hZip = NULL;
  HCURSOR hOldCursor;
  LVITEMW item;
  const WCHAR* pszBase;
  unsigned long cbExtra;
  unsigned long long cWalked = 0;
  BOOL bFits = TRUE;
  int nGo;
  int cch;
  int ich;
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
  if (unzGetGlobalInfo64(hZip, &global) != UNZ_OK) global.number_entry = 0;

  memset(&item, 0, sizeof(item));
  item.mask = LVIF_TEXT | LVIF_PARAM;

  unzGoToFirstFile(hZip);
  s_ullFirstRecord = 0;
  if (unzGetFilePos64(hZip, &pos) == UNZ_OK) s_ullFirstRecord = pos.pos_in_zip_directory;
  for (;;) {
    if (unzGetCurrentFileInfo(hZip, &info, s_szName, sizeof(s_szName), s_abExtra, sizeof(s_abExtra), NULL,
                              0) != UNZ_OK) {
      MessageBoxW(NULL, TEXT("Unable to open file..."), TEXT("CREATION"), MB_OK);
      break;
    }
    cWalked++;
    cbExtra = info.size_file_extra < MAX_EXTRA ? info.size_file_extra : MAX_EXTRA;

    // Names are shown as their archiver wrote them (no change of letter
    // case or the like), whatever the locale.
    cch = DecodeEntryName(info.flag, s_szName, info.size_filename, s_abExtra, cbExtra, s_szText,
                          ENTRY_NAME_MAX);

    // A folder entry ends in '/'; its contents have rows of their own.
    if (cch == 0 || s_szText[cch - 1] != '/') {
      // Name and Path split at the last separator, '/' or '\'.
      for (ich = cch; ich > 0 && s_szText[ich - 1] != '/' && s_szText[ich - 1] != '\\'; ich--) {
      }
      pszBase = s_szText + ich;
      CopyColumnText(s_szNameText, pszBase, (size_t)(cch - ich));
      CopyColumnText(s_szPathText, s_szText, ich > 0 ? (size_t)(ich - 1) : 0);

      item.iItem = iRow;
      item.iSubItem = 0;
      item.pszText = s_szNameText;
      item.lParam = unzGetFilePos64(hZip, &pos) == UNZ_OK ? PackPlace(&pos) : PLACE_NONE;
      SendMessageW(g_hwndList, LVM_INSERTITEMW, 0, (LPARAM)&item);

      _snwprintf(szSizeText, 24, TEXT("%llu"), EntrySize(&info, s_abExtra, cbExtra) / 1024);
      item.mask = LVIF_TEXT;
      item.iSubItem = 1;
      item.pszText = szSizeText;
      SendMessageW(g_hwndList, LVM_SETITEMW, 0, (LPARAM)&item);

      item.iSubItem = 2;
      item.pszText = s_szPathText;
      SendMessageW(g_hwndList, LVM_SETITEMW, 0, (LPARAM)&item);
      item.mask = LVIF_TEXT | LVIF_PARAM;
      iRow++;
    }

    // The end of the list ends the walk. Any other failure before the end
    // record's count is reached is a damaged directory, shown as such; a
    // count of 0 or 0xFFFF promises nothing, and minizip then walks until
    // a record does not read.
    nGo = unzGoToNextFile(hZip);
    if (nGo == UNZ_OK) continue;
    if (nGo != UNZ_END_OF_LIST_OF_FILE && global.number_entry != 0 && global.number_entry != COUNT_UNKNOWN &&
        cWalked < global.number_entry)
      MessageBoxW(NULL, TEXT("Unable to open file..."), TEXT("CREATION"), MB_OK);
    break;
  }
  unzClose(hZip);

  SendMessageW(g_hwndList, LVM_SETCOLUMNWIDTH, 0, MAKELPARAM(LVSCW_AUTOSIZE, 0));
  SendMessageW(g_hwndList, LVM_SETCOLUMNWIDTH, 1, MAKELPARAM(LVSCW_AUTOSIZE, 0));
  SetCursor(hOldCursor);
  SetFocus(g_hwndList);
  return 0;
}

// The Smartphone shell's soft-key menu bar.
#pragma once

#include "platform/types.h"

#define SHCMBF_EMPTYBAR 0x0001
#define SHCMBF_HIDDEN 0x0002
#define SHCMBF_HIDESIPBUTTON 0x0004
#define SHCMBF_COLORBK 0x0008
#define SHCMBF_HMENU 0x0010

// Sent to a soft-key bar with lParam = a drop-down button's command: the
// HMENU of its popup, or 0.
#define SHCMBM_GETSUBMENU (0x0400 + 401)

#define I_IMAGENONE (-2)
#define NOMENU 0xFFFF
#define TBSTATE_ENABLED 0x04
#define TBSTYLE_BUTTON 0x00
#define TBSTYLE_DROPDOWN 0x08
#define TBSTYLE_AUTOSIZE 0x10

struct SHMENUBARINFO {
  DWORD cbSize;
  HWND hwndParent;
  DWORD dwFlags;
  UINT nToolBarId;
  HINSTANCE hInstRes;
  int nBmpId;
  int cBmpImages;
  HWND hwndMB;
  COLORREF clrBk;
};
// Nine fields of 4 bytes each give 36, so a handle stored as an 8-byte host pointer would stop the
// build here.
static_assert(sizeof(SHMENUBARINFO) == 36, "SHMENUBARINFO keeps the device's 36 bytes");
typedef SHMENUBARINFO* PSHMENUBARINFO;

BOOL SHCreateMenuBar(SHMENUBARINFO* info);
// The soft-key bar that `hwnd` owns, or null.
HWND SHFindMenuBar(HWND hwnd);

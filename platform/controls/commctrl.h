// The common controls: list view ("SysListView32") and tree view
// ("SysTreeView32"), their styles, messages and records.
#pragma once

#include "platform/core/winuser.h"
#include "platform/types.h"

#define WC_LISTVIEWW u"SysListView32"
#define WC_TREEVIEWW u"SysTreeView32"

// List view.
#define LVS_ICON 0x0000
#define LVS_REPORT 0x0001
#define LVS_SMALLICON 0x0002
#define LVS_LIST 0x0003
#define LVS_TYPEMASK 0x0003
#define LVS_SINGLESEL 0x0004
#define LVS_SHOWSELALWAYS 0x0008
#define LVS_NOCOLUMNHEADER 0x4000
#define LVS_EX_GRIDLINES 0x00000001
#define LVS_EX_CHECKBOXES 0x00000004  // a checked row (state image 2) shows a mark before its Name
#define LVS_EX_FULLROWSELECT 0x00000020

#define LVM_FIRST 0x1000
#define LVM_GETITEMCOUNT (LVM_FIRST + 4)
#define LVM_DELETEITEM (LVM_FIRST + 8)
#define LVM_DELETEALLITEMS (LVM_FIRST + 9)
#define LVM_GETNEXTITEM (LVM_FIRST + 12)
#define LVM_ENSUREVISIBLE (LVM_FIRST + 19)
#define LVM_GETCOLUMNWIDTH (LVM_FIRST + 29)
#define LVM_SETCOLUMNWIDTH (LVM_FIRST + 30)
#define LVM_GETTOPINDEX (LVM_FIRST + 39)
#define LVM_GETCOUNTPERPAGE (LVM_FIRST + 40)
#define LVM_SETITEMSTATE (LVM_FIRST + 43)
#define LVM_GETITEMSTATE (LVM_FIRST + 44)
// For a list without LVS_OWNERDATA: makes room for wParam rows ahead of a
// long fill (lParam, the LVSICF_ flags, is for virtual lists); the rows are
// still inserted one by one.
#define LVM_SETITEMCOUNT (LVM_FIRST + 47)
#define LVM_SETEXTENDEDLISTVIEWSTYLE (LVM_FIRST + 54)
#define LVM_GETEXTENDEDLISTVIEWSTYLE (LVM_FIRST + 55)
#define LVM_GETITEMW (LVM_FIRST + 75)
#define LVM_SETITEMW (LVM_FIRST + 76)
#define LVM_INSERTITEMW (LVM_FIRST + 77)
#define LVM_GETCOLUMNW (LVM_FIRST + 95)
#define LVM_SETCOLUMNW (LVM_FIRST + 96)
#define LVM_INSERTCOLUMNW (LVM_FIRST + 97)
#define LVM_GETITEMTEXTW (LVM_FIRST + 115)
#define LVM_FINDITEMW (LVM_FIRST + 83)  // only LVFI_PARAM: the next row shown with that lParam

#define LVFI_PARAM 0x0001
struct LVFINDINFOW {
  UINT flags;
  LPCWSTR psz;
  LPARAM lParam;
  POINT pt;
  UINT vkDirection;
};

// The list sends its parent WM_NOTIFY with LVN_KEYDOWN (an NMLVKEYDOWN) for
// every key before it acts on it, and NM_RETURN for the Action key.
#define LVN_FIRST (0U - 100U)
#define LVN_KEYDOWN (LVN_FIRST - 55)
struct NMLVKEYDOWN {
  NMHDR hdr;
  WORD wVKey;
  UINT flags;
};

// This platform's own list-view messages, which no device's control has:
// a view of the rows, sorted and filtered in the control, so that a list
// of millions is ordered and searched where its texts are. Every other
// message's index is a row shown, in the view's order; inserting or
// deleting a row drops the view. A change of the view keeps the focused
// row focused and selected where it is still shown, else the first row.
//
// LVM_SETITEMKEYS: wParam a row, lParam LVKEYS DWORDs, the keys a sort by
// LVSV_KEY orders by (rows without keys have 0).
#define LVKEYS 2
#define LVM_SETITEMKEYS (LVM_FIRST + 0x200)
// LVM_SORTVIEW: wParam LVSV_INSERTED (the order rows were inserted in),
// LVSV_TEXT | a subitem (its text, compared unit by unit with letters
// folded as type-ahead folds them) or LVSV_KEY | a key's index. Stable:
// rows that tie keep the order inserted. TRUE, or FALSE for a bad wParam
// or no memory.
#define LVM_SORTVIEW (LVM_FIRST + 0x201)
#define LVSV_INSERTED 0x0000
#define LVSV_TEXT 0x0100
#define LVSV_KEY 0x0200
// LVM_FILTERVIEWW: wParam a mask of subitems (bit n: subitem n), lParam a
// text: only the rows where one of those subitems holds the text (letters
// folded, anywhere) are shown, in the sort's order; an empty or null text
// shows every row. Answers the rows shown. The rows are looked at on the
// worker pool.
#define LVM_FILTERVIEWW (LVM_FIRST + 0x202)
// LVM_GETSTOREDCOUNT: every row, those the view hides too.
#define LVM_GETSTOREDCOUNT (LVM_FIRST + 0x203)
// LVM_INSERTROWSW: wParam a count, lParam as many LVROWW: rows added after
// the last, in order, each as LVM_INSERTITEMW, LVM_SETITEMW of its other
// texts and LVM_SETITEMKEYS would add it, for a long fill at the cost of
// one message. A NULL text is none; texts past the columns' subitems are
// not kept. Answers the rows added (fewer when the memory ran out).
#define LVROWTEXTS 3
typedef struct tagLVROWW {
  LPCWSTR pszText[LVROWTEXTS];  // subitem 0 (the row's Name), 1, 2
  LPARAM lParam;
  DWORD dwKey[LVKEYS];
} LVROWW;
#define LVM_INSERTROWSW (LVM_FIRST + 0x204)
#define LVM_SETITEMTEXTW (LVM_FIRST + 116)

#define LVCF_FMT 0x0001
#define LVCF_WIDTH 0x0002
#define LVCF_TEXT 0x0004
#define LVCF_SUBITEM 0x0008
#define LVCFMT_LEFT 0x0000
#define LVCFMT_RIGHT 0x0001
#define LVCFMT_CENTER 0x0002
#define LVCFMT_JUSTIFYMASK 0x0003

#define LVIF_TEXT 0x0001
#define LVIF_IMAGE 0x0002
#define LVIF_PARAM 0x0004
#define LVIF_STATE 0x0008
#define LVIS_FOCUSED 0x0001
#define LVIS_SELECTED 0x0002
#define LVIS_STATEIMAGEMASK 0xF000
#define INDEXTOSTATEIMAGEMASK(i) ((UINT)(i) << 12)
#define LVNI_ALL 0x0000
#define LVNI_FOCUSED 0x0001
#define LVNI_SELECTED 0x0002

#define LVSCW_AUTOSIZE (-1)
#define LVSCW_AUTOSIZE_USEHEADER (-2)

struct LVCOLUMNW {
  UINT mask;
  int fmt;
  int cx;
  LPWSTR pszText;
  int cchTextMax;
  int iSubItem;
};

struct LVITEMW {
  UINT mask;
  int iItem;
  int iSubItem;
  UINT state;
  UINT stateMask;
  LPWSTR pszText;
  int cchTextMax;
  int iImage;
  LPARAM lParam;
};

// Tree view.
#define TVS_HASBUTTONS 0x0001
#define TVS_HASLINES 0x0002
#define TVS_LINESATROOT 0x0004
#define TVS_EDITLABELS 0x0008
#define TVS_DISABLEDRAGDROP 0x0010
#define TVS_SHOWSELALWAYS 0x0020

struct TreeItemTag;
typedef Handle<TreeItemTag> HTREEITEM;
#define TVI_ROOT ((HTREEITEM)0xFFFF0000u)
#define TVI_FIRST ((HTREEITEM)0xFFFF0002u)
#define TVI_LAST ((HTREEITEM)0xFFFF0004u)
#define TVI_SORT ((HTREEITEM)0xFFFF0006u)

#define TV_FIRST 0x1100
#define TVM_DELETEITEM (TV_FIRST + 1)
#define TVM_EXPAND (TV_FIRST + 2)
#define TVM_GETCOUNT (TV_FIRST + 5)
#define TVM_GETNEXTITEM (TV_FIRST + 10)
#define TVM_SELECTITEM (TV_FIRST + 11)
#define TVM_ENSUREVISIBLE (TV_FIRST + 20)
#define TVM_SORTCHILDREN (TV_FIRST + 19)
#define TVM_SORTCHILDRENCB (TV_FIRST + 21)
#define TVM_INSERTITEMW (TV_FIRST + 50)
#define TVM_GETITEMW (TV_FIRST + 62)
#define TVM_SETITEMW (TV_FIRST + 63)

#define TVE_COLLAPSE 0x0001
#define TVE_EXPAND 0x0002
#define TVE_TOGGLE 0x0003

#define TVGN_ROOT 0x0000
#define TVGN_NEXT 0x0001
#define TVGN_PREVIOUS 0x0002
#define TVGN_PARENT 0x0003
#define TVGN_CHILD 0x0004
#define TVGN_FIRSTVISIBLE 0x0005
#define TVGN_NEXTVISIBLE 0x0006
#define TVGN_PREVIOUSVISIBLE 0x0007
#define TVGN_CARET 0x0009

#define TVIF_TEXT 0x0001
#define TVIF_IMAGE 0x0002
#define TVIF_PARAM 0x0004
#define TVIF_STATE 0x0008
#define TVIF_HANDLE 0x0010
#define TVIF_CHILDREN 0x0040
#define TVIS_SELECTED 0x0002
#define TVIS_EXPANDED 0x0020

struct TVITEMW {
  UINT mask;
  HTREEITEM hItem;
  UINT state;
  UINT stateMask;
  LPWSTR pszText;
  int cchTextMax;
  int iImage;
  int iSelectedImage;
  int cChildren;
  LPARAM lParam;
};

struct TVINSERTSTRUCTW {
  HTREEITEM hParent;
  HTREEITEM hInsertAfter;
  TVITEMW item;
};

// TVM_SORTCHILDRENCB: the children of hParent in the order lpfnCompare
// gives (negative: the first before the second), called with the two
// items' lParam and this lParam. Both sorts keep the order of equal items,
// so a second sort by a coarser key keeps the first sort within its groups.
typedef int (*PFNTVCOMPARE)(LPARAM lParam1, LPARAM lParam2, LPARAM lParamSort);
struct TVSORTCB {
  HTREEITEM hParent;
  PFNTVCOMPARE lpfnCompare;
  LPARAM lParam;
};

// What the tree's notifications carry in lParam.
struct NMTREEVIEWW {
  NMHDR hdr;
  UINT action;  // TVE_EXPAND / TVE_COLLAPSE for the expanding notification
  TVITEMW itemOld;
  TVITEMW itemNew;
  POINT ptDrag;
};

#define TVN_FIRST (0U - 400U)
#define TVN_SELCHANGEDW (TVN_FIRST - 51)
// Sent before an item expands or collapses, before its children are
// shown: a nonzero answer refuses the change. The receiver may insert
// the children here.
#define TVN_ITEMEXPANDINGW (TVN_FIRST - 54)
#define NM_FIRST (0U - 0U)
#define NM_RETURN (NM_FIRST - 4)

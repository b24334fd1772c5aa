// The entry list's own commands: Find..., Sort by, the marks, and the keys
// the list gives its parent.
#pragma once

#include "app/vandrelisk.h"

// Find and the list's keys (find.cpp).
void AddListCommands(void);
void ResetListCommands(void);
BOOL OnListCommand(HWND hwnd, WPARAM wParam);
LRESULT OnListNotify(HWND hwnd, const NMHDR* pnmh);
BOOL IsListFiltered(void);
void EndFind(void);
void ShowFoundCount(void);
void FormatFoundCount(WCHAR* pszText, int cchText);
void SelectRowOf(LPARAM lParam);  // the row of the entry whose lParam it is, selected and shown

// Sort by (sort.cpp).
void AddSortCommands(HWND hwndBar);
void ResetSortCommands(void);
BOOL OnSortCommand(WPARAM wParam);

// The marks (marks.cpp).
#define MARK_IMAGE 2  // a marked row's state image, the list's check
void AddMarkCommands(HWND hwndBar);
BOOL OnMarkCommand(WPARAM wParam);
void ToggleMarkAndMoveDown(void);
int CountMarkedRows(void);
BOOL IsRowMarked(int iRow);
void AddWithoutFoldersCommand(HWND hDlg);
BOOL OnWithoutFoldersCommand(HWND hDlg, WPARAM wParam);
extern BOOL g_fOfferWithoutFolders;  // the destination dialog offers Without Folders
extern BOOL g_fWithoutFolders;       // ... and it was chosen

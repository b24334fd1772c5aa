// Vandrelisk's chief header: the process-wide globals and the operations of
// start-up, the main window and the Open dialog.
#pragma once

#include "platform/ce.h"
#include "res/resource.h"

extern HINSTANCE g_hInst;    // the module instance, set first thing in WinMain
extern LPWSTR g_pszCmdLine;  // the command line as WinMain got it; null when empty
extern HWND g_hwndList;      // the entry list, made by CreateEntryList

// Start-up and single instance.
HRESULT ActivatePreviousInstance(LPCWSTR pszClass, LPCWSTR pszTitle, BOOL* pfFound);

// Main window and entry list.
LRESULT MainWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
int CreateEntryList(HWND hwnd);

// Open dialog.
INT_PTR OpenDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);
int CreateOpenDlgMenuBar(HWND hDlg);
HWND GetOpenDlgTree(HWND hDlg);

// Extraction and its destination dialog.
void OnExtractAll(HWND hwnd);
void OnExtractSelected(HWND hwnd);
int OfferDestination(const char* pszArchive, char* pszDest, int cbDest);
int ChooseDestination(HWND hwnd, char* pszDest, int cbDest);

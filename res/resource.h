// Identifiers shared by the resource script and the program's code: menus,
// soft-key bars, the icon, the Open dialog and its control, commands and
// strings. Plain numbers only, so the resource compiler can read it too.
#pragma once

#define IDR_MAINMENU 105  // menu and soft-key bar of the main window
#define IDI_APP 108       // application icon group
#define IDD_OPEN 109      // Open dialog template
#define IDR_OPENMENU 110  // menu and soft-key bar of the Open dialog (OK, Back)
#define IDR_VIEWTEXTMENU 120  // viewer's soft-key bar while it shows text: Hex, Back
#define IDR_VIEWHEXMENU 121   // viewer's soft-key bar while it shows hex: Text, Back
#define IDD_PASSWORD 122      // password dialog template; its soft keys are bar 110's

#define IDR_PROGRESSMENU 140  // extraction progress window's soft-key bar and menu: Cancel on the right
#define IDD_EXTRACTTO 141     // destination dialog of Extract All... and Extract Selected
#define IDR_DESTMENU 150      // its soft-key bar and menu: OK, and a menu with New Folder... and Back
#define IDD_REPLACE 151       // the replace prompt
#define IDR_REPLACEMENU 152   // its soft-key bar and menu: Yes, and a menu of the other answers
#define IDD_NEWFOLDER 153     // the new folder's name; its soft keys are bar 110's
#define IDD_EXTRACTWHAT 154   // what Extract Selected takes: the entry or one of its folders; bar 110

#define IDC_TREE 1000       // tree control of the Open dialog
#define IDC_PASSWORD_PROMPT 1100  // static text of the password dialog
#define IDC_PASSWORD 1101         // password field of the password dialog
#define IDC_VIEWROW_FIRST 1110    // viewer's header row; its text rows follow it
#define IDC_PROGRESS_BAR 1200   // progress bar of the extraction progress window
#define IDC_PROGRESS_NAME 1201  // the entry being written, in the progress window
#define IDC_PROGRESS_TITLE 1202 // what the progress window is doing
#define IDC_DEST_TREE 1203      // folders tree of the destination dialog
#define IDC_DEST_PROMPT 1204    // its prompt
#define IDC_REPLACE_PROMPT 1250   // the replace prompt's text
#define IDC_NEWFOLDER_PROMPT 1251 // the new folder dialog's prompt
#define IDC_NEWFOLDER_NAME 1252   // and its name field
#define IDC_WHAT_TREE 1253        // the entry and its folders, in the what-to-extract dialog
#define IDC_WHAT_PROMPT 1254      // and its prompt
#define IDC_ENTRYLIST 2000        // list view of the main window, given at creation

#define IDM_FILE 40001  // File soft key (opens its popup)
#define IDS_FILE 40003
#define IDM_EXIT 40004
#define IDM_OPEN 40005
#define IDM_ACTION 40006  // Action soft key (opens its popup)
#define IDS_ACTION 40008
#define IDM_EXTRACT_ALL 40009
#define IDM_EXTRACT_SELECTED 40010
#define IDM_VIEW_SELECTED 40011
#define IDM_OK 40012
#define IDS_OK 40014
#define IDS_BACK_SPARE 40017  // "Back", which nothing reads
#define IDM_BACK 40018
#define IDS_BACK 40020

// Commands the program posts to itself (none is in a resource).
#define IDM_LISTHANDED 41000  // list the archive a second start handed over

#define IDS_HEX 41200
#define IDS_TEXT 41201
#define IDM_VIEW_HEX 41202   // viewer: show the entry as a hex dump
#define IDM_VIEW_TEXT 41203  // viewer: show the entry as text

#define IDS_CANCEL 41300
#define IDM_CANCEL 41301  // progress window: stop the extraction

#define IDS_YES 41700
#define IDS_MENU 41701
#define IDM_REPLACE_YES 41702     // replace prompt: replace this file
#define IDM_REPLACE_MENU 41703    // its right soft key (opens its popup)
#define IDM_REPLACE_NO 41704      // keep this file
#define IDM_REPLACE_YESALL 41705  // replace it and every other for the rest of the extraction
#define IDM_REPLACE_NOALL 41706   // keep it and every other
#define IDM_REPLACE_CANCEL 41707  // stop the extraction
#define IDM_DEST_MENU 41708       // destination dialog's right soft key (opens its popup)
#define IDM_NEWFOLDER 41709       // destination dialog: make a folder under the selected one

// What the screens tell: extraction's and the viewer's words. Strings from
// 43104, so that their string blocks (16 identifiers each) are this
// block's alone.
#define IDS_NOTHING_TO_EXTRACT 43104  // Extract All... on an archive without entries
#define IDC_PROGRESS_COUNT 43200      // the progress window's count of files, per cent of bytes and time left

// Find, Sort by, marks and the list's own keys (commands 44000-44099, strings 44100-44199).
#define IDM_FIND 44000          // Action, Find...: show only the rows that hold a text
#define IDM_SORT_NAME 44001     // Action, Sort by, Name
#define IDM_SORT_SIZE 44002     // Sort by, Size
#define IDM_SORT_PATH 44003     // Sort by, Path
#define IDM_SORT_DATE 44004     // Sort by, Date
#define IDM_SORT_ARCHIVE 44005  // Sort by, Archive order
#define IDM_MARK_ALL 44006      // Action, Mark All
#define IDM_UNMARK_ALL 44007    // Action, Unmark All
#define IDS_FIND 44100
#define IDS_SORTBY 44101
#define IDS_SORT_NAME 44102
#define IDS_SORT_SIZE 44103
#define IDS_SORT_PATH 44104
#define IDS_SORT_DATE 44105
#define IDS_SORT_ARCHIVE 44106
#define IDS_MARK_ALL 44107
#define IDS_UNMARK_ALL 44108
#define IDM_WITHOUT_FOLDERS 44008  // Extract to:, Menu, Without Folders: every file in the folder itself
#define IDS_WITHOUT_FOLDERS 44109
#define IDD_FIND 44200             // Find...'s line of text, over the list's foot; soft-key bar 110
#define IDC_FIND_TEXT 44201        // its text
#define IDC_FIND_COUNT 44202       // the rows shown of all

// Looking closer: an entry's properties, the archive's information, Test Archive.
#define IDM_PROPERTIES 44300    // Action: the selected entry's properties
#define IDM_ARCHIVE_INFO 44301  // File: the listed archive's information
#define IDM_TEST_ARCHIVE 44302  // Action: every entry read and checked, nothing written
#define IDS_PROPERTIES 44310
#define IDS_ARCHIVE_INFO 44311
#define IDS_TEST_ARCHIVE 44312

// Split and cut archives (commands 45100-45199, strings 45200-45299).
#define IDM_RECOVER 45100  // File, Recover Entries...: list the entries of an archive that does not open
#define IDS_RECOVER 45200
#define IDM_LEAVE_ARCHIVE 45101  // posted by Back in the list: back out of an archive opened inside another

// An archive inside another (commands 45300-45311, strings from 45312, a string block of their own).
#define IDM_VIEW_AS_DATA 45300  // Action, View as Data: the selected entry's bytes, even when it is an archive
#define IDS_VIEW_AS_DATA 45312

// Archives compressed inside others (strings 46100-46199, a string block of their own).
#define IDS_INNER_COPY 46100         // said when an inner archive is read from a temporary copy
#define IDS_INNER_OPENING 46101      // the progress window's caption while one is read through
#define IDS_INNER_READING 46102      // ... and what it says
#define IDS_INNER_DAMAGED 46103      // one whose data is damaged
#define IDS_INNER_NO_MEMORY 46104    // one whose decoder's memory cannot be had
#define IDS_INNER_NOT_WRITTEN 46105  // one whose copy cannot be written

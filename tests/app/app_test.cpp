// The program's window procedures and guard, in process: which commands the
// main window and the Open dialog take (whole wParam against its low half),
// the list the main window makes, and the single-instance guard's first
// start. Cross-process starts are in the end-to-end tests.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/cmdmenu.h"
#include "app/vandrelisk.h"
#include "platform/controls/listview.h"
#include "platform/core/gdi.h"
#include "platform/core/input.h"
#include "platform/core/reset.h"
#include "platform/res/module.h"
#include "res/embedded.h"

namespace {

// Runs the program's real window procedures inside the test process and checks what they answer,
// build and leave behind. The suite loads the linked-in resources once into g_hInst and points the
// home variables at a directory of its own; before each fixture test the platform is reset and a
// new main window made. Tests send messages straight to that window, or queue messages and keys
// that a modal dialog's own loop then takes. A wrapper around the Open dialog's procedure shares
// g_script and g_answers with them. The plain tests at the end check path and number texts without
// a window.
class AppTest : public ::testing::Test {
 protected:
  // The name is built once, and the process id in it keeps test processes that run at the same
  // time out of each other's files.
  static std::string& Home() {
    static std::string home = ::testing::TempDir() + "vandrelisk-app-test-" + std::to_string(getpid());
    return home;
  }
  static void SetUpTestSuite() {
    setenv("CE_HOME", Home().c_str(), 1);
    std::filesystem::create_directories(Home());
    setenv("HOME", Home().c_str(), 1);  // the Open dialog starts from it
    auto instance = ce::res::LoadModule(EmbeddedResources());
    ASSERT_TRUE(instance);
    g_hInst = *instance;
  }
  // Every test registers the same class name, and RegisterClassW refuses a name already taken, so
  // the reset has to come first.
  void SetUp() override {
    ce::core::ResetPlatform();
    WNDCLASSW wc{};
    wc.lpfnWndProc = MainWndProc;
    wc.hInstance = g_hInst;
    wc.lpszClassName = TEXT("Vandrelisk");
    ASSERT_NE(RegisterClassW(&wc), 0);
    // Creation sends WM_CREATE before it returns, so the list and the soft-key bar can be checked
    // as soon as SetUp is done.
    main_ = CreateWindowExW(0, TEXT("Vandrelisk"), TEXT("Vandrelisk 1.0"), WS_CLIPCHILDREN, CW_USEDEFAULT,
                            CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, NULL, NULL, g_hInst, NULL);
    ASSERT_TRUE(main_);
  }
  void TearDown() override { ce::core::ResetPlatform(); }
  static void TearDownTestSuite() { std::filesystem::remove_all(Home()); }

  // Empties the queue up to and including the quit message, dropping what it meets without
  // dispatching it. True needs a quit with exit code 0; an empty queue or another code gives
  // false. The quit is consumed, so a second call does not see it again.
  static bool QuitPosted() {
    MSG msg;
    while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE))
      if (msg.message == WM_QUIT) return msg.wParam == 0;
    return false;
  }

  // Made anew by SetUp; a test that sends Exit destroys it, and the handle is stale from then on.
  HWND main_;
};

TEST_F(AppTest, TheListFillsTheClientAreaWithItsFontColumnsAndFullRowSelection) {
  ASSERT_TRUE(g_hwndList);
  EXPECT_EQ(GetParent(g_hwndList), main_);
  EXPECT_EQ(GetDlgCtrlID(g_hwndList), IDC_ENTRYLIST);
  RECT client, list;
  GetClientRect(main_, &client);
  GetClientRect(g_hwndList, &list);
  EXPECT_EQ(list.right, client.right);
  EXPECT_EQ(list.bottom, client.bottom);
  auto font = ce::core::FontCellSize(HFONT((ULONG_PTR)SendMessageW(g_hwndList, WM_GETFONT, 0, 0)));
  EXPECT_EQ(font.width, 5);
  EXPECT_EQ(font.height, 12);

  struct Column {
    const char16_t* text;
    int width;
    int fmt;
  };
  // In column order, so the index is also the expected subitem. The widths add up to 176 pixels.
  const Column expected[] = {
      {u"Name", 64, LVCFMT_LEFT}, {u"Size", 36, LVCFMT_RIGHT}, {u"Path", 76, LVCFMT_LEFT}};
  for (int i = 0; i < 3; i++) {
    WCHAR text[16] = {};
    LVCOLUMNW col{};
    // Only the fields named in the mask are filled in. Without LVCF_SUBITEM, iSubItem would keep
    // its 0 and the check would fail from the second column on.
    col.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    col.pszText = text;
    col.cchTextMax = 16;
    ASSERT_TRUE(SendMessageW(g_hwndList, LVM_GETCOLUMNW, i, (LPARAM)&col));
    EXPECT_EQ(std::u16string(text), expected[i].text);
    EXPECT_EQ(col.cx, expected[i].width);
    // The format may carry other bits than the alignment, so they are masked off before comparing.
    EXPECT_EQ(col.fmt & LVCFMT_JUSTIFYMASK, expected[i].fmt);
    EXPECT_EQ(col.iSubItem, i);
  }
  EXPECT_TRUE(SendMessageW(g_hwndList, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0) & LVS_EX_FULLROWSELECT);
  EXPECT_TRUE(SHFindMenuBar(main_)) << "the soft-key bar was made first";
  EXPECT_TRUE(SendMessageW(main_, WM_GETICON, ICON_BIG, 0));
  EXPECT_TRUE(SendMessageW(main_, WM_GETICON, ICON_SMALL, 0));
}

TEST_F(AppTest, TheMainWindowComparesTheWholeWParam) {
  // With 1 in the high half, Exit's 40004 becomes 65536 + 40004 = 105540. A procedure that looked
  // at the low half alone would take it for Exit and destroy the window. The File and Action
  // identifiers go in whole, since those keys only open popups.
  for (WPARAM command : {MAKEWPARAM(IDM_EXIT, 1), MAKEWPARAM(IDM_OPEN, 1), (WPARAM)IDM_FILE,
                         (WPARAM)IDM_ACTION, MAKEWPARAM(IDM_EXTRACT_ALL, 1),
                         MAKEWPARAM(IDM_EXTRACT_SELECTED, 1), MAKEWPARAM(IDM_VIEW_SELECTED, 1)}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(SendMessageW(main_, WM_COMMAND, command, 0), 0) << "left to the default processing";
    EXPECT_TRUE(IsWindow(main_));
  }
  // Also drains the queue, so a quit found further down can only come from the real Exit.
  EXPECT_FALSE(QuitPosted());
  // Comes last because it destroys the window that the earlier checks use.
  EXPECT_EQ(SendMessageW(main_, WM_COMMAND, IDM_EXIT, 0), 1);
  EXPECT_FALSE(IsWindow(main_));
  EXPECT_TRUE(QuitPosted()) << "WM_DESTROY posts the quit message with 0";
}

// The helper by which commands join the main window's soft-key popups:
// texts from the string table after what the popup holds, a nested popup
// for commands of its own; an unknown key, string or bar adds nothing.
TEST_F(AppTest, CommandsJoinTheMainWindowsPopups) {
  HWND hwndBar = GetMainMenuBar();
  ASSERT_TRUE(hwndBar);
  EXPECT_EQ(hwndBar, SHFindMenuBar(main_));
  HMENU hAction = GetPopupMenu(hwndBar, IDM_ACTION);
  HMENU hFile = GetPopupMenu(hwndBar, IDM_FILE);
  ASSERT_TRUE(hAction);
  ASSERT_TRUE(hFile);
  // The counts from before serve as the indexes of the first items added below.
  int cAction = GetMenuItemCount(hAction);
  int cFile = GetMenuItemCount(hFile);

  EXPECT_TRUE(AddPopupCommand(hwndBar, IDM_FILE, 44090, IDS_FIND));
  EXPECT_TRUE(AddPopupSeparator(hwndBar, IDM_ACTION));
  // The nested popup is already attached when its handle comes back; commands added through the
  // handle show up under it.
  HMENU hSub = AddPopupSubmenu(hwndBar, IDM_ACTION, IDS_SORTBY);
  ASSERT_TRUE(hSub);
  EXPECT_TRUE(AddMenuCommand(hSub, 44091, IDS_SORT_NAME));
  // The calls from here on must fail and leave both popups untouched, which the counts below
  // confirm.
  EXPECT_FALSE(AddPopupCommand(hwndBar, IDM_EXIT, 44092, IDS_FIND)) << "no drop-down key";
  EXPECT_FALSE(AddPopupCommand(hwndBar, IDM_ACTION, 44093, 44299)) << "no such string";
  EXPECT_FALSE(AddPopupCommand(NULL, IDM_ACTION, 44094, IDS_FIND));
  EXPECT_FALSE(AddPopupSubmenu(hwndBar, IDM_ACTION, 44299));

  ASSERT_EQ(GetMenuItemCount(hFile), cFile + 1);
  EXPECT_EQ(GetMenuItemID(hFile, cFile), 44090u);
  std::vector<ce::res::MenuItem> action = ce::controls::ItemsOfMenu(hAction);
  // Two more than before: the separator and the Sort by popup. An item left by any refused call
  // would make it three or more.
  ASSERT_EQ(action.size(), static_cast<size_t>(cAction + 2)) << "a popup that could not be made leaves nothing";
  EXPECT_TRUE(action[cAction].separator());
  EXPECT_EQ(action[cAction + 1].text, u"Sort by");
  ASSERT_EQ(action[cAction + 1].items.size(), 1u);
  EXPECT_EQ(action[cAction + 1].items[0].text, u"Name");
  EXPECT_EQ(action[cAction + 1].items[0].id, 44091);
}

// Runs the Open dialog; `script` is called on WM_INITDIALOG (after the
// dialog's own handling) to post what the test sends it.
std::vector<INT_PTR> g_answers;
// A plain function pointer, so a script cannot capture anything and works through globals. It
// outlives a test: each test that runs the dialog sets it first, and null means no script.
void (*g_script)(HWND) = nullptr;

// Passes each message on before looking at it, so the script finds the tree already made. Answers
// are kept for WM_COMMAND alone, in order of arrival, including that of the command that ends the
// dialog.
INT_PTR RecordingOpenDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  INT_PTR answer = OpenDlgProc(hDlg, msg, wParam, lParam);
  if (msg == WM_INITDIALOG) {
    EXPECT_EQ(answer, 0);
    if (g_script) g_script(hDlg);
  } else if (msg == WM_COMMAND) {
    g_answers.push_back(answer);
  }
  return answer;
}

// Returns the value the dialog ended with. It blocks until then, so whatever ends the dialog must
// be queued beforehand or posted by the script.
INT_PTR RunOpenDialog(HWND owner) {
  HRSRC hrsrc = FindResourceW(g_hInst, MAKEINTRESOURCEW(IDD_OPEN), RT_DIALOG);
  auto pTemplate = (LPCDLGTEMPLATEW)LoadResource(g_hInst, hrsrc);
  return DialogBoxIndirectParamW(g_hInst, pTemplate, owner, RecordingOpenDlgProc, 0);
}

TEST_F(AppTest, TheOpenDialogEndsOnlyWithItsSoftKeysCommandsComparingTheLowHalf) {
  g_answers.clear();
  g_script = [](HWND hDlg) {
    EXPECT_TRUE(GetOpenDlgTree(hDlg));
    EXPECT_EQ(GetOpenDlgTree(hDlg), GetDlgItem(hDlg, IDC_TREE));
    // Posted rather than sent: the commands wait until initialization is over and then reach the
    // dialog in this order.
    PostMessageW(hDlg, WM_COMMAND, IDOK, 0);
    PostMessageW(hDlg, WM_COMMAND, IDCANCEL, 0);
    PostMessageW(hDlg, WM_COMMAND, IDM_EXIT, 0);
    PostMessageW(hDlg, WM_COMMAND, MAKEWPARAM(IDM_OK, 0x1234), 0);  // on a folder: it stays
    PostMessageW(hDlg, WM_COMMAND, MAKEWPARAM(IDM_BACK, 0x1234), 0);
  };
  // The result is the bare IDM_BACK, without the 0x1234 that was posted in the high half.
  EXPECT_EQ(RunOpenDialog(main_), IDM_BACK);
  // The first three commands are not taken. OK is taken, yet the dialog goes on, or Back's answer
  // would be missing from the end.
  EXPECT_EQ(g_answers, (std::vector<INT_PTR>{0, 0, 0, 1, 1}));
  g_script = nullptr;
}

TEST_F(AppTest, EachOpenBuildsANewBarAndItsSoftKeysEndIt) {
  g_script = nullptr;
  HWND firstBar = SHFindMenuBar(main_);
  // The keys are queued before the dialog exists, and its loop reads them. Had OK ended it, the
  // result would be IDM_OK and Back would be left over for the next run.
  ce::core::PushKey(VK_TSOFT1);  // OK on the home folder: collapses it, the dialog stays
  ce::core::PushKey(VK_TSOFT2);
  EXPECT_EQ(RunOpenDialog(main_), IDM_BACK);
  ce::core::PushKey(VK_TSOFT2);
  EXPECT_EQ(RunOpenDialog(main_), IDM_BACK);
  EXPECT_EQ(SHFindMenuBar(main_), firstBar) << "the main window keeps its own bar";
  // A modal dialog disables its owner while it runs and has to enable it again at the end.
  EXPECT_TRUE(IsWindowEnabled(main_));
}

TEST_F(AppTest, TheFirstStartKeepsTheNameAndFindsNoOtherInstance) {
  // Starts as TRUE so that the FALSE checked below must have been written by the call.
  BOOL fFound = TRUE;
  EXPECT_EQ(ActivatePreviousInstance(TEXT("VandreliskGuardTest"), TEXT("Vandrelisk 1.0"), &fFound), S_OK);
  EXPECT_FALSE(fFound);
  // For a name in use, CreateMutexW still returns a handle and reports the fact only through the
  // last error, which must be read before another call changes it.
  HANDLE again = CreateMutexW(NULL, FALSE, TEXT("VandreliskGuardTest"));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS) << "the guard's handle stays open";
  CloseHandle(again);
}

// The tree's order: folders, then ZIP-kind files, each group by name
// without regard to case; hidden entries and other files left out.
TEST_F(AppTest, AFolderIsReadIntoFoldersThenZipFilesEachInCaseInsensitiveOrder) {
  const std::filesystem::path folder = std::filesystem::path(Home()) / "order";
  std::filesystem::remove_all(folder);
  // gamma.zip is a folder here: it must be listed among the folders despite its extension.
  for (const char* sub : {"beta", "Alpha", "gamma.zip", ".config"})
    std::filesystem::create_directories(folder / sub);
  // Each file holds a single x, so the choice can rest on names alone. Of split archives only the
  // first part counts: y.zip.001 is listed, y.zip.002 and y.zip.0010 are not, nor is y.7z.001.
  for (const char* file :
       {"b.zip", "A.ZIP", "c.Jar", "d.epub", "e.docx", "f.xlsx", "g.pptx", "h.odt", "i.ods", "j.odp", "k.whl",
        "l.cbz", "m.xpi", "n.apk", "notes.txt", "zip", ".hid.zip", "x.zip.bak", "o.war", "p.EAR", "q.aar",
        "r.egg", "s.nupkg", "t.ipa", "u.vsix", "v.kmz", "w.3mf", "x.nupkg.txt", "y.zip.001", "y.zip.002",
        "Y2.JAR.001", "y.z01", "y.7z.001", "y.001", "y.zip.0010", "y.docx.001.txt"})
    std::ofstream(folder / file) << "x";
  HWND tree = CreateWindowExW(0, WC_TREEVIEWW, NULL, WS_CHILD | TVS_HASBUTTONS, 0, 0, 176, 180, main_, NULL,
                              g_hInst, NULL);
  ASSERT_TRUE(tree);
  WCHAR path[MAX_PATH];
  mbstowcs(path, folder.c_str(), MAX_PATH);
  HTREEITEM top = AddFileTreeItem(tree, TVI_ROOT, path, FTI_FOLDER);
  ASSERT_TRUE(top);
  HTREEITEM named = NULL;
  ASSERT_EQ(ReadFileTreeFolder(tree, top, FT_ARCHIVES, TEXT("c.Jar"), &named), 0);
  std::vector<std::string> texts;
  HTREEITEM found = NULL;
  for (auto h = (HTREEITEM)SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, (LPARAM)top); h;
       h = (HTREEITEM)SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, (LPARAM)h)) {
    WCHAR text[MAX_PATH];
    char narrow[MAX_PATH];
    TVITEMW tvi{};
    tvi.mask = TVIF_TEXT | TVIF_HANDLE;
    tvi.hItem = h;
    tvi.pszText = text;
    tvi.cchTextMax = MAX_PATH;
    SendMessageW(tree, TVM_GETITEMW, 0, (LPARAM)&tvi);
    wcstombs(narrow, text, MAX_PATH);
    texts.push_back(narrow);
    if (texts.back() == "c.Jar") found = h;
  }
  // Three folders, then 25 files. Comparing with case would put Y2.JAR.001 ahead of b.zip; without
  // case it follows y.zip.001, as a dot sorts before a digit.
  EXPECT_EQ(texts, (std::vector<std::string>{"Alpha", "beta", "gamma.zip", "A.ZIP", "b.zip", "c.Jar",
                                             "d.epub", "e.docx", "f.xlsx", "g.pptx", "h.odt", "i.ods",
                                             "j.odp", "k.whl", "l.cbz", "m.xpi", "n.apk", "o.war",
                                             "p.EAR", "q.aar", "r.egg", "s.nupkg", "t.ipa", "u.vsix",
                                             "v.kmz", "w.3mf", "y.zip.001", "Y2.JAR.001"}));
  // The item handed back for the requested name is the very handle met on the walk.
  EXPECT_EQ(named, found);
  EXPECT_TRUE(GetFileTreeFlags(tree, top) & FTI_READ);

  // Folders only, and read once: a second read adds nothing.
  HTREEITEM folders = AddFileTreeItem(tree, TVI_ROOT, path, FTI_FOLDER);
  ASSERT_EQ(ReadFileTreeFolder(tree, folders, FT_FOLDERS, NULL, NULL), 0);
  ASSERT_EQ(ReadFileTreeFolder(tree, folders, FT_FOLDERS, NULL, NULL), 0);
  int count = 0;
  for (auto h = (HTREEITEM)SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, (LPARAM)folders); h;
       h = (HTREEITEM)SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, (LPARAM)h))
    ++count;
  // Alpha, beta and gamma.zip; a second read that added them again would make six.
  EXPECT_EQ(count, 3);

  // A path that does not fit is refused whole, never cut.
  HTREEITEM child = (HTREEITEM)SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, (LPARAM)top);
  WCHAR small[8];
  EXPECT_EQ(GetFileTreePath(tree, child, small, 8), -1);
  WCHAR whole[MAX_PATH];
  ASSERT_EQ(GetFileTreePath(tree, child, whole, MAX_PATH), 0);
  char narrow[MAX_PATH];
  wcstombs(narrow, whole, MAX_PATH);
  EXPECT_EQ(std::string(narrow), (folder / "Alpha").string());
  std::filesystem::remove_all(folder);
}

}  // namespace

namespace {

// The destination offered for an archive: beside it without the
// extension, under HOME when its folder cannot be written, never cut.
TEST(OfferDestinationTest, BesideTheArchiveOrUnderHome) {
  std::string dir = ::testing::TempDir() + "vandrelisk-offer-" + std::to_string(getpid());
  std::filesystem::create_directories(dir + "/home");
  // Copied into a string, because the pointer from getenv may no longer be valid once setenv has
  // changed the variable.
  std::string home = getenv("HOME") ? getenv("HOME") : "";
  setenv("HOME", (dir + "/home").c_str(), 1);
  struct Case {
    std::string archive;
    std::string offered;
    int result;  // 1: under HOME
  };
  // Only the last extension goes, so a.b.zip gives a.b. Where there is none to take off, as in
  // archive or .zip with its leading dot, -files is added to keep the folder's name apart from the
  // archive's.
  const Case cases[] = {
      {dir + "/photos.zip", dir + "/photos", 0},
      {dir + "/a.b.zip", dir + "/a.b", 0},
      {dir + "/archive", dir + "/archive-files", 0},  // never the archive's own name
      {dir + "/.zip", dir + "/.zip-files", 0},
      {dir + "/missing/x.zip", dir + "/home/x", 1},  // a folder that cannot be written
      // Archives opened inside photos.zip: beside the outermost one.
      {dir + "/photos.zip/inner.zip", dir + "/inner", 0},
      {dir + "/photos.zip/m.zip/deep.zip", dir + "/deep", 0},
  };
  // The one archive that exists on disk; in the nested cases it is a file in the middle of the
  // path, and the offer lands in the folder that holds it.
  std::ofstream(dir + "/photos.zip") << "PK";
  char dest[MAX_PATH];
  for (const Case& c : cases) {
    ASSERT_EQ(OfferDestination(c.archive.c_str(), dest, MAX_PATH), c.result) << c.archive;
    EXPECT_EQ(std::string(dest), c.offered) << c.archive;
  }
  // 257 units, fits; with "-files" it would not.
  std::string tooLong = dir + "/" + std::string(MAX_PATH - dir.size() - 4, 'n');
  // The name has no extension, so -files would make 257 + 6 = 263 units, more than MAX_PATH holds,
  // and the answer is -1 instead of a cut path.
  EXPECT_EQ(OfferDestination(tooLong.c_str(), dest, MAX_PATH), -1);
  setenv("HOME", home.c_str(), 1);
  std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

// Counts in words: a comma between each group of three digits, and a
// buffer too small cut, never overrun.
TEST(FormatCountTest, ThousandsApart) {
  // The last case is the largest 64-bit value: 20 digits and 6 commas, so COUNT_TEXT must leave
  // room for 26 units and the terminating 0.
  const struct {
    unsigned long long n;
    const char16_t* text;
  } cases[] = {
      {0, u"0"},
      {7, u"7"},
      {999, u"999"},
      {1000, u"1,000"},
      {65536, u"65,536"},
      {4560000, u"4,560,000"},
      {18446744073709551615ull, u"18,446,744,073,709,551,615"},
  };
  WCHAR text[COUNT_TEXT];
  for (const auto& c : cases) EXPECT_EQ(std::u16string(FormatCount(c.n, text, COUNT_TEXT)), c.text) << c.n;
  // Five units, of which the call is told of four; the fifth is a guard that shows a write past
  // the end.
  WCHAR small[5] = {u'#', u'#', u'#', u'#', u'#'};
  // Four units hold three characters and the terminating 0, so 4,560,000 is cut to its first
  // three.
  EXPECT_EQ(std::u16string(FormatCount(4560000, small, 4)), u"4,5");
  EXPECT_EQ(small[4], u'#');
}

}  // namespace

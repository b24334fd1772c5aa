// The Open dialog on a folder of 100,000 ZIP files (made once per run):
// BM_FindFiles is the platform's FindFirstFileW / FindNextFileW walk alone;
// BM_OpenDialogFirstScreen is the dialog's work up to its first screen (the
// tree filled from the folder, the listed archive selected in the middle,
// the screen drawn); BM_OpenDialogRoundTrip is the whole File, Open... and
// Back through the real dialog, its teardown included.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/vandrelisk.h"
#include "platform/core/input.h"
#include "platform/core/reset.h"
#include "platform/core/screen.h"
#include "platform/res/module.h"
#include "res/embedded.h"

namespace {

constexpr int kFiles = 100000;

// The folder, made on first use and removed at exit.
struct Folder {
  std::filesystem::path path;
  std::vector<WCHAR> archive;  // the listed archive's path, in the middle
  bool ok = false;
  Folder() {
    const char* tmp = getenv("TMPDIR");
    path = std::filesystem::path(tmp && *tmp ? tmp : "/tmp") /
           ("vandrelisk-open-bench-" + std::to_string(getpid()));
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    char name[32];
    for (int i = 0; i < kFiles; ++i) {
      std::snprintf(name, sizeof name, "/file%06d.zip", i);
      int fd = ::open((path.string() + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
      if (fd < 0) return;
      ::close(fd);
    }
    const std::string listed = path.string() + "/file050000.zip";
    archive.resize(listed.size() + 1);
    mbstowcs(archive.data(), listed.c_str(), archive.size());
    ok = true;
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

Folder& TheFolder() {
  static Folder folder;
  return folder;
}

HWND MakeMainWindow() {
  ce::core::ResetPlatform();
  static std::optional<HINSTANCE> instance = ce::res::LoadModule(EmbeddedResources());
  if (!instance) return nullptr;
  g_hInst = *instance;
  WNDCLASSW wc{};
  wc.lpfnWndProc = MainWndProc;
  wc.hInstance = g_hInst;
  wc.lpszClassName = TEXT("Vandrelisk");
  RegisterClassW(&wc);
  return CreateWindowExW(0, TEXT("Vandrelisk"), TEXT("Vandrelisk 1.0"), WS_CLIPCHILDREN, CW_USEDEFAULT,
                         CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, NULL, NULL, g_hInst, NULL);
}

LRESULT NotifyingHostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NOTIFY) {
    const auto* nm = reinterpret_cast<const NMTREEVIEWW*>(lParam);
    if (nm->hdr.code == TVN_ITEMEXPANDINGW && nm->action == TVE_EXPAND)
      ReadFileTreeFolder(nm->hdr.hwndFrom, nm->itemNew.hItem, FT_ARCHIVES, NULL, NULL);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// The platform's walk of the folder alone, for the share the tree adds.
void BM_FindFiles(benchmark::State& state) {
  Folder& folder = TheFolder();
  if (!folder.ok) return state.SkipWithError("cannot make the folder");
  std::vector<WCHAR> pattern(folder.path.string().size() + 3);
  mbstowcs(pattern.data(), (folder.path.string() + "/*").c_str(), pattern.size());
  int found = 0;
  for (auto _ : state) {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(pattern.data(), &fd);
    found = 0;
    if (h == INVALID_HANDLE_VALUE) return state.SkipWithError("FindFirstFileW failed");
    do ++found;
    while (FindNextFileW(h, &fd));
    FindClose(h);
  }
  if (found != kFiles) return state.SkipWithError("the walk did not find every file");
}

void BM_OpenDialogFirstScreen(benchmark::State& state) {
  Folder& folder = TheFolder();
  if (!folder.ok) return state.SkipWithError("cannot make the folder");
  ce::core::ResetPlatform();
  WNDCLASSW wc{};
  wc.lpfnWndProc = NotifyingHostProc;
  wc.lpszClassName = u"BenchHost";
  RegisterClassW(&wc);
  HWND host = CreateWindowExW(0, u"BenchHost", u"Vandrelisk 1.0", 0, 0, 0, 176, 200, nullptr, nullptr,
                              nullptr, nullptr);
  ShowWindow(host, SW_SHOW);
  LRESULT count = 0;
  for (auto _ : state) {
    // The tree as the dialog template makes it.
    HWND tree = CreateWindowExW(0, WC_TREEVIEWW, NULL, WS_CHILD | WS_VISIBLE | WS_BORDER | 0x23, 0, 0, 176,
                                180, host, (HMENU)IDC_TREE, nullptr, nullptr);
    if (FillFileTree(tree, folder.archive.data(), FT_ARCHIVES) != 0) return state.SkipWithError("no tree");
    ce::core::RenderScreen();
    state.PauseTiming();
    count = SendMessageW(tree, TVM_GETCOUNT, 0, 0);
    DestroyWindow(tree);
    state.ResumeTiming();
  }
  if (count < kFiles) return state.SkipWithError("the tree does not hold every file");
  state.counters["items"] = static_cast<double>(count);
  ce::core::ResetPlatform();
}

void BM_OpenDialogRoundTrip(benchmark::State& state) {
  Folder& folder = TheFolder();
  if (!folder.ok) return state.SkipWithError("cannot make the folder");
  HWND main = MakeMainWindow();
  if (!main) return state.SkipWithError("no main window");
  g_pszCmdLine = folder.archive.data();
  for (auto _ : state) {
    ce::core::PushKey(VK_TSOFT2);  // Back, taken once the first screen is drawn
    SendMessageW(main, WM_COMMAND, IDM_OPEN, 0);
  }
  g_pszCmdLine = nullptr;
  ce::core::ResetPlatform();
}

BENCHMARK(BM_FindFiles)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_OpenDialogFirstScreen)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_OpenDialogRoundTrip)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();

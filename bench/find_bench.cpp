// Find... and Sort by on a list of 1,000,000 and 10,000,000 rows, as the
// program does them: the real main window and its entry list holding rows
// like a source tree's (names, sizes, folders, each row's size and time
// keys), a row in the middle selected; each case measures the time from
// the request to the screen drawn with its result. BM_FindTyped is a text
// typed from nothing (every row looked at), BM_FindNarrowed one more
// character (only the rows found looked at); the BM_SortBy cases sort from
// the archive's order.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "app/list.h"
#include "app/listing.h"
#include "app/vandrelisk.h"
#include "platform/core/reset.h"
#include "platform/core/screen.h"
#include "platform/res/module.h"
#include "res/embedded.h"

namespace {

// The main window with `rows` rows in its list; made once per size.
void Prepare(int rows) {
  static int prepared = -1;
  if (prepared == rows) return;
  static const std::string home = "/tmp/vandrelisk-find-bench-" + std::to_string(getpid());
  setenv("CE_HOME", home.c_str(), 1);
  static bool loaded = false;
  if (!loaded) {
    auto instance = ce::res::LoadModule(EmbeddedResources());
    if (!instance) std::abort();
    g_hInst = *instance;
    loaded = true;
  }
  ce::core::ResetPlatform();
  WNDCLASSW wc{};
  wc.lpfnWndProc = MainWndProc;
  wc.hInstance = g_hInst;
  wc.lpszClassName = TEXT("Vandrelisk");
  RegisterClassW(&wc);
  HWND main = CreateWindowExW(0, TEXT("Vandrelisk"), TEXT("Vandrelisk 1.0"), WS_CLIPCHILDREN, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, NULL, NULL, g_hInst, NULL);
  if (!main) std::abort();
  ShowWindow(main, SW_SHOW);
  SetFocus(g_hwndList);
  SendMessageW(g_hwndList, LVM_SETITEMCOUNT, static_cast<WPARAM>(rows), 0);
  WCHAR name[40], size[16], path[40];
  for (int i = 0; i < rows; ++i) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "file%07d.txt", (i * 7919) % rows);
    for (int k = 0; k < 40; ++k) name[k] = static_cast<WCHAR>(buf[k]);
    std::snprintf(buf, sizeof buf, "%d", (i * 7919) % 5000);
    for (int k = 0; k < 16; ++k) size[k] = static_cast<WCHAR>(buf[k]);
    std::snprintf(buf, sizeof buf, "src/mod%03d/sub%02d", i / 2000 % 1000, i / 20 % 100);
    for (int k = 0; k < 40; ++k) path[k] = static_cast<WCHAR>(buf[k]);
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = i;
    item.pszText = name;
    item.lParam = i;
    int at = static_cast<int>(SendMessageW(g_hwndList, LVM_INSERTITEMW, 0, (LPARAM)&item));
    item.mask = LVIF_TEXT;
    item.iSubItem = 1;
    item.pszText = size;
    SendMessageW(g_hwndList, LVM_SETITEMW, 0, (LPARAM)&item);
    item.iSubItem = 2;
    item.pszText = path;
    SendMessageW(g_hwndList, LVM_SETITEMW, 0, (LPARAM)&item);
    DWORD keys[LVKEYS] = {static_cast<DWORD>((i * 7919u) % 5000u * 1024u + i % 1024u),
                          static_cast<DWORD>(1000000000u + (i * 2654435761u) % 500000000u)};
    SendMessageW(g_hwndList, LVM_SETITEMKEYS, static_cast<WPARAM>(at), (LPARAM)keys);
  }
  SendMessageW(g_hwndList, LVM_SETCOLUMNWIDTH, 0, MAKELPARAM(LVSCW_AUTOSIZE, 0));
  SendMessageW(g_hwndList, LVM_SETCOLUMNWIDTH, 1, MAKELPARAM(LVSCW_AUTOSIZE, 0));
  LVITEMW state{};
  state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  state.state = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(g_hwndList, LVM_SETITEMSTATE, rows / 2, (LPARAM)&state);
  SendMessageW(g_hwndList, LVM_ENSUREVISIBLE, rows / 2, FALSE);
  ce::core::RenderScreen();
  prepared = rows;
}

// The list filtered by `text`, as Find... does it, and the screen drawn.
void FilterAndDraw(const WCHAR* text) {
  SendMessageW(g_hwndList, LVM_FILTERVIEWW, (1 << 0) | (1 << 2), (LPARAM)text);
  ShowFoundCount();
  ce::core::RenderScreen();
}

// A text that matches a row in a thousand (in the folder names) typed
// with every row shown.
void BM_FindTyped(benchmark::State& state) {
  Prepare(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    FilterAndDraw(TEXT("mod42"));
    state.PauseTiming();
    FilterAndDraw(TEXT(""));
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FindTyped)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond)->UseRealTime();

// One more character, so that only the rows found are looked at again.
void BM_FindNarrowed(benchmark::State& state) {
  Prepare(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    FilterAndDraw(TEXT("mod4"));
    state.ResumeTiming();
    FilterAndDraw(TEXT("mod42"));
  }
  FilterAndDraw(TEXT(""));
}
BENCHMARK(BM_FindNarrowed)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Sort by, from the archive's order, to the sorted screen.
void BM_SortBy(benchmark::State& state) {
  static const WPARAM kBy[] = {IDM_SORT_NAME, IDM_SORT_SIZE, IDM_SORT_PATH, IDM_SORT_DATE};
  Prepare(static_cast<int>(state.range(0)));
  const WPARAM by = kBy[state.range(1)];
  for (auto _ : state) {
    SendMessageW(GetParent(g_hwndList), WM_COMMAND, by, 0);
    ce::core::RenderScreen();
    state.PauseTiming();
    SendMessageW(GetParent(g_hwndList), WM_COMMAND, IDM_SORT_ARCHIVE, 0);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SortBy)
    ->ArgsProduct({{1000000, 10000000}, {0, 1, 2, 3}})
    ->ArgNames({"rows", "name_size_path_date"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

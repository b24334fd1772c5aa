// Drawing the whole screen, cells and pixels, as the program shows it: the
// real main window with its soft-key bar, icon and entry list, the list
// holding 100 or 1,000,000 rows (names, sizes and folders like a source
// tree's), a row in the middle selected. Only the visible rows are drawn,
// so both sizes should cost the same. BM_AutosizeColumns measures fitting
// the Name and Size columns to their widest text in the real font.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "app/vandrelisk.h"
#include "platform/core/reset.h"
#include "platform/core/screen.h"
#include "platform/core/window.h"
#include "platform/res/module.h"
#include "res/embedded.h"

namespace {

// The main window with `rows` rows in its list; made once per size.
void Prepare(int rows) {
  static int prepared = -1;
  if (prepared == rows) return;
  static const std::string home = "/tmp/vandrelisk-screen-bench-" + std::to_string(getpid());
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
  WCHAR name[40], size[16], path[40];
  for (int i = 0; i < rows; ++i) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "file%06d.txt", i);
    for (int k = 0; k < 40; ++k) name[k] = static_cast<WCHAR>(buf[k]);
    std::snprintf(buf, sizeof buf, "%d", (i * 7919) % 5000);
    for (int k = 0; k < 16; ++k) size[k] = static_cast<WCHAR>(buf[k]);
    std::snprintf(buf, sizeof buf, "src/mod%03d/sub%02d", i / 2000 % 1000, i / 20 % 100);
    for (int k = 0; k < 40; ++k) path[k] = static_cast<WCHAR>(buf[k]);
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = i;
    item.pszText = name;
    int at = static_cast<int>(SendMessageW(g_hwndList, LVM_INSERTITEMW, 0, (LPARAM)&item));
    item.iSubItem = 1;
    item.pszText = size;
    SendMessageW(g_hwndList, LVM_SETITEMTEXTW, at, (LPARAM)&item);
    item.iSubItem = 2;
    item.pszText = path;
    SendMessageW(g_hwndList, LVM_SETITEMTEXTW, at, (LPARAM)&item);
  }
  SendMessageW(g_hwndList, LVM_SETCOLUMNWIDTH, 0, MAKELPARAM(LVSCW_AUTOSIZE, 0));
  SendMessageW(g_hwndList, LVM_SETCOLUMNWIDTH, 1, MAKELPARAM(LVSCW_AUTOSIZE, 0));
  LVITEMW state{};
  state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  state.state = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(g_hwndList, LVM_SETITEMSTATE, rows / 2, (LPARAM)&state);
  SendMessageW(g_hwndList, LVM_ENSUREVISIBLE, rows / 2, FALSE);
  ce::core::RenderScreen();  // the glyphs are cached from here on
  prepared = rows;
}

void BM_DrawScreen(benchmark::State& state) {
  Prepare(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    ce::core::Invalidate(nullptr);
    ce::core::RenderScreen();
    benchmark::DoNotOptimize(ce::core::LastPixels().row(0));
  }
}
BENCHMARK(BM_DrawScreen)->Arg(100)->Arg(1000000)->Unit(benchmark::kMicrosecond);

void BM_AutosizeColumns(benchmark::State& state) {
  Prepare(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    SendMessageW(g_hwndList, LVM_SETCOLUMNWIDTH, 0, MAKELPARAM(LVSCW_AUTOSIZE, 0));
    SendMessageW(g_hwndList, LVM_SETCOLUMNWIDTH, 1, MAKELPARAM(LVSCW_AUTOSIZE, 0));
  }
}
BENCHMARK(BM_AutosizeColumns)->Arg(100)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// The archive listing on any bytes: ListArchive, unchanged, lists an
// in-memory file (a memfd, reached by its /proc path) through the
// platform's read layer and minizip into a real list view. A message box
// it shows is answered by a queued key.
#include <sys/mman.h>
#include <unistd.h>

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/listing.h"
#include "fuzz/fuzz_home.h"
#include "platform/controls/listview.h"
#include "platform/core/input.h"
#include "tests/archive/entry_list.h"

LPWSTR g_pszCmdLine;
HWND g_hwndList;

namespace {

int g_file = -1;
WCHAR g_path[64];

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::setlocale(LC_ALL, "C.UTF-8");
  vl::fuzzing::UseTemporaryHome();
  vl::fuzzing::StartFonts();
  g_file = memfd_create("archive.zip", MFD_CLOEXEC);
  if (g_file < 0) std::abort();
  const std::string path = "/proc/self/fd/" + std::to_string(g_file);
  mbstowcs(g_path, path.c_str(), 64);

  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"Host";
  RegisterClassW(&wc);
  HWND host =
      CreateWindowExW(0, u"Host", u"Vandrelisk 1.0", 0, 0, 0, 176, 200, nullptr, nullptr, nullptr, nullptr);
  ShowWindow(host, SW_SHOW);
  g_hwndList = vl::testing::MakeEntryList(host, WC_LISTVIEWW);
  if (!g_hwndList) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  if (ftruncate(g_file, 0) != 0) std::abort();
  if (size > 0 && pwrite(g_file, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  g_pszCmdLine = g_path;
  // ListArchive shows at most one box; a spare key or two costs nothing.
  ce::core::ClearKeys();
  for (int i = 0; i < 3; ++i) ce::core::PushKey(VK_TACTION);
  ListArchive(g_pszCmdLine);
  ce::core::ClearKeys();
  return 0;
}

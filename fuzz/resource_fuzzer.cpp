// The resource reader on any bytes, taken as a compiled .res file: the
// file's parser, then every resource through the loaders and what uses
// them: string tables (LoadStringW into a roomy and a tiny buffer), menus
// (each popup shown and walked), soft-key bars (SHCreateMenuBar, its popups
// opened and drawn), dialog templates (a modal dialog made, drawn and
// ended) and icons (LoadImageW at both sizes, drawn as a window's icon).
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "fuzz/fuzz_home.h"
#include "platform/ce.h"
#include "platform/controls/popupmenu.h"
#include "platform/core/input.h"
#include "platform/core/reset.h"
#include "platform/core/screen.h"
#include "platform/res/dialog.h"
#include "platform/res/icon.h"
#include "platform/res/menu.h"
#include "platform/res/menubar.h"
#include "platform/res/module.h"
#include "platform/res/strings.h"

namespace {

using namespace ce::res;

// Handles the messages posted so far. Without a display, waiting for a key
// that is not queued would end the process, so nothing here waits.
void Drain() {
  MSG msg;
  for (int i = 0; i < 1000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// Presses a soft key; a popup it opens runs its own loop on the keys queued
// behind: one move, then Back enough times to close any depth of popups.
void PressSoftKey(UINT vk) {
  ce::core::ClearKeys();
  ce::core::PushKey(VK_DOWN);
  for (size_t i = 0; i <= kMaxMenuDepth + 1; ++i) ce::core::PushKey(VK_TBACK);
  ce::core::RouteKey(vk);
  Drain();
  ce::core::ClearKeys();
  ce::core::RenderScreen();
}

INT_PTR EndAtOnce(HWND dialog, UINT msg, WPARAM, LPARAM) {
  if (msg != WM_INITDIALOG) return FALSE;
  ce::core::RenderScreen();
  EndDialog(dialog, 1);
  return TRUE;
}

HWND MakeHost() {
  HWND host = CreateWindowExW(0, u"Host", u"Host", 0, 0, 0, 176, 200, nullptr, nullptr, nullptr, nullptr);
  ShowWindow(host, SW_SHOW);
  SetForegroundWindow(host);
  return host;
}

void UseResource(HINSTANCE instance, const Resource& r) {
  if (!r.type.isOrdinal() || !r.name.isOrdinal()) return;
  const WORD id = r.name.ordinal();
  switch (r.type.ordinal()) {
    case kTypeString:
      for (UINT slot = 0; slot < 16 && id > 0; ++slot) {
        WCHAR roomy[300], tiny[2];
        LoadStringW(instance, (id - 1u) * 16u + slot, roomy, 300);
        LoadStringW(instance, (id - 1u) * 16u + slot, tiny, 2);
      }
      break;
    case kTypeMenu:
      if (std::optional<std::vector<MenuItem>> menu = LoadMenuTemplate(instance, id)) {
        HWND host = MakeHost();
        // Each popup shown, walked into its nested popups and closed.
        for (const MenuItem& item : *menu) {
          if (!item.popup()) continue;
          ce::core::ClearKeys();
          for (UINT vk : {VK_DOWN, VK_RIGHT, VK_DOWN, VK_RIGHT, VK_UP, VK_LEFT}) ce::core::PushKey(vk);
          for (int i = 0; i < 4; ++i) ce::core::PushKey(VK_THOME);
          ce::controls::TrackSoftKeyPopup(item.items, host, VK_TSOFT1);
          ce::core::ClearKeys();
        }
        DestroyWindow(host);
      }
      break;
    case kTypeRcData: {
      HWND host = MakeHost();
      SHMENUBARINFO info{};
      info.cbSize = sizeof info;
      info.hwndParent = host;
      info.nToolBarId = id;
      info.hInstRes = instance;
      if (SHCreateMenuBar(&info)) {
        ce::core::RenderScreen();
        PressSoftKey(VK_TSOFT1);
        PressSoftKey(VK_TSOFT2);
      }
      DestroyWindow(host);
      break;
    }
    case kTypeDialog: {
      HRSRC found = FindResourceW(instance, MAKEINTRESOURCEW(id), RT_DIALOG);
      const void* bytes = found ? LoadResource(instance, found) : nullptr;
      if (!bytes) break;
      HWND host = MakeHost();
      DialogBoxIndirectParamW(instance, static_cast<LPCDLGTEMPLATEW>(bytes), host, EndAtOnce, 0);
      DestroyWindow(host);
      break;
    }
    case kTypeGroupIcon:
      for (int size : {16, 32, 0}) {
        HANDLE icon = LoadImageW(instance, MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, 0);
        if (!icon) continue;
        // Drawn where the screen shows a window's icon.
        HWND host = MakeHost();
        SendMessageW(host, WM_SETICON, size == 16 ? ICON_SMALL : ICON_BIG, (LPARAM)icon);
        ce::core::RenderScreen();
        DestroyWindow(host);
      }
      break;
    default:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::setlocale(LC_ALL, "C.UTF-8");
  vl::fuzzing::UseTemporaryHome();
  vl::fuzzing::StartFonts();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  ce::core::ResetPlatform();
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"Host";
  RegisterClassW(&wc);
  const std::vector<std::byte> file(reinterpret_cast<const std::byte*>(data),
                                    reinterpret_cast<const std::byte*>(data) + size);
  std::optional<HINSTANCE> instance = LoadModule(file);
  if (!instance) return 0;
  if (const Module* module = ModuleFor(*instance)) {
    for (const Resource& r : module->resources()) {
      // The parsers on their own as well, whatever the resource's type.
      ParseMenu(r.data);
      ParseMenuBar(r.data);
      ParseDialog(r.data);
      ParseIconGroup(r.data);
      ParseIconImage(r.data);
      for (unsigned slot = 0; slot < 16; ++slot) StringFromBlock(r.data, slot);
      UseResource(*instance, r);
      Drain();
    }
  }
  UnloadModule(*instance);
  ce::core::ClearKeys();
  return 0;
}

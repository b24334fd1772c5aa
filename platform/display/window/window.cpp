// The SDL2 window. SDL has no way to wait on other descriptors, so wait()
// alternates between SDL's event queue and a short poll of the wake
// descriptors (10 ms at most), which keeps requests from other processes
// prompt without spinning.
#include "platform/display/window/window.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/core/input.h"
#include "platform/core/winuser.h"
#include "platform/display/poll.h"
#include "platform/display/window/sdl_api.h"
#include "platform/text/convert.h"

namespace ce::display {

namespace {

// The loaded library's functions; only reached once Open loaded them.
const SdlApi& Sdl2() {
  return *LoadSdl(nullptr);
}

}  // namespace

struct WindowDisplay::Sdl {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int width = 0;
  int height = 0;

  ~Sdl() {
    if (texture) Sdl2().SDL_DestroyTexture(texture);
    if (renderer) Sdl2().SDL_DestroyRenderer(renderer);
    if (window) Sdl2().SDL_DestroyWindow(window);
    Sdl2().SDL_StopTextInput();
    Sdl2().SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // With nothing of SDL left in use, its helpers (D-Bus) go too.
    if (Sdl2().SDL_WasInit(SDL_INIT_EVERYTHING) == 0) Sdl2().SDL_Quit();
  }
};

UINT DecodeWindowKey(bool typed, std::uint32_t key) {
  if (typed) return core::KeyForTypedChar(key);
  switch (key) {
    case SDLK_F1:
      return VK_TSOFT1;
    case SDLK_F2:
      return VK_TSOFT2;
    case SDLK_UP:
      return VK_TUP;
    case SDLK_DOWN:
      return VK_TDOWN;
    case SDLK_LEFT:
      return VK_TLEFT;
    case SDLK_RIGHT:
      return VK_TRIGHT;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return VK_TACTION;
    case SDLK_ESCAPE:
    case SDLK_BACKSPACE:
      return VK_TBACK;
    case SDLK_HOME:
      return VK_THOME;
    case SDLK_INSERT:  // stands for the device's Talk key
      return VK_TTALK;
    case SDLK_PAGEUP:
      return VK_PRIOR;
    case SDLK_PAGEDOWN:
      return VK_NEXT;
    case SDLK_END:
      return VK_END;
    default:
      return 0;
  }
}

int ConfiguredScale() {
  const char* env = std::getenv("CE_SCALE");
  if (!env || !*env) return 3;
  char* end = nullptr;
  long scale = std::strtol(env, &end, 10);
  return (*end == 0 && scale >= 1 && scale <= 16) ? static_cast<int>(scale) : 3;
}

std::unique_ptr<WindowDisplay> WindowDisplay::Open(ScreenSize size, int scale, std::string* error) {
  if (!LoadSdl(error)) return nullptr;
  // The window's own framebuffer, never one through a graphics driver:
  // the software renderer needs no more, and drivers that SDL would load
  // for it are not needed at this size.
  Sdl2().SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (Sdl2().SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    *error = Sdl2().SDL_GetError();
    if (Sdl2().SDL_WasInit(SDL_INIT_EVERYTHING) == 0) Sdl2().SDL_Quit();
    return nullptr;
  }
  // When no window system answers (a DISPLAY left over from elsewhere),
  // SDL settles on a driver that shows nothing; a window nobody sees is no
  // window, unless that driver is asked for by name (as the tests do).
  const char* driver = Sdl2().SDL_GetCurrentVideoDriver();
  const char* named = Sdl2().SDL_getenv("SDL_VIDEODRIVER");
  if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
      !(named && *named)) {
    *error = "no window system answers";
    Sdl2().SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (Sdl2().SDL_WasInit(SDL_INIT_EVERYTHING) == 0) Sdl2().SDL_Quit();
    return nullptr;
  }
  auto sdl = std::make_unique<Sdl>();
  sdl->width = size.width;
  sdl->height = size.height;
  sdl->window = Sdl2().SDL_CreateWindow(kWindowTitle, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                        size.width * scale, size.height * scale, SDL_WINDOW_SHOWN);
  // A frame is 176 x 220 pixels: SDL's own software renderer scales it in
  // no time and needs no graphics driver.
  if (sdl->window) sdl->renderer = Sdl2().SDL_CreateRenderer(sdl->window, -1, SDL_RENDERER_SOFTWARE);
  if (sdl->renderer)
    sdl->texture = Sdl2().SDL_CreateTexture(sdl->renderer, SDL_PIXELFORMAT_RGB888,
                                            SDL_TEXTUREACCESS_STREAMING, size.width, size.height);
  if (!sdl->texture) {
    *error = Sdl2().SDL_GetError();
    return nullptr;
  }
  // Whole pixels only: each device pixel becomes a square of scale pixels.
  Sdl2().SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  Sdl2().SDL_RenderSetLogicalSize(sdl->renderer, size.width, size.height);
  Sdl2().SDL_RenderSetIntegerScale(sdl->renderer, SDL_TRUE);
  Sdl2().SDL_StartTextInput();
  return std::unique_ptr<WindowDisplay>(new WindowDisplay(std::move(sdl)));
}

WindowDisplay::WindowDisplay(std::unique_ptr<Sdl> sdl) : sdl_(std::move(sdl)) {}

WindowDisplay::~WindowDisplay() {
  stop();
}

void WindowDisplay::stop() {
  sdl_.reset();
}

void WindowDisplay::presentPixels(const PixelFrame& frame) {
  last_ = frame;
  Show();
}

void WindowDisplay::Show() {
  if (!sdl_ || last_.width() != sdl_->width || last_.height() != sdl_->height) return;
  // RGB888 is 0x00RRGGBB in a 32-bit word, the frame's own layout.
  Sdl2().SDL_UpdateTexture(sdl_->texture, nullptr, last_.row(0),
                           last_.width() * static_cast<int>(sizeof(Rgb)));
  Sdl2().SDL_SetRenderDrawColor(sdl_->renderer, 0, 0, 0, 255);
  Sdl2().SDL_RenderClear(sdl_->renderer);
  Sdl2().SDL_RenderCopy(sdl_->renderer, sdl_->texture, nullptr, nullptr);
  Sdl2().SDL_RenderPresent(sdl_->renderer);
}

PixelFrame WindowDisplay::readBack() const {
  PixelFrame out;
  int w = 0, h = 0;
  if (!sdl_ || Sdl2().SDL_GetRendererOutputSize(sdl_->renderer, &w, &h) != 0 || w <= 0 || h <= 0) return out;
  out.resize(w, h);
  if (Sdl2().SDL_RenderReadPixels(sdl_->renderer, nullptr, SDL_PIXELFORMAT_RGB888, out.row(0),
                                  w * static_cast<int>(sizeof(Rgb))) != 0)
    return PixelFrame();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out.at(x, y) &= 0xFFFFFF;
  return out;
}

Event WindowDisplay::wait(int timeoutMs, std::span<const int> wakeFds) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    SDL_Event e;
    while (sdl_ && Sdl2().SDL_PollEvent(&e)) {
      switch (e.type) {
        case SDL_QUIT:
          return Event{Event::Kind::Close, 0};
        case SDL_WINDOWEVENT:
          if (e.window.event == SDL_WINDOWEVENT_CLOSE) return Event{Event::Kind::Close, 0};
          if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            Show();
          break;
        case SDL_KEYDOWN:
          if (UINT vk = DecodeWindowKey(false, static_cast<std::uint32_t>(e.key.keysym.sym)))
            return Event{Event::Kind::Key, vk};
          break;
        case SDL_MOUSEBUTTONDOWN:
          // The renderer's logical size makes these device pixels already.
          if (e.button.button == SDL_BUTTON_LEFT && e.button.which != SDL_TOUCH_MOUSEID)
            return Event{Event::Kind::Click, e.button.clicks >= 2 ? 2u : 1u, e.button.x, e.button.y};
          break;
        case SDL_MOUSEWHEEL:
          if (int notches = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y)
            return Event{Event::Kind::Wheel, static_cast<UINT>(notches)};
          break;
        case SDL_TEXTINPUT: {
          // A key of the device typed alone is that key; any other text
          // is typed characters (several at once from an input method).
          const std::u32string chars = text::DecodeUtf8(e.text.text);
          if (chars.size() == 1)
            if (UINT vk = DecodeWindowKey(true, static_cast<std::uint32_t>(chars[0])))
              return Event{Event::Kind::Key, vk};
          if (chars.size() == 1 && chars[0] >= 0x20)
            return Event{Event::Kind::Char, static_cast<UINT>(chars[0])};
          bool queued = false;
          for (char32_t c : chars) {
            if (c < 0x20) continue;
            core::PushChar(c);
            queued = true;
          }
          if (queued) return Event{Event::Kind::Wake, 0};
          break;
        }
        default:
          break;
      }
    }
    auto slice = Clock::now() + std::chrono::milliseconds(10);
    const bool last = timeoutMs >= 0 && deadline <= slice;
    PollResult r = PollInput(-1, wakeFds, last ? deadline : slice, true);
    if (r.woken) return Event{Event::Kind::Wake, 0};
    if (last && Clock::now() >= deadline) return Event{Event::Kind::Timeout, 0};
  }
}

}  // namespace ce::display

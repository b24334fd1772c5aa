// Opens SDL2 by its soname and looks up the window display's functions.
// The library stays loaded for the process once opened.
#include "platform/display/window/sdl_api.h"

#include <dlfcn.h>

namespace ce::display {

const SdlApi* LoadSdl(std::string* error) {
  static SdlApi api;
  static std::string failure;
  static const bool loaded = [] {
    void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      const char* why = dlerror();
      failure = why ? why : "libSDL2-2.0.so.0 cannot be loaded";
      return false;
    }
    bool all = true;
#define CE_SDL_LOOKUP(name)                                               \
  api.name = reinterpret_cast<decltype(api.name)>(dlsym(library, #name)); \
  if (!api.name) {                                                        \
    failure = "SDL2 has no " #name;                                       \
    all = false;                                                          \
  }
    CE_SDL_FUNCTIONS(CE_SDL_LOOKUP)
#undef CE_SDL_LOOKUP
    return all;
  }();
  if (!loaded) {
    if (error) *error = failure;
    return nullptr;
  }
  return &api;
}

}  // namespace ce::display

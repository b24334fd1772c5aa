// SDL2 as the window display calls it, loaded only when that display is
// chosen: the library is opened with dlopen on the window's first opening,
// so a program on the terminal or headless never maps it (nor the dozens
// of libraries SDL2 pulls in). SDL's headers give the types; every call of
// window.cpp goes through the table below, under SDL's own names.
#pragma once

#include <SDL2/SDL.h>

#include <string>

namespace ce::display {

#define CE_SDL_FUNCTIONS(X)                                                                                  \
  X(SDL_CreateRenderer)                                                                                      \
  X(SDL_CreateTexture)                                                                                       \
  X(SDL_CreateWindow) X(SDL_DestroyRenderer) X(SDL_DestroyTexture) X(SDL_DestroyWindow)                      \
      X(SDL_GetCurrentVideoDriver) X(SDL_GetError) X(SDL_GetRendererOutputSize) X(SDL_InitSubSystem)         \
          X(SDL_PollEvent) X(SDL_Quit) X(SDL_QuitSubSystem) X(SDL_RenderClear) X(SDL_RenderCopy)             \
              X(SDL_RenderPresent) X(SDL_RenderReadPixels) X(SDL_RenderSetIntegerScale)                      \
                  X(SDL_RenderSetLogicalSize) X(SDL_SetHint) X(SDL_SetRenderDrawColor) X(SDL_StartTextInput) \
                      X(SDL_StopTextInput) X(SDL_UpdateTexture) X(SDL_WasInit) X(SDL_getenv)

struct SdlApi {
#define CE_SDL_POINTER(name) decltype(&::name) name = nullptr;
  CE_SDL_FUNCTIONS(CE_SDL_POINTER)
#undef CE_SDL_POINTER
};

// The table, loaded on first use; null with the reason in *error when the
// library or one of its functions is not there.
const SdlApi* LoadSdl(std::string* error);

}  // namespace ce::display

// The device's files for a fuzz target: a fresh CE_HOME on a memory file
// system where there is one (every message box is a top-level window,
// written to the device's table), removed when the process ends. For the
// targets' LLVMFuzzerInitialize; it aborts when no folder can be made.
// Also the fonts' fontconfig, started before the inputs.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/pixels/font.h"

namespace vl::fuzzing {

inline void UseTemporaryHome() {
  char home[] = "/dev/shm/vl-fuzz-XXXXXX";
  if (access("/dev/shm", W_OK) != 0) std::memcpy(home, "/tmp/vl-fuzz-XXXXXX", sizeof "/tmp/vl-fuzz-XXXXXX");
  if (!mkdtemp(home)) std::abort();
  setenv("CE_HOME", home, 1);
  static std::string s_home = home;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(s_home, ignored);
  });
}

// fontconfig keeps what its first match makes for the rest of the process
// (it lets go of it at exit); made here, before the inputs, a leak check
// after each input does not take it for a leak. The character is one that
// no face at a fixed path has.
inline void StartFonts() {
  ce::display::Font::Get(ce::display::FontRequest{}).glyph(U'\U0001F600');
}

}  // namespace vl::fuzzing

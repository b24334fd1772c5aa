// The compiled resource file, linked into an executable by embedded.S (the
// vandrelisk_resources object library).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" const unsigned char vandrelisk_res_start[];
extern "C" const unsigned char vandrelisk_res_end[];

// The bytes of build/res/vandrelisk.res, for ce::res::LoadModule.
inline std::span<const std::byte> EmbeddedResources() {
  const auto size = reinterpret_cast<std::uintptr_t>(vandrelisk_res_end) -
                    reinterpret_cast<std::uintptr_t>(vandrelisk_res_start);
  return {reinterpret_cast<const std::byte*>(vandrelisk_res_start), static_cast<std::size_t>(size)};
}

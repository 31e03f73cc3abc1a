#pragma once
// Little-endian fields read straight from bytes the caller knows hold them:
// the loops over every inode of a table and every entry of a folder cannot
// afford a checked call for each field. The compiler makes each one load.

#include <cstdint>

namespace tarnwell::ext {

inline std::uint16_t Load16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

inline std::uint32_t Load32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace tarnwell::ext

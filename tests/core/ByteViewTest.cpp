#include <gtest/gtest.h>

#include <vector>

#include "core/ByteView.h"

namespace tarnwell {
namespace {

// The whole-word getters must read as the byte-by-byte ones do, at every
// offset, and yield 0 where the field runs past the end.
TEST(ByteView, FixedWidthsReadAsTheBytesSayAndZeroPastTheEnd) {
    std::vector<std::uint8_t> bytes(11);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(0xF1 - 0x13 * i);
    ByteView v(bytes);
    for (std::size_t at = 0; at <= bytes.size() + 1; ++at) {
        SCOPED_TRACE(at);
        EXPECT_EQ(v.Le16(at), v.Le(at, 2));
        EXPECT_EQ(v.Le32(at), v.Le(at, 4));
        EXPECT_EQ(v.Le64(at), v.Le(at, 8));
        EXPECT_EQ(v.Be16(at), v.Be(at, 2));
        EXPECT_EQ(v.Be32(at), v.Be(at, 4));
        EXPECT_EQ(v.Be64(at), v.Be(at, 8));
    }
    EXPECT_EQ(v.Le32(0), 0xB8CBDEF1u);
    EXPECT_EQ(v.Be16(1), 0xDECBu);
    EXPECT_EQ(v.Le64(3), 0x3346596C7F92A5B8ull);
    EXPECT_EQ(v.Le64(4), 0u) << "seven bytes left";
    EXPECT_EQ(v.Le32(8), 0u) << "three bytes left";
    EXPECT_EQ(v.Le16(~std::size_t{0}), 0u) << "an offset that would wrap";
}

}  // namespace
}  // namespace tarnwell

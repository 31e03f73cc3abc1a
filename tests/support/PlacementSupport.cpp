/*
 * Concatenates each run's bytes from the view in run order, so a placement can be compared with
 * extracted bytes.
 */
#include "support/PlacementSupport.h"

#include <gtest/gtest.h>

namespace tarnwell::test {

std::string RunBytes(const VolumeView& view, const std::vector<ByteRun>& runs) {
    std::string out;
    for (const ByteRun& r : runs) {
        EXPECT_LE(r.offset + r.length, view.Available()) << "a run past the volume";
        // Returns the bytes gathered so far, reading nothing past the volume.
        if (r.offset + r.length > view.Available()) break;
        std::string piece(r.length, '\0');
        view.ReadAt(static_cast<std::int64_t>(r.offset), piece.data(), piece.size());
        out += piece;
    }
    return out;
}

}  // namespace tarnwell::test

#pragma once
// JPEG walked to its end: marker segments, and the entropy-coded data of
// baseline (Huffman, sequential) scans decoded symbol by symbol, so that data
// which is not this picture's is told apart where it begins. A picture whose
// data stops being decodable is looked for in two pieces: its first piece ends
// at a sector boundary shortly before the failure, the second starts at a later
// sector boundary, and the join is accepted only when the rest decodes to the
// last block and the end marker.

#include <cstdint>
#include <optional>

#include "carve/FormatChecks.h"
#include "carve/VolumeCursor.h"

namespace tarnwell {

struct JpegJoinLimits {
    std::uint64_t maxGap = 16ULL << 20;   // the farthest the second piece may lie after the first
    std::uint64_t backSectors = 32;       // how far before the failure the first piece may end
    std::uint64_t maxTries = 200000;      // joins decoded per picture, at most
    std::uint64_t maxBytes = 128ULL << 20;  // and the bytes they decode together
};

// start: the SOI's position; limit: no byte at or past it is read, and the
// picture is no longer than limit - start.
std::optional<MeasuredFile> MeasureJpeg(VolumeCursor& cursor, std::uint64_t start, std::uint64_t limit,
                                        const JpegJoinLimits& join = {});

}  // namespace tarnwell

#pragma once
// Structure checks for the common formats: from a start signature, walk the
// file's own structure to its exact end. A start whose structure does not hold
// is no file of that format; one whose structure holds until the data stops
// (the end of the volume, or other data written over it) is a cut file, of
// which the part that holds is kept.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "carve/VolumeCursor.h"

namespace tarnwell {

enum class CarveFormat { None, Jpeg, Png, Gif, Bmp, Zip, Pdf, Mp3, Ole };

// A stretch of the volume, in bytes from its start.
struct CarvePiece {
    std::uint64_t start = 0;
    std::uint64_t length = 0;
    bool operator==(const CarvePiece&) const = default;
};

struct MeasuredFile {
    std::uint64_t length = 0;         // bytes of the file, all pieces together
    bool complete = true;             // false: cut short; length is the part that holds
    std::vector<CarvePiece> pieces;   // set when the file lies in more than one piece
    std::string extension;            // set when the content names a narrower type (a docx in a zip)
    std::string category;             // the category of that narrower type
};

// The check for a type, chosen by its extension and its start signature; None
// for types that are delimited by their signatures and sizes alone.
CarveFormat FormatOf(const std::string& extension, const std::vector<std::uint8_t>& start);

// The file of format f that starts at start, read no further than limit (its
// length no more than limit - start); nothing when its structure does not
// hold there.
std::optional<MeasuredFile> MeasureFile(CarveFormat f, VolumeCursor& cursor, std::uint64_t start, std::uint64_t limit);

}  // namespace tarnwell

#pragma once
// Writing carved files out: one folder per category below the output root,
// each file named after its offset in the source ("1048576.jpg").

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "carve/FormatChecks.h"

#include "device/VolumeView.h"
#include "fs/OutputWriter.h"

namespace tarnwell {

// A found file as the lists keep it: everything needed to write it again,
// whatever engine found it.
struct CarvedItem {
    std::int64_t start = 0;   // bytes from the volume start
    std::int64_t length = 0;
    std::string extension;
    std::string category;
    std::string name;         // "1048576 .jpg"
    bool partial = false;
    bool unverified = false;  // its end was not found, only assumed
    std::vector<CarvePiece> pieces;  // when not one stretch from start: the stretches, in order
    // Set when an entry of the volume claims the file: written as folder/fileName
    // below the output root, with the entry's times, instead of by category.
    std::string folder;
    std::string fileName;
    OutputTimes times;
};

class CarveOutput {
public:
    explicit CarveOutput(OutputWriter& writer) : writer_(writer) {}

    // Copies length bytes at start of the volume (or its pieces) into the
    // category's folder, named after nameOffset (or under the entry's folder
    // and name, when one claims it). Returns the path relative to
    // the output root, or empty when the file could not be written (counted
    // by the writer).
    std::string Write(const VolumeView& volume, const CarvedItem& item, std::int64_t nameOffset);

private:
    // The output folder for a "/"-separated path, made once per path.
    const OutputFolder* FolderFor(const std::string& path);

    OutputWriter& writer_;
    std::map<std::string, OutputFolder> folders_;        // by category
    std::map<std::string, OutputFolder> namedFolders_;  // by the volume's folder path
};

}  // namespace tarnwell

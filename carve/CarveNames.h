#pragma once
// Names for carved files from the volume's own entries. A carved file whose
// first byte lies where an entry's data began (a live, deleted or orphaned
// file, or one of an earlier file system found on a formatted volume) takes
// that entry's name, folder and times; the carver knows where a file ends,
// the file system knows what it was called.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "carve/CarveOutput.h"
#include "carve/Carver.h"
#include "core/JobControl.h"
#include "fs/FileSystemParser.h"
#include "partition/VolumeEntry.h"

namespace tarnwell {

struct CarveClaim {
    RowId row = kNoRow;
    std::string name;    // the entry's name
    std::string folder;  // its folder's path from the root, "/"-separated ("" for the root)
    std::string id;      // the row id, as `list --json` gives it
    std::uint64_t size = 0;
    bool deleted = false;
    OutputTimes times;
    std::string Path() const { return folder.empty() ? name : folder + "/" + name; }
};

class CarveNames {
public:
    // Indexes the files of a scanned volume by the first byte of their data.
    explicit CarveNames(FileSystemParser& parser);
    ~CarveNames();
    CarveNames(const CarveNames&) = delete;
    CarveNames& operator=(const CarveNames&) = delete;

    // Scans the volume with its file system's parser in mode (formatted: also
    // the folders of the earlier file system), quietly, then indexes it.
    // Nothing when no parser reads the volume, or the scan was stopped.
    static std::unique_ptr<CarveNames> ScanVolume(const VolumeView& view, const VolumeEntry& volume,
                                                  RecoveryMode mode, bool formatted, JobControl* control);

    // The entry whose data starts at start (bytes from the volume start) and
    // that can hold a file of length bytes: of several, the smallest that
    // fits, a live one before a deleted one. lengthKnown false (the carver
    // only assumed the end): any entry starting there, the live first.
    std::optional<CarveClaim> Claim(std::uint64_t start, std::uint64_t length, bool lengthKnown = true) const;
    // Names item (a found file of a volume volumeLength bytes long) after the
    // entry that claims it: its folder, name and times, and its size where
    // that is longer than the carver's in one piece. The claim, or nothing.
    std::optional<CarveClaim> NameItem(const FoundFile& found, std::uint64_t volumeLength, CarvedItem& item) const;
    std::size_t Indexed() const { return byStart_.size(); }
    const FileSystemParser& Parser() const { return *parser_; }

private:
    struct Entry {
        std::uint64_t start;
        RowId row;
        std::uint64_t size;
        bool deleted;
        std::uint32_t folder;  // index into folders_
    };
    std::unique_ptr<FileSystemParser> owned_;
    FileSystemParser* parser_;
    std::vector<Entry> byStart_;  // sorted by start
    std::vector<std::string> folders_;
};

}  // namespace tarnwell

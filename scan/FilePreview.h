#pragma once
// What a preview shows of one file: its first bytes, read the way recovering
// it reads them (a found file through its parser, a carved one from the
// source), so a deleted file looks as recovering it would give. Nothing is
// written anywhere.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "carve/CarveOutput.h"
#include "fs/FileSystemParser.h"

namespace tarnwell {

enum class PreviewKind {
    Empty,   // no bytes: an empty file, or nothing could be read
    Image,   // starts with a JPEG, PNG, GIF or BMP signature
    Text,    // UTF-8 without NUL and with few control characters
    Binary,  // anything else: shown as hex
};

struct PreviewLimits {
    std::size_t imageBytes = 32u << 20;  // a picture is read up to this, to be decoded whole
    std::size_t headBytes = 64u << 10;   // what tells the kind, and the text shown
    std::size_t hexBytes = 4096;         // what the hex view shows
};

struct FilePreview {
    PreviewKind kind = PreviewKind::Empty;
    std::vector<std::uint8_t> bytes;  // the file's first bytes: up to imageBytes for a picture, else headBytes
    std::uint64_t size = 0;           // the whole file's size
    bool cut = false;                 // bytes hold less than the file
    bool deleted = false;
    // Ok, Partial (some bytes read as zeros) or Failed (nothing usable).
    ExtractStatus status = ExtractStatus::Ok;
    std::string problem;  // why, in the parser's words; may be empty
};

// Reads a file of the parser's tree. A folder gives Failed.
FilePreview PreviewOf(FileSystemParser& parser, RowId row, const PreviewLimits& limits = {});
// Reads a carved file from the volume it was carved from, its pieces in order.
FilePreview PreviewOfCarved(const VolumeView& volume, const CarvedItem& item, const PreviewLimits& limits = {});

// The kind of a file by its first bytes (and by headBytes of them for text).
PreviewKind KindOf(const std::vector<std::uint8_t>& bytes, std::size_t headBytes = 64u << 10);

// "00000010  41 42 ...  |AB..|": offset, 16 bytes in hex, the printable ASCII
// column; at most maxBytes of bytes, one line each 16.
std::string HexView(const std::vector<std::uint8_t>& bytes, std::size_t maxBytes = 4096);

}  // namespace tarnwell

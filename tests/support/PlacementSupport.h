#pragma once
// Reading a parser's placement of a file back, for the placement tests: the
// bytes its runs hold on the volume against what extraction writes.

#include <cstdint>
#include <string>
#include <vector>

#include "fs/FileSystemParser.h"

namespace tarnwell::test {

// The bytes of runs read in order from view; a run past the volume fails the test.
std::string RunBytes(const VolumeView& view, const std::vector<ByteRun>& runs);

// Keeps the bytes extraction writes, holes apart.
class DataSink final : public FileSink {
public:
    bool Write(const void* data, std::size_t size) override {
        bytes.append(static_cast<const char*>(data), size);
        return true;
    }
    bool WriteHole(std::uint64_t size) override {
        holes += size;
        return true;
    }
    std::string bytes;
    std::uint64_t holes = 0;
};

}  // namespace tarnwell::test

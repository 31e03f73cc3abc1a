// The partition table scan, the sector search and the label readers over a
// disk held in memory.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "device/MemoryReader.h"
#include "partition/PartitionScanner.h"
#include "partition/VolumeLabel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarnwell;
    for (bool gpt : {false, true}) {
        MemoryReader reader(std::vector<std::uint8_t>(data, data + size));
        PartitionScanner tables;
        tables.gptFormat = gpt;
        tables.ScanPartitionTables(reader);
    }
    for (bool skip : {true, false}) {
        MemoryReader reader(std::vector<std::uint8_t>(data, data + size));
        PartitionScanner search;
        search.skipVolumeSize = skip;
        search.ScanForVolumes(reader);
    }
    // Every label reader over the same bytes, whatever they hold.
    MemoryReader reader(std::vector<std::uint8_t>(data, data + size));
    for (FsType type : {FsType::Fat12, FsType::Fat32, FsType::ExFat, FsType::Ntfs, FsType::Ext4, FsType::HfsPlus})
        ReadVolumeLabel(VolumeView(reader), type);
    return 0;
}

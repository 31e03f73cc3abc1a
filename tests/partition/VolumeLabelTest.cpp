// Volume labels read from each file system's own structures, checked against
// The Sleuth Kit's fsstat where it is installed and against the labels the
// public images' makers recorded (util-linux's blkid output).

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "device/FileReader.h"
#include "device/MemoryReader.h"
#include "partition/PartitionScanner.h"
#include "partition/VolumeLabel.h"
#include "support/TempDir.h"
#include "support/TestImages.h"

namespace tarnwell {
namespace {

// fsstat's label line ("Volume Label (Root Directory)", "Volume Label (from root
// directory)", "Volume Name"): the first of them, trailing blanks cut.
std::string FsstatLabel(const std::string& image, std::int64_t offset) {
    std::istringstream in(test::Capture("fsstat -o " + std::to_string(offset) + " '" + image + "' 2>/dev/null"));
    std::string fallback;
    for (std::string line; std::getline(in, line);) {
        const std::size_t colon = line.find(": ");
        if (colon == std::string::npos) continue;
        const std::string key = line.substr(0, colon);
        std::string value = line.substr(colon + 2);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\r')) value.pop_back();
        if (key == "Volume Label (Root Directory)" || key == "Volume Label (from root directory)" || key == "Volume Name")
            return value;
        if (key == "Volume Label (Boot Sector)") fallback = value;
    }
    return fallback;
}

TEST(VolumeLabel, OfEveryFileSystemAsFsstatReadsIt) {
    struct Case {
        const char* image;
        std::int64_t start;  // the volume's first sector
        FsType type;
        const char* label;
    };
    const Case cases[] = {
        {"sample-card", 0, FsType::Fat32, "CANON_DC"},    {"fat16-stick", 0, FsType::Fat16, "USB_STICK"},
        {"fat12-floppy", 0, FsType::Fat12, "FLOPPY"},     {"exfat-4k", 0, FsType::ExFat, "EXFAT4K"},
        {"exfat-128k", 0, FsType::ExFat, "EXFAT128"},     {"ntfs-4k", 0, FsType::Ntfs, "NTFS4K"},
        {"ntfs-512", 0, FsType::Ntfs, "NTFS512"},         {"ext2-1k", 0, FsType::Ext2, ""},
        {"hfsplus-gen", 0, FsType::HfsPlus, "Tarnwell HFS"}, {"hfsx-gen", 0, FsType::HfsX, "Tarnwell HFS"},
        {"hfsplus-x2k", 0, FsType::HfsPlus, "TARNWELL"},  {"mbr-mixed", 112640, FsType::Ext4, "mbr_ext4"},
        {"mbr-mixed", 131072, FsType::ExFat, "MBR_EXFAT"}, {"gpt-mixed", 73728, FsType::Ntfs, "GPT_NTFS"},
        {"ntfs-ext2", 0, FsType::Ntfs, "BOTH_NTFS"},      {"ntfs-ext2", 0, FsType::Ext2, "HIDDEN_EXT"},
    };
    const bool fsstat = std::system("fsstat -V >/dev/null 2>&1") == 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.image) + " at " + std::to_string(c.start));
        const std::string path = test::ImagePath(c.image);
        ASSERT_FALSE(path.empty());
        SilentPrompter quiet;
        FileReader reader(quiet);
        ASSERT_TRUE(reader.Open(path));
        EXPECT_EQ(ReadVolumeLabel(VolumeView(reader, std::uint64_t(c.start) * 512), c.type), c.label);
        // fsstat will not choose between the two file systems of ntfs-ext2.
        if (fsstat && std::string(c.image) != "ntfs-ext2") {
            EXPECT_EQ(FsstatLabel(path, c.start), c.label);
        }
    }
}

// The labels util-linux's tests expect blkid to read from their images (in
// udev's encoding: a blank is "_").
TEST(VolumeLabel, OfThePublicImagesAsBlkidReadsThem) {
    const std::string root = test::FixturesRoot();
    if (root.empty()) GTEST_SKIP() << "no public fixtures here";
    struct Case {
        const char* image;
        FsType type;
        const char* label;
    };
    const Case cases[] = {
        {"images-fs/ext2.img.xz", FsType::Ext2, "test-ext2"}, {"images-fs/ext4.img.xz", FsType::Ext4, "test-ext4"},
        {"images-fs/exfat.img.xz", FsType::ExFat, "Новый_том"}, {"images-fs/ntfs.img.xz", FsType::Ntfs, "Новый_том"},
        {"images-fs/hfsplus.img.xz", FsType::HfsPlus, "123456789ABCDE"},
        {"images-fs/fat.img.xz", FsType::Fat12, "TEST-FAT"}, {"images-fs/fat32_label_64MB.img.xz", FsType::Fat32, "BINGO"},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        const std::string raw = (dir / "image").string();
        ASSERT_EQ(std::system(("xz -dc '" + root + "/util-linux/" + c.image + "' > '" + raw + "'").c_str()), 0);
        SilentPrompter quiet;
        FileReader reader(quiet);
        ASSERT_TRUE(reader.Open(raw));
        std::string label = ReadVolumeLabel(VolumeView(reader), c.type);
        for (char& ch : label)
            if (ch == ' ') ch = '_';
        EXPECT_EQ(label, c.label);
    }
}

// Damaged or absent label structures give no label, never garbage.
TEST(VolumeLabel, DamagedStructuresGiveNone) {
    const std::string path = test::ImagePath("ntfs-4k");
    ASSERT_FALSE(path.empty());
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ByteView boot(bytes);
    const std::uint64_t cluster = std::uint64_t(boot.Le16(0x0B)) * boot.U8(0x0D);
    const std::uint64_t volumeRecord = boot.Le64(0x30) * cluster + 3 * 1024;
    {
        MemoryReader whole(bytes);
        ASSERT_EQ(ReadVolumeLabel(VolumeView(whole), FsType::Ntfs), "NTFS4K");
        EXPECT_EQ(ReadVolumeLabel(VolumeView(whole), FsType::Unknown), "");
        EXPECT_EQ(ReadVolumeLabel(VolumeView(whole), FsType::Ext4), "");  // no superblock there
    }
    auto torn = bytes;
    torn[volumeRecord + 510] ^= 0xFF;  // the first stride's check bytes: a torn write
    MemoryReader tornReader(torn);
    EXPECT_EQ(ReadVolumeLabel(VolumeView(tornReader), FsType::Ntfs), "");
    std::vector<std::uint8_t> shortImage(bytes.begin(), bytes.begin() + 4096);  // the MFT is not there
    MemoryReader cut(shortImage);
    EXPECT_EQ(ReadVolumeLabel(VolumeView(cut), FsType::Ntfs), "");

    // A FAT boot sector naming "NO NAME" and a root without a label entry: none.
    const std::string card = test::ImagePath("fat16-stick");
    std::ifstream fin(card, std::ios::binary);
    std::vector<std::uint8_t> fat((std::istreambuf_iterator<char>(fin)), std::istreambuf_iterator<char>());
    const std::uint64_t root = (std::uint64_t(ByteView(fat).Le16(0x0E)) + std::uint64_t(fat[0x10]) * ByteView(fat).Le16(0x16)) * 512;
    for (std::size_t at = root; at < root + 512; at += 32)
        if (fat[at + 11] == 0x08) fat[at] = 0xE5;  // the label entry deleted
    MemoryReader bootOnly(fat);
    EXPECT_EQ(ReadVolumeLabel(VolumeView(bootOnly), FsType::Fat16), "USB_STICK");  // the boot sector's then
    std::copy_n("NO NAME    ", 11, fat.begin() + 0x2B);
    MemoryReader noName(fat);
    EXPECT_EQ(ReadVolumeLabel(VolumeView(noName), FsType::Fat16), "");
}

}  // namespace
}  // namespace tarnwell

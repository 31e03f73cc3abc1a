/*
 * Checks the exFAT parser against committed images: its listings and extracted bytes must match
 * what the Sleuth Kit's fls and icat report, and hand-patched copies of the images probe the valid
 * data length, looping and overlong directory data, deleted files in a fragmented image, and
 * refusal of bytes that are not exFAT. ExFatImage runs over each named image through a file
 * reader. ExFat4k and its subclass ExFatFrag load an image into a byte vector, which tests patch
 * and then parse through in-memory readers. Every fixture skips its tests when its image is
 * absent, and the patching tests find structures by exFAT boot-sector fields and entry-type bytes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "device/FileReader.h"
#include "device/MemoryReader.h"
#include "fs/exfat/ExFatParser.h"
#include "fs/FileSystemRegistry.h"
#include "support/ImageListing.h"
#include "support/TempDir.h"
#include "support/TestImages.h"

namespace tarnwell {
namespace {

namespace fs = std::filesystem;

using test::Slurp;

// Wires a parser to reader; the prompter is held by pointer, so it must outlive the parser, and
// the sector count is taken from the device.
ParserLinks LinksFor(SectorReader& reader, RecordingPrompter& prompter) {
    ParserLinks links;
    links.view = VolumeView(reader);
    links.prompter = &prompter;
    links.volume.fileSystem = "exFAT";
    links.volume.sectorCount = reader.deviceSectorCount();
    return links;
}

// Parameterised by image name; SetUp opens the image, makes a parser through the registry by its
// file-system name and scans it, so each test starts from a scanned parser.
class ExFatImage : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        image = test::ImagePath(GetParam());
        if (image.empty()) GTEST_SKIP() << "image not committed";
        ASSERT_TRUE(reader.Open(image));
        parser = MakeParser("exFAT", LinksFor(reader, prompter));
        ASSERT_TRUE(parser);
        ASSERT_TRUE(parser->Scan(RecoveryMode::Standard));
    }
    std::string image;
    FileReader reader;
    RecordingPrompter prompter;
    std::unique_ptr<FileSystemParser> parser;
};

// Each path fls lists must appear in our listing with the same deleted and folder marks; since
// every fls path was found, the final size check then rules out extra entries.
TEST_P(ExFatImage, ListsEveryEntryFlsListsUnderItsPathWithItsDeletedMark) {
    test::UnchangedGuard unchanged(image);
    auto ours = test::ListParser(*parser);
    auto theirs = test::ParseFls(test::ReadImageFile(std::string(GetParam()) + ".fls"));
    // An empty fls listing would let the loop pass with nothing checked.
    ASSERT_FALSE(theirs.empty());
    for (const auto& [path, fls] : theirs) {
        auto it = ours.find(path);
        ASSERT_NE(it, ours.end()) << path << " is missing";
        EXPECT_EQ(it->second.deleted, fls.deleted) << path;
        EXPECT_EQ(it->second.folder, fls.folder) << path;
    }
    EXPECT_EQ(ours.size(), theirs.size()) << "we list what fls lists, no more";
}

TEST_P(ExFatImage, RecoversTheBytesIcatGives) {
    // Compares against icat run on the image, so the Sleuth Kit tools must be installed.
    if (!test::HaveSleuthKit()) GTEST_SKIP() << "icat not installed";
    test::UnchangedGuard unchanged(image);
    test::TempDir out;
    OutputWriter writer(out.path().string());
    auto ours = test::ListParser(*parser);
    int compared = 0;
    for (const auto& [path, fls] : test::ParseFls(test::ReadImageFile(std::string(GetParam()) + ".fls"))) {
        if (fls.folder) continue;
        // Of the folder of a thousand files, its first and last do.
        if (path.rfind("many/", 0) == 0 && path != "many/f0001.dat" && path != "many/f1000.dat") continue;
        // Each file goes into its own numbered subfolder, so files of the same name from different
        // folders do not overwrite one another.
        auto sub = writer.MakeFolder(writer.Root(), std::to_string(compared));
        ASSERT_TRUE(sub);
        ExtractStatus status = parser->ExtractFile(ours.at(path).row, writer, *sub);
        EXPECT_EQ(status, ExtractStatus::Ok) << path;
        // The writer stores the name through SafeName, so the file is looked up by that same
        // transformed name.
        std::string name = OutputWriter::SafeName(parser->Info(ours.at(path).row).name);
        EXPECT_EQ(Slurp(out / (std::to_string(compared) + "/" + name)), test::Icat(image, fls.inode)) << path;
        ++compared;
    }
    // At least four files must have been compared, so a nearly empty listing cannot pass.
    EXPECT_GE(compared, 4);
    EXPECT_EQ(writer.FilesFailed(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Images, ExFatImage, ::testing::Values("exfat-4k", "exfat-128k"));

// Loads the whole 4 KiB-cluster image into bytes, opening it at the end to learn its size, so
// tests can patch copies before parsing.
class ExFat4k : public ::testing::Test {
protected:
    void SetUp() override {
        image = test::ImagePath("exfat-4k");
        if (image.empty()) GTEST_SKIP() << "image not committed";
        std::ifstream in(image, std::ios::binary | std::ios::ate);
        bytes.resize(static_cast<std::size_t>(in.tellg()));
        in.seekg(0);
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Parses bytes (patched or not) in memory.
    std::unique_ptr<ExFatParser> Parse(std::vector<std::uint8_t> b) {
        // Each reader is kept in readers for the fixture's life, so the parser built on it never
        // outlives it; the scan must succeed on every parsed copy.
        readers.push_back(std::make_unique<MemoryReader>(std::move(b)));
        auto p = std::make_unique<ExFatParser>(LinksFor(*readers.back(), prompter));
        EXPECT_TRUE(p->Scan(RecoveryMode::Standard));
        return p;
    }
    // Returns kNoRow when the path is absent, which tests assert against before using the row.
    RowId Find(const FileSystemParser& p, const std::string& path) {
        auto all = test::ListParser(p);
        auto it = all.find(path);
        return it == all.end() ? kNoRow : it->second.row;
    }
    std::string image;
    std::vector<std::uint8_t> bytes;
    std::vector<std::unique_ptr<MemoryReader>> readers;
    RecordingPrompter prompter;
};

TEST_F(ExFat4k, ShowsSizesTimesAndTheFullLongName) {
    auto p = Parse(bytes);
    RowId f1 = Find(*p, "f1.bin");
    ASSERT_NE(f1, kNoRow);
    EntryInfo info = p->Info(f1);
    // 40960 bytes is 40960 / 1024 = 40 KiB, hence the "40.00 KB" size text below.
    EXPECT_EQ(info.size, 40960u);
    EXPECT_EQ(IsoText(info.modified), "2024-06-01T11:01:00Z") << "the UTC offset is applied";
    EXPECT_EQ(p->FormatTimes(f1).modified, "06/01/2024  11:01 AM");
    EXPECT_EQ(p->FormatSize(f1), "40.00 KB");
    // 251 letters plus ".txt" make a name of 255 characters.
    std::string longName(251, 'L');
    EXPECT_NE(Find(*p, longName + ".txt"), kNoRow) << "a 255-character name is whole";
    RowId many = Find(*p, "many");
    EXPECT_EQ(p->CountFiles(many), 1000u) << "a folder of many clusters is read whole";
    test::TempDir out;
    OutputWriter writer(out.path().string());
    ASSERT_EQ(p->ExtractFile(f1, writer, writer.Root()), ExtractStatus::Ok);
    // The extracted file's modification time on disk must equal the entry's UTC time.
    struct stat st {};
    ASSERT_EQ(::stat((out / "f1.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, CivilToSeconds(2024, 6, 1, 11, 1, 0));
}

// The stream entry of a file's set, and the set's first slot, found by name.
struct SetPlace {
    std::size_t fileEntry = 0;
    std::size_t slots = 0;
};

// Steps through 32-byte slots looking for a 0x85 entry with a 0xC1 name entry two slots later, and
// compares the name's UTF-16 little-endian units starting 2 bytes into that name entry; the slot
// count is the byte at offset 1 plus one. Returns zeros when nothing matches, which callers treat
// as not found.
SetPlace FindSet(const std::vector<std::uint8_t>& bytes, const std::string& ascii) {
    std::u16string units(ascii.begin(), ascii.end());
    for (std::size_t at = 0; at + 96 <= bytes.size(); at += 32) {
        if (bytes[at] != 0x85 || bytes[at + 64] != 0xC1) continue;
        bool same = true;
        for (std::size_t i = 0; i < units.size() && same; ++i)
            same = bytes[at + 66 + 2 * i] == units[i] && bytes[at + 67 + 2 * i] == 0;
        if (same) return {at, std::size_t(bytes[at + 1]) + 1};
    }
    return {};
}

TEST_F(ExFat4k, ZerosPastTheValidDataLength) {
    SetPlace set = FindSet(bytes, "sparse.txt");
    ASSERT_NE(set.fileEntry, 0u);
    // Valid data length 6 of 100000 bytes, as a driver that zeroes lazily leaves it.
    std::size_t stream = set.fileEntry + 32;
    // The stream entry follows the file entry; its 8 bytes at offset 8 become little-endian 6.
    for (int i = 0; i < 8; ++i) bytes[stream + 8 + i] = i == 0 ? 6 : 0;
    // The patch changes the set, so its checksum is recomputed and stored little-endian at bytes 2
    // and 3 of the file entry; without this the set would fail its check.
    std::uint16_t sum = EntrySetChecksum(ByteView(bytes), set.fileEntry, set.slots);
    bytes[set.fileEntry + 2] = sum & 0xFF;
    bytes[set.fileEntry + 3] = sum >> 8;
    // Junk in the file's clusters past the valid length must not come out.
    std::uint64_t heap = std::uint64_t(ByteView(bytes).Le32(88)) * 512;
    std::uint64_t cluster = heap + (std::uint64_t(ByteView(bytes).Le32(stream + 20)) - 2) * 4096;
    // Only the first cluster's tail, after the 6 valid bytes, is filled with 'J', and it must come
    // out as zeros.
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(cluster + 6), bytes.begin() + static_cast<std::ptrdiff_t>(cluster + 4096), 'J');
    auto p = Parse(bytes);
    RowId row = Find(*p, "sparse.txt");
    ASSERT_NE(row, kNoRow);
    EXPECT_EQ(p->Info(row).size, 100000u) << "the size is the data length";
    test::TempDir out;
    OutputWriter writer(out.path().string());
    ASSERT_EQ(p->ExtractFile(row, writer, writer.Root()), ExtractStatus::Ok);
    std::string data = Slurp(out / "sparse.txt");
    ASSERT_EQ(data.size(), 100000u);
    EXPECT_EQ(data.substr(0, 6), "short\n");
    // Every byte from offset 6 through 99999 must be zero.
    EXPECT_EQ(data.find_first_not_of('\0', 6), std::string::npos);
}

TEST_F(ExFat4k, ALoopingFolderChainAndAnOverlongSetEndCleanly) {
    auto clean = Parse(bytes);
    RowId many = Find(*clean, "many");
    ASSERT_NE(many, kNoRow);
    const auto& dir = clean->Entries()[many];
    // A clear bit 2 in secondaryFlags means the folder follows the table, so patching the table
    // changes how the folder is read.
    ASSERT_EQ(dir.secondaryFlags & 2, 0) << "the folder is FAT-chained";
    // The boot-sector field at 80 gives the table's offset in 512-byte sectors; each cluster has a
    // 4-byte entry.
    std::uint64_t fat = std::uint64_t(ByteView(bytes).Le32(80)) * 512;
    // Walk its chain to the last cluster and point that back at the first.
    std::uint32_t c = dir.firstCluster, last = c;
    // The walk stops at a value of 0xFFFFFFF7 or more, or after 100 steps, leaving last as the
    // final cluster reached.
    for (int guard = 0; guard < 100 && c < 0xFFFFFFF7; ++guard) {
        last = c;
        c = ByteView(bytes).Le32(fat + 4 * c);
    }
    std::vector<std::uint8_t> looped = bytes;
    // Writes the first cluster's number little-endian into the last cluster's entry, closing the
    // chain into a loop.
    for (int i = 0; i < 4; ++i) looped[fat + 4 * last + i] = (dir.firstCluster >> (8 * i)) & 0xFF;
    auto p = Parse(looped);
    // Exactly 1000 files, not a multiple of it, shows the loop was cut after a single pass.
    EXPECT_EQ(p->CountFiles(Find(*p, "many")), 1000u) << "each cluster is read once";

    // A set claiming 255 secondary entries is cut where its entries end.
    std::vector<std::uint8_t> overlong = bytes;
    SetPlace set = FindSet(overlong, "f1.bin");
    ASSERT_NE(set.fileEntry, 0u);
    // Byte 1 of the file entry is the secondary count; 0xFF claims 255 secondaries, far more than
    // the set holds.
    overlong[set.fileEntry + 1] = 0xFF;
    auto q = Parse(overlong);
    RowId f1 = Find(*q, "f1.bin");
    ASSERT_NE(f1, kNoRow);
    EXPECT_TRUE(q->Entries()[f1].damaged);
    EXPECT_NE(Find(*q, "frag.bin"), kNoRow) << "the next set is still read";
}

// exfat-frag: five files written at once (fragmented, chained in the table),
// four of them deleted; see images-exfat-hfs.sh. Each held the lines
// "NAME line 000000\n"... cut at its size.
std::string WrittenContent(const std::string& name, std::size_t size) {
    std::string out;
    char line[64];
    // Adds lines until at least size bytes exist, then trims; for "a.bin" each line is 18 bytes,
    // so 40000 bytes stop 4 bytes into the line numbered 002222 (2222 * 18 = 39996).
    for (int i = 0; out.size() < size; ++i) {
        std::snprintf(line, sizeof line, "%s line %06d\n", name.c_str(), i);
        out += line;
    }
    out.resize(size);
    return out;
}

// Loads the fragmented image the same way; its tests also read the allocation table directly.
class ExFatFrag : public ExFat4k {
protected:
    void SetUp() override {
        image = test::ImagePath("exfat-frag");
        if (image.empty()) GTEST_SKIP() << "image not committed";
        std::ifstream in(image, std::ios::binary | std::ios::ate);
        bytes.resize(static_cast<std::size_t>(in.tellg()));
        in.seekg(0);
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Byte offset of a cluster's 4-byte table entry: the table's start, from the boot-sector field
    // at 80 in 512-byte sectors, plus 4 per cluster.
    std::uint64_t FatEntryAt(std::uint32_t cluster) const {
        return std::uint64_t(ByteView(bytes).Le32(80)) * 512 + 4ull * cluster;
    }
    // The clusters of a file's chain in the table.
    std::vector<std::uint32_t> Chain(std::uint32_t first) const {
        std::vector<std::uint32_t> chain;
        // Follows entries from first and stops at a value below 2, one of 0xFFFFFFF7 or more, or
        // 100 clusters, so a zeroed entry ends the chain after its first cluster.
        for (std::uint32_t c = first; c >= 2 && c < 0xFFFFFFF7 && chain.size() < 100;
             c = ByteView(bytes).Le32(FatEntryAt(c)))
            chain.push_back(c);
        return chain;
    }
};

TEST_F(ExFatFrag, ADeletedFileIsReadAlongItsChainWhileTheChainIsStillItsOwn) {
    test::UnchangedGuard unchanged(image);
    // One extraction per case; zeroFrom and zeroTo mark the span of the written content expected
    // to come out as zeros.
    struct Case {
        const char* name;
        std::size_t size;
        // Patches the image; given the file's first cluster.
        std::function<void(std::uint32_t)> patch;
        ExtractStatus status;
        std::size_t zeroFrom, zeroTo;  // bytes that come out as zeros
        const char* problem;           // in LastProblem
    };
    const std::function<void(std::uint32_t)> none = [](std::uint32_t) {};
    const Case cases[] = {
        {"a.bin", 40000, none, ExtractStatus::Ok, 0, 0, ""},
        // icat reads these on from the first cluster and has two of 14 and 15 right.
        {"c.bin", 54000, none, ExtractStatus::Ok, 0, 0, ""},
        {"d.bin", 61000, none, ExtractStatus::Ok, 0, 0, ""},
        // Its first two clusters are keep/new.bin's now.
        {"b.bin", 47000, none, ExtractStatus::Partial, 0, 8192, "2 of its clusters now belong to other files"},
        // The last cluster leads on to a free one instead of ending the chain.
        {"c.bin", 54000,
         [this](std::uint32_t first) {
             std::uint32_t last = Chain(first).back();
             // Stores 200 little-endian in the last cluster's entry, so the chain goes on to
             // cluster 200 instead of ending.
             for (int i = 0; i < 4; ++i) bytes[FatEntryAt(last) + i] = std::uint8_t(200 >> (8 * i));
         },
         ExtractStatus::Partial, 0, 0, "runs on past its size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case patches bytes and then restores them from saved, so later cases start from the
        // unpatched image.
        std::vector<std::uint8_t> saved = bytes;
        auto clean = Parse(bytes);
        RowId row = Find(*clean, c.name);
        ASSERT_NE(row, kNoRow);
        // The row from the clean parse is reused on the patched parse, so rows must be numbered
        // the same in both.
        c.patch(clean->Entries()[row].firstCluster);
        auto p = Parse(bytes);
        bytes = saved;
        test::TempDir out;
        OutputWriter writer(out.path().string());
        EXPECT_EQ(p->ExtractFile(row, writer, writer.Root()), c.status);
        // find of an empty problem returns 0, so this check always passes in the Ok cases, and the
        // next check requires LastProblem to be empty there.
        EXPECT_NE(p->LastProblem().find(c.problem), std::string::npos) << p->LastProblem();
        if (c.status == ExtractStatus::Ok) {
            EXPECT_EQ(p->LastProblem(), "");
        }
        std::string expected = WrittenContent(c.name, c.size);
        // For b.bin this zeroes the first 8192 bytes, two 4096-byte clusters now held by another
        // file.
        std::fill(expected.begin() + std::ptrdiff_t(c.zeroFrom), expected.begin() + std::ptrdiff_t(c.zeroTo), '\0');
        EXPECT_TRUE(Slurp(out / c.name) == expected) << "the bytes it held, where they are still its own";
    }
}

TEST_F(ExFatFrag, ADeletedFileWhoseChainWasClearedIsReadOnAsIcatDoesAndSaidToBePartial) {
    test::UnchangedGuard unchanged(image);
    auto p = Parse(bytes);
    RowId e = Find(*p, "e.bin");
    ASSERT_NE(e, kNoRow);
    // Chain gives a single cluster when the first cluster's entry reads below 2.
    ASSERT_EQ(Chain(p->Entries()[e].firstCluster).size(), 1u) << "exfat-fuse zeroed the chain";
    test::TempDir out;
    OutputWriter writer(out.path().string());
    EXPECT_EQ(p->ExtractFile(e, writer, writer.Root()), ExtractStatus::Partial);
    EXPECT_NE(p->LastProblem().find("cleared when it was deleted"), std::string::npos) << p->LastProblem();
    std::string ours = Slurp(out / "e.bin");
    // All 68000 bytes come out, though only the first 8192 are checked against what the file held.
    ASSERT_EQ(ours.size(), 68000u);
    EXPECT_EQ(ours.substr(0, 8192), WrittenContent("e.bin", 8192)) << "its first fragment";
    // The free clusters that follow, skipping the ones in use, as icat takes them.
    if (test::HaveSleuthKit()) {
        EXPECT_TRUE(ours == test::Icat(image, "402"));
    }
}

TEST_F(ExFat4k, RefusesWhatIsNotExFat) {
    std::vector<std::uint8_t> spoiled = bytes;
    // Offset 3 starts the boot sector's file-system name, so changing it must make Scan refuse.
    spoiled[3] = 'N';
    MemoryReader reader(spoiled);
    ExFatParser p(LinksFor(reader, prompter));
    EXPECT_FALSE(p.Scan(RecoveryMode::Standard));
    // Exactly one message, of NotThisFileSystem, names the refused kind.
    ASSERT_EQ(prompter.informed.size(), 1u);
    EXPECT_EQ(prompter.informed[0].step, Step::NotThisFileSystem);
    EXPECT_EQ(prompter.informed[0].kind, "exfat");
}

TEST_F(ExFat4k, CorruptDirectoriesNeverCrash) {
    // Overwrite the heap's directory clusters with patterns of set-like bytes.
    std::uint64_t heap = std::uint64_t(ByteView(bytes).Le32(88)) * 512;
    for (std::uint8_t fill : {0x85, 0xC1, 0xFF, 0x05}) {
        std::vector<std::uint8_t> b = bytes;
        // Every seventh byte of the heap's first 64 clusters, bounded by the image size, gets the
        // fill.
        for (std::size_t i = heap; i < heap + 64 * 4096 && i < b.size(); i += 7) b[i] = fill;
        auto p = Parse(b);
        // The bound allows one row per 32-byte slot of those clusters, 64 * 4096 / 32 = 8192, plus
        // 2000 more.
        EXPECT_LE(p->RowCount(), 64u * 4096 / 32 + 2000);
    }
}

}  // namespace
}  // namespace tarnwell

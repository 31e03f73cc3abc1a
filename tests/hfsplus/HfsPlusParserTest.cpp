/*
 * Checks the HFS+ parser against committed disk images and against the listings and bytes that The
 * Sleuth Kit's fls and icat give for them. HfsImage opens each named image with a FileReader and
 * scans it in Standard mode in SetUp. HfsGen reads the generated image into a byte vector so a
 * test can patch a copy before parsing it from a MemoryReader. OurView and FlsView reduce both
 * listings to maps keyed by the same path spelling, and Find is built on OurView. The later suites
 * run the same image through ScanJob and through many patterned corruptions of its B-tree blocks.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>

#include "device/FileReader.h"
#include "device/MemoryReader.h"
#include "fs/FileSystemRegistry.h"
#include "fs/hfsplus/HfsPlusParser.h"
#include "scan/ScanJob.h"
#include "support/ImageListing.h"
#include "support/TempDir.h"
#include "support/TestImages.h"

namespace tarnwell {
namespace {

namespace fs = std::filesystem;

using test::Slurp;

// Reads the whole file into memory. A file that cannot be opened yields an empty vector.
std::vector<std::uint8_t> Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Builds the links the parser is constructed from. Only the prompter's address is stored, so the
// prompter must outlive the parser. The sector count is taken from the reader.
ParserLinks LinksFor(SectorReader& reader, RecordingPrompter& prompter) {
    ParserLinks links;
    links.view = VolumeView(reader);
    links.prompter = &prompter;
    links.volume.fileSystem = "HFS+";
    links.volume.sectorCount = reader.deviceSectorCount();
    return links;
}

// fls shows the private folder's four NULs as '^' and adds the metadata files.
std::map<std::string, test::Listed> FlsView(const std::string& image) {
    std::map<std::string, test::Listed> out;
    for (auto& [path, l] : test::ParseFls(test::ReadImageFile(image + ".fls")))
        if (path[0] != '$') out.emplace(path, l);
    return out;
}

// Returns the parser's listing keyed by path, with each NUL byte replaced by '^' so the keys match
// fls. The private folder "\0\0\0\0HFS+ Private Data" becomes "^^^^HFS+ Private Data".
std::map<std::string, test::Listed> OurView(const FileSystemParser& p) {
    std::map<std::string, test::Listed> out;
    for (const auto& [stored, l] : test::ListParser(p)) {
        std::string path = stored;
        for (char& c : path)
            if (c == '\0') c = '^';
        out.emplace(path, l);
    }
    return out;
}

// A file's resource fork has a row number at or above kResourceRowBase. The icat test reaches a
// fork as kResourceRowBase + row.
bool IsResourceRow(RowId row) { return row >= HfsPlusParser::kResourceRowBase; }

// Rebuilds the whole listing on every call and returns kNoRow when the path is absent. The path
// must use the '^' spelling.
RowId Find(const FileSystemParser& p, const std::string& path) {
    auto all = OurView(p);
    auto it = all.find(path);
    return it == all.end() ? kNoRow : it->second.row;
}

// Parameterized by image name. SetUp skips the test when the image is absent and otherwise asserts
// on open, on MakeParser and on a Standard scan. The parser is declared after the reader and the
// prompter, so it is destroyed before both of them.
class HfsImage : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        image = test::ImagePath(GetParam());
        if (image.empty()) GTEST_SKIP() << "image not committed";
        ASSERT_TRUE(reader.Open(image));
        parser = MakeParser("hfs+", LinksFor(reader, prompter));
        ASSERT_TRUE(parser);
        ASSERT_TRUE(parser->Scan(RecoveryMode::Standard));
    }
    std::string image;
    FileReader reader;
    RecordingPrompter prompter;
    std::unique_ptr<FileSystemParser> parser;
};

// Every path fls lists must be present, live and of the same kind. Beyond those, only
// resource-fork rows may appear.
TEST_P(HfsImage, ListsEveryFileFlsListsUnderItsTruePath) {
    test::UnchangedGuard unchanged(image);
    auto ours = OurView(*parser);
    auto theirs = FlsView(GetParam());
    ASSERT_FALSE(theirs.empty());
    for (const auto& [path, fls] : theirs) {
        auto it = ours.find(path);
        ASSERT_NE(it, ours.end()) << path << " is missing";
        EXPECT_FALSE(it->second.deleted) << path;
        EXPECT_EQ(it->second.folder, fls.folder) << path;
    }
    std::size_t extra = 0;
    // Counts the rows fls does not list, leaving resource forks out of the count.
    for (const auto& [path, l] : ours) extra += theirs.count(path) == 0 && !IsResourceRow(l.row);
    EXPECT_EQ(extra, 0u) << "we list what fls lists, and resource forks beside their files";
}

// Each file goes into its own numbered subfolder, so files with the same name do not overwrite one
// another. The written bytes and size must then equal what icat gives for the file's inode.
TEST_P(HfsImage, RecoversTheBytesIcatGives) {
    if (!test::HaveSleuthKit()) GTEST_SKIP() << "icat not installed";
    test::UnchangedGuard unchanged(image);
    test::TempDir out;
    OutputWriter writer(out.path().string());
    auto ours = OurView(*parser);
    int compared = 0;
    for (const auto& [path, fls] : FlsView(GetParam())) {
        if (fls.folder) continue;
        // Of the many/ folder, only its first and last files are compared.
        if (path.rfind("many/", 0) == 0 && path != "many/f00001.txt" && path != "many/f20000.txt") continue;
        RowId row = ours.at(path).row;
        auto sub = writer.MakeFolder(writer.Root(), std::to_string(compared++));
        ASSERT_TRUE(sub);
        ASSERT_EQ(parser->ExtractFile(row, writer, *sub), ExtractStatus::Ok) << path;
        fs::path written = out.path() / sub->relativePath / OutputWriter::SafeName(parser->Info(row).name);
        ASSERT_TRUE(fs::exists(written)) << path << ": empty files are written too";
        EXPECT_EQ(Slurp(written), test::Icat(image, fls.inode)) << path;
        EXPECT_EQ(parser->Info(row).size, fs::file_size(written)) << path;
        // A resource fork beside its file: icat's attribute 4353 of the same file.
        RowId rsrc = HfsPlusParser::kResourceRowBase + row;
        // A row at this number is a fork only when its Info reports that same id. Otherwise the
        // file has no resource fork.
        if (parser->Info(rsrc).id == rsrc) {
            ASSERT_EQ(parser->ExtractFile(rsrc, writer, *sub), ExtractStatus::Ok) << path;
            EXPECT_EQ(Slurp(out.path() / sub->relativePath / OutputWriter::SafeName(parser->Info(rsrc).name)),
                      test::Icat(image, fls.inode + "-4353"))
                << path << ".rsrc";
        }
    }
    // Guards against a listing that matched nothing, which would pass the loop without comparing
    // anything.
    EXPECT_GE(compared, 3);
    EXPECT_EQ(writer.FilesFailed(), 0u);
}

// A second parser, on its own reader, runs only the volume header read and the raw catalog node
// scan. That scan must rebuild each catalog entry the full scan found.
TEST_P(HfsImage, TheNodeScanAloneFindsEveryCatalogRecord) {
    test::UnchangedGuard unchanged(image);
    FileReader again;
    ASSERT_TRUE(again.Open(image));
    HfsPlusParser scan(LinksFor(again, prompter));
    ASSERT_TRUE(scan.ReadVolumeHeader());
    ASSERT_TRUE(scan.ScanCatalogNodes());
    // The cast holds because SetUp built this parser through MakeParser("hfs+").
    const auto& live = static_cast<HfsPlusParser&>(*parser).Entries();
    std::size_t records = 0;
    for (const auto& [id, e] : live) {
        // Resource-fork rows and the root are left out. Every other entry must come out of the
        // node scan with the same name and parent.
        if (e.resourceRow || id == kRootFolderId) continue;
        ++records;
        auto it = scan.Entries().find(id);
        ASSERT_NE(it, scan.Entries().end()) << e.name;
        EXPECT_EQ(it->second.name, e.name);
        EXPECT_EQ(it->second.parentId, e.parentId) << e.name;
    }
    EXPECT_GT(records, 3u);
}

// Runs over two images made with xorriso. Both Info and TimesOf must give the modification time
// that was set when the image was made.
TEST(HfsXorriso, FilesKeepTheTimesTheyWereGiven) {
    struct Case {
        const char* image;
        const char* path;
        const char* modified;
    };
    const Case cases[] = {
        {"hfsplus-x512", "sizes/s4096.bin", "2024-06-01T11:01:00Z"},
        {"hfsplus-x2k", "big.bin", "2023-03-04T05:06:07Z"},
    };
    for (const Case& c : cases) {
        std::string image = test::ImagePath(c.image);
        // An absent image is passed over instead of skipping the test, so the other case still
        // runs.
        if (image.empty()) continue;
        FileReader reader;
        ASSERT_TRUE(reader.Open(image));
        RecordingPrompter prompter;
        HfsPlusParser p(LinksFor(reader, prompter));
        ASSERT_TRUE(p.Scan(RecoveryMode::Standard));
        RowId row = Find(p, c.path);
        ASSERT_NE(row, kNoRow) << c.path;
        EXPECT_EQ(IsoText(p.Info(row).modified), c.modified) << c.path;
        EXPECT_EQ(IsoText(p.TimesOf(row).modified), c.modified) << c.path;
    }
}

// Each test of HfsImage runs once for each of these five images.
INSTANTIATE_TEST_SUITE_P(Images, HfsImage, ::testing::Values("hfsplus-x512", "hfsplus-x2k", "hfsplus-gen", "hfsx-gen",
                                                             "hfsplus-names"));

// The generated volume, parsed from memory so that tests can spoil it.
class HfsGen : public ::testing::Test {
protected:
    // Setting TZ to UTC before any parse makes the local-time texts of FormatTimes match the UTC
    // times the tests expect.
    void SetUp() override {
        image = test::ImagePath("hfsplus-gen");
        if (image.empty()) GTEST_SKIP() << "image not committed";
        bytes = Bytes(image);
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    // Each reader is kept in readers, so it outlives the parser returned here. The parser is
    // returned even when Scan fails, so a test can check what it then lists. expectOk is the Scan
    // result the test expects.
    std::unique_ptr<HfsPlusParser> Parse(std::vector<std::uint8_t> b, RecoveryMode mode = RecoveryMode::Standard,
                                bool expectOk = true) {
        readers.push_back(std::make_unique<MemoryReader>(std::move(b)));
        auto p = std::make_unique<HfsPlusParser>(LinksFor(*readers.back(), prompter));
        EXPECT_EQ(p->Scan(mode), expectOk);
        return p;
    }
    // The reader behind the most recent Parse. A test can mark its sectors bad after scanning
    // without touching other parsers.
    MemoryReader& LastReader() { return *readers.back(); }
    // Extracts the row into a fresh temporary root and returns the bytes of the file written under
    // the row's name. The parser's last problem is printed if the status differs.
    std::string Extract(HfsPlusParser& p, RowId row, ExtractStatus expected = ExtractStatus::Ok) {
        test::TempDir out;
        OutputWriter writer(out.path().string());
        EXPECT_EQ(p.ExtractFile(row, writer, writer.Root()), expected) << p.LastProblem();
        return Slurp(out / OutputWriter::SafeName(p.Info(row).name));
    }
    // Byte offset of the catalog key (parent, ascii name) in the image.
    std::size_t KeyAt(std::uint32_t parent, const std::string& name, std::size_t from = 0) {
        // Catalog keys are big-endian. A 16-bit key length of 6 + 2n is followed by the parent id,
        // a 16-bit name length and n UTF-16 units. For parent 2 and "dir" this gives 00 0C 00 00
        // 00 02 00 03 00 'd' 00 'i' 00 'r'.
        std::vector<std::uint8_t> key{0, std::uint8_t(6 + 2 * name.size()), std::uint8_t(parent >> 24),
                                      std::uint8_t(parent >> 16), std::uint8_t(parent >> 8), std::uint8_t(parent), 0,
                                      std::uint8_t(name.size())};
        for (char c : name) key.insert(key.end(), {0, std::uint8_t(c)});
        // Searches the unpatched fixture bytes, so an offset found here also holds in a patched
        // copy. Tests treat 0 as not found.
        auto it = std::search(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(), key.begin(), key.end());
        return it == bytes.end() ? 0 : static_cast<std::size_t>(it - bytes.begin());
    }
    void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
        // Writes v big-endian, as HFS+ stores its numbers.
        for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (24 - 8 * i));
    }
    // Block size of the generated image.
    static constexpr std::size_t kBlock = 4096;
    // The catalog's header node sits in block 6. Its header record starts after the 14-byte node
    // descriptor: +10 is the first leaf node, +18 the node size and +22 the total node count.
    static constexpr std::size_t kCatalogHeader = 6 * kBlock;
    std::string image;
    std::vector<std::uint8_t> bytes;
    std::vector<std::unique_ptr<MemoryReader>> readers;
    RecordingPrompter prompter;
};

TEST_F(HfsGen, ShowsContentModificationTimeSizesAndPermissions) {
    auto p = Parse(bytes);
    RowId readme = Find(*p, "readme.txt");
    ASSERT_NE(readme, kNoRow);
    EntryInfo info = p->Info(readme);
    // info.modified is the content modification date, and info.changed is the attribute
    // modification date.
    EXPECT_EQ(IsoText(info.modified), "2024-06-01T12:01:00Z") << "the content modification date";
    EXPECT_EQ(IsoText(info.created), "2024-06-01T11:01:00Z");
    EXPECT_EQ(IsoText(info.accessed), "2024-06-01T11:03:00Z");
    EXPECT_EQ(IsoText(info.changed), "2024-06-01T11:02:00Z") << "the attribute modification date";
    EXPECT_EQ(info.mode, 0100644u);
    DetailTexts texts = p->FormatTimes(readme);
    EXPECT_EQ(texts.modified, "06/01/2024  12:01 PM");
    EXPECT_EQ(texts.created, "06/01/2024  11:01 AM");
    EXPECT_EQ(texts.attributes, "-Owner:W-Owner:R-OR-GR") << "mode 0644";
    // The size shown for a compressed file is its decompressed size.
    EXPECT_EQ(p->FormatSize(Find(*p, "compressed.txt")), "146.48 KB") << "the decompressed size";
    test::TempDir out;
    OutputWriter writer(out.path().string());
    ASSERT_EQ(p->ExtractFile(readme, writer, writer.Root()), ExtractStatus::Ok);
    struct stat st {};
    ASSERT_EQ(::stat((out / "readme.txt").c_str(), &st), 0);
    // The extracted file gets the content modification time as its mtime.
    EXPECT_EQ(st.st_mtime, CivilToSeconds(2024, 6, 1, 12, 1, 0));
    // A hard link takes its iNode's data and times.
    RowId link = Find(*p, "dir/link2.txt");
    ASSERT_NE(link, kNoRow);
    EXPECT_EQ(IsoText(p->Info(link).modified), "2024-06-02T11:01:00Z");
    EXPECT_EQ(p->Info(link).inode, std::to_string(p->Entries().at(link).linkTarget)) << "numbered as its iNode, as fls does";
    EXPECT_EQ(Extract(*p, link), "shared by two names\n");
}

TEST_F(HfsGen, AnUnsetDateIsNoTime) {
    std::size_t key = KeyAt(kRootFolderId, "readme.txt");
    ASSERT_NE(key, 0u);
    // The file record follows its key. Its dates sit at +12 created, +16 content modified, +20
    // attributes modified and +24 accessed, each in seconds since 1904.
    std::size_t rec = key + 2 + (std::size_t(bytes[key]) << 8 | bytes[key + 1]);
    Put32(bytes, rec + 12, 0);  // created
    Put32(bytes, rec + 20, 0);  // attributes changed
    Put32(bytes, rec + 24, 0);  // accessed
    auto p = Parse(bytes);
    RowId readme = Find(*p, "readme.txt");
    ASSERT_NE(readme, kNoRow);
    EntryInfo info = p->Info(readme);
    EXPECT_FALSE(info.created.valid) << IsoText(info.created);
    EXPECT_FALSE(info.changed.valid);
    EXPECT_FALSE(info.accessed.valid);
    // Only the three zeroed dates become unset, and the content modification time is untouched.
    EXPECT_EQ(IsoText(info.modified), "2024-06-01T12:01:00Z");
    EXPECT_EQ(p->FormatTimes(readme).created, "");
    EXPECT_FALSE(p->TimesOf(readme).accessed.valid) << "an output file gets no 1904 time";
}

// A name made with ':' is kept with '/' by the catalog; owner, group and mode come from its BSD info.
TEST(HfsNames, AColonNameIsShownAndWrittenAsMacOsShowsItWithItsOwnerAndMode) {
    std::string image = test::ImagePath("hfsplus-names");
    if (image.empty()) GTEST_SKIP() << "image not committed";
    test::UnchangedGuard unchanged(image);
    FileReader reader;
    ASSERT_TRUE(reader.Open(image));
    RecordingPrompter prompter;
    HfsPlusParser p(LinksFor(reader, prompter));
    ASSERT_TRUE(p.Scan(RecoveryMode::Standard));
    RowId colon = Find(p, "colon:in name.txt");
    ASSERT_NE(colon, kNoRow);
    test::TempDir out;
    OutputWriter writer(out.path().string());
    // Saving the root writes three files. The one with a colon in its name is written under that
    // name and not split into a folder.
    ASSERT_EQ(p.SaveFolder(p.Root(), writer, writer.Root()).files, 3u);
    EXPECT_EQ(Slurp(out / "colon:in name.txt"), "colon\n");
    EXPECT_FALSE(fs::exists(out / "colon")) << "no folder is made of the name";
    struct Case {
        const char* path;
        std::uint32_t mode, uid, gid;
    };
    for (const Case& c : {Case{"owned", 040750, 501, 20}, Case{"owned/mine.txt", 0100640, 501, 20},
                          Case{"plain.txt", 0100644, 0, 0}}) {
        EntryInfo info = p.Info(Find(p, c.path));
        EXPECT_EQ(info.mode, c.mode) << c.path;
        EXPECT_EQ(info.uid, c.uid) << c.path;
        EXPECT_EQ(info.gid, c.gid) << c.path;
    }
}

// A Standard scan walks only the live tree. A Deep scan also reads stale leaf nodes and adds their
// records marked deleted, without letting them override live records.
TEST_F(HfsGen, DeepModeAddsTheStaleLeafsRecordsMarkedDeleted) {
    auto standard = Parse(bytes);
    EXPECT_EQ(Find(*standard, "deleted.txt"), kNoRow) << "a free node is not part of the tree";
    auto deep = Parse(bytes, RecoveryMode::Deep);
    RowId gone = Find(*deep, "deleted.txt");
    ASSERT_NE(gone, kNoRow);
    EXPECT_TRUE(deep->Info(gone).deleted);
    EXPECT_EQ(Extract(*deep, gone), "this file was deleted\n");
    // The stale record holding oldname.txt belongs to a file that is still live, so the file keeps
    // its live name.
    EXPECT_EQ(Find(*deep, "oldname.txt"), kNoRow) << "a stale record does not rename a live file";
    RowId readme = Find(*deep, "readme.txt");
    ASSERT_NE(readme, kNoRow);
    EXPECT_FALSE(deep->Info(readme).deleted);
    EXPECT_EQ(Extract(*deep, readme), "the first file\n");
    EXPECT_NE(Find(*deep, "ORPHAN_ENTRY"), kNoRow);
    // Everything the Standard way lists, the Deep way lists the same.
    auto live = OurView(*standard);
    auto all = OurView(*deep);
    for (const auto& [path, l] : live) EXPECT_EQ(all.count(path), 1u) << path;
}

TEST_F(HfsGen, AnUnreadableBlockIsZerosAndLaterBytesKeepTheirPlace) {
    auto clean = Parse(bytes);
    RowId frag = Find(*clean, "fragmented.bin");
    std::string good = Extract(*clean, frag);
    // 10 blocks less 100 bytes, which is 40860 bytes.
    ASSERT_EQ(good.size(), 10 * kBlock - 100);
    // The fragment's third extent: mark its first sector bad.
    const auto& e = clean->Entries().at(frag);
    ASSERT_GE(e.extents.size(), 3u);
    // A second parse gets its own reader, so the bad sector affects only this parser and not the
    // clean one.
    auto p = Parse(bytes);
    // The sector is startBlock * 4096 / 512, the first 512-byte sector of the third extent.
    LastReader().MarkBad(std::uint64_t(e.extents[2].startBlock) * kBlock / 512);
    std::string got = Extract(*p, frag, ExtractStatus::Partial);
    ASSERT_EQ(got.size(), good.size());
    // The checks assume the third extent begins at file offset 2 * kBlock. Only its first 512
    // bytes come back as zeros, and all later bytes stay at their offsets.
    EXPECT_EQ(got.substr(2 * kBlock + 512), good.substr(2 * kBlock + 512));
    EXPECT_EQ(got.substr(2 * kBlock, 512), std::string(512, '\0'));
}

TEST_F(HfsGen, UnknownCompressionIsReportedNotRecovered) {
    // The inline file's decmpfs header names type 3; make it LZVN (7).
    std::vector<std::uint8_t> b = bytes;
    const std::string magic = "fpmc";
    // The decmpfs magic is stored as these four bytes. The compression type follows little-endian,
    // so at[4] is its low byte.
    auto at = std::search(b.begin(), b.end(), magic.begin(), magic.end());
    ASSERT_NE(at, b.end());
    ASSERT_EQ(at[4], 3);
    at[4] = 7;
    auto p = Parse(b);
    Extract(*p, Find(*p, "inline.txt"), ExtractStatus::Failed);
    EXPECT_EQ(p->LastProblem(), "compression type 7 is not recovered");
}

TEST_F(HfsGen, RefusesWhatIsNotHfsPlus) {
    struct Case {
        const char* what;
        std::size_t at;
        std::uint8_t value;
    };
    // The volume header starts at byte 1024. Byte 42 is the low-middle byte of the 32-bit block
    // size: 0x00001000 becomes 0x00001100, which is 4352. The node size at header +18 is set to
    // 0x0100, which is 256.
    const Case cases[] = {
        {"signature", 1024, 'X'},
        {"block size not a power of two", 1024 + 42, 0x11},
        {"catalog node size 256", kCatalogHeader + 14 + 18, 0x01},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> b = bytes;
        b[c.at] = c.value;
        // The node size is 16 bits, so its second byte is also cleared to give exactly 256.
        if (c.at == kCatalogHeader + 14 + 18) b[c.at + 1] = 0x00;
        auto p = Parse(b, RecoveryMode::Standard, false);
        // A refused volume must list nothing under the root.
        EXPECT_EQ(p->FirstChild(p->Root()), kNoRow) << c.what;
    }
}

TEST_F(HfsGen, DamagedTreesEndWithoutAHang) {
    auto clean = Parse(bytes);
    const std::size_t all = OurView(*clean).size();
    // The catalog nodes are one block each and lie in blocks 6-9 and then 20-23, so node n is at
    // block nodeBlocks[n].
    const std::uint32_t firstLeaf = ByteView(bytes).Be32(kCatalogHeader + 14 + 10);
    const std::size_t nodeBlocks[] = {6, 7, 8, 9, 20, 21, 22, 23};
    const std::size_t leaf = nodeBlocks[firstLeaf] * kBlock;
    RowId dir = Find(*clean, "dir");
    RowId priv = Find(*clean, "^^^^HFS+ Private Data");
    ASSERT_NE(dir, kNoRow);
    ASSERT_NE(priv, kNoRow);

    struct Case {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> spoil;
        // Each spoiled image must still list at least atLeast rows and no more than 8 beyond the
        // clean count. CountFiles must not exceed the listing, so no damage may make the parser
        // loop or invent rows.
        std::size_t atLeast;  // rows still listed
    };
    const Case cases[] = {
        {"a leaf linking to itself", [&](auto& b) { Put32(b, leaf, firstLeaf); }, 1},
        {"total nodes 2^32 - 1", [&](auto& b) { Put32(b, kCatalogHeader + 14 + 22, 0xFFFFFFFF); }, all},
        {"an offset past the node", [&](auto& b) { b[leaf + kBlock - 2] = 0xFF; b[leaf + kBlock - 1] = 0xF0; }, 1},
        {"a folder whose parent is its child",
         [&](auto& b) {
             // Both keys begin with a 2-byte key length, so +2 is the parent id. The dir folder
             // and the private folder are made each other's parent.
             Put32(b, KeyAt(2, "dir") + 2, static_cast<std::uint32_t>(priv));
             std::size_t k = KeyAt(2, std::string(4, '\0') + "HFS+ Private Data");
             Put32(b, k + 2, static_cast<std::uint32_t>(dir));
         },
         4},
        {"an overflow record adding no blocks",
         [&](auto& b) {
             // The extents overflow tree's first leaf record is at block 3, after the 14-byte
             // descriptor and a 12-byte key. Each of its eight extent descriptors holds a start
             // and a count, and +4 zeroes each count.
             for (std::size_t i = 0; i < 64; i += 8) Put32(b, 3 * kBlock + 14 + 12 + i + 4, 0);
         },
         all},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> b = bytes;
        c.spoil(b);
        for (RecoveryMode mode : {RecoveryMode::Standard, RecoveryMode::Deep}) {
            auto p = Parse(b, mode);
            auto listed = OurView(*p);
            EXPECT_GE(listed.size(), c.atLeast) << c.what;
            EXPECT_LE(listed.size(), all + 8) << c.what;
            EXPECT_LE(p->CountFiles(p->Root()), listed.size()) << c.what;
            if (std::string(c.what) == "an overflow record adding no blocks") {
                // Only the 8 blocks given by the catalog record can be written.
                std::string part = Extract(*p, Find(*p, "fragmented.bin"), ExtractStatus::Partial);
                EXPECT_EQ(part.size(), 8 * kBlock) << "written as far as its known blocks go";
            }
            // In Deep mode the cycle must be broken, so dir appears as a path under ORPHAN_ENTRY.
            if (std::string(c.what) == "a folder whose parent is its child" && mode == RecoveryMode::Deep) {
                bool cut = false;
                for (const auto& [path, l] : OurView(*p))
                    cut |= path.rfind("ORPHAN_ENTRY/", 0) == 0 && path.size() > 4 && path.substr(path.size() - 4) == "/dir";
                EXPECT_TRUE(cut) << "the loop is cut under the orphan folder";
            }
        }
    }
}

TEST(HfsFixture, UtilLinuxSuperblockImageEndsCleanly) {
    std::string root = test::FixturesRoot();
    std::string packed = root + "/util-linux/images-fs/hfsplus.img.xz";
    // The test is skipped when the fixtures root or the packed image is absent. The image is
    // unpacked with the xz tool into a temporary folder.
    if (root.empty() || !fs::exists(packed)) GTEST_SKIP() << "fixtures absent";
    test::TempDir tmp;
    std::string image = (tmp / "hfsplus.img").string();
    ASSERT_EQ(std::system(("xz -dc '" + packed + "' > '" + image + "'").c_str()), 0);
    for (RecoveryMode mode : {RecoveryMode::Standard, RecoveryMode::Deep}) {
        FileReader reader;
        ASSERT_TRUE(reader.Open(image));
        RecordingPrompter prompter;
        HfsPlusParser p(LinksFor(reader, prompter));
        EXPECT_TRUE(p.Scan(mode)) << "the volume header and catalog are whole";
        // fls lists nothing but the metadata files.
        std::size_t listed = 0;
        // ORPHAN_ENTRY is not counted, so the volume must show no user files in either mode.
        for (const auto& [path, l] : OurView(p)) listed += path != "ORPHAN_ENTRY";
        EXPECT_EQ(listed, 0u);
    }
    // Plain HFS (signature 'BD') is another file system.
    std::string hfs = root + "/util-linux/images-fs/hfs.img.xz";
    if (!fs::exists(hfs)) return;
    std::string plain = (tmp / "hfs.img").string();
    ASSERT_EQ(std::system(("xz -dc '" + hfs + "' > '" + plain + "'").c_str()), 0);
    FileReader reader;
    ASSERT_TRUE(reader.Open(plain));
    RecordingPrompter prompter;
    HfsPlusParser p(LinksFor(reader, prompter));
    EXPECT_FALSE(p.Scan(RecoveryMode::Deep));
}

}  // namespace
}  // namespace tarnwell

namespace tarnwell {
namespace {

// Keeps only the step of the most recent Report. Report and Last share last_ under mutex_, so they
// may run on different threads.
class LastStatus final : public ProgressSink {
public:
    void SetRange(std::int64_t, std::int64_t) override {}
    void SetPosition(std::int64_t) override {}
    void Report(const Event& event) override {
        std::lock_guard lock(mutex_);
        last_ = event.step;
    }
    Step Last() {
        std::lock_guard lock(mutex_);
        return last_;
    }

private:
    std::mutex mutex_;
    Step last_ = Step::None;
};

// A whole scan job must end by reporting ScanDone with a Completed outcome, or ScanAborted with an
// Aborted outcome. Overwriting the first signature byte at 1024 gives the aborted cases.
TEST(HfsScanJob, EndsWithWorkDoneOrWorkAborted) {
    std::string image = test::ImagePath("hfsplus-gen");
    if (image.empty()) GTEST_SKIP() << "image not committed";
    struct Case {
        RecoveryMode mode;
        bool spoil;
        Step status;
        ScanOutcome outcome;
    };
    const Case cases[] = {
        {RecoveryMode::Standard, false, Step::ScanDone, ScanOutcome::Completed},
        {RecoveryMode::Deep, false, Step::ScanDone, ScanOutcome::Completed},
        {RecoveryMode::Standard, true, Step::ScanAborted, ScanOutcome::Aborted},
        {RecoveryMode::Deep, true, Step::ScanAborted, ScanOutcome::Aborted},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes = Bytes(image);
        if (c.spoil) bytes[1024] = 'X';
        ScanSession session;
        session.reader = std::make_unique<MemoryReader>(bytes);
        session.selectedVolume.fileSystem = "HFS+";
        session.selectedVolume.sizeText = "1  MB";
        session.recoveryMode = c.mode;
        LastStatus progress;
        RecordingPrompter prompter;
        ScanJob job(session, progress, prompter);
        ASSERT_TRUE(job.Start());
        job.Wait();
        EXPECT_EQ(progress.Last(), c.status);
        EXPECT_EQ(job.Outcome(), c.outcome);
        if (!c.spoil) {
            // A completed scan leaves a parser whose root has at least one child.
            EXPECT_NE(job.Parser()->FirstChild(job.Parser()->Root()), kNoRow);
        }
    }
}

}  // namespace
}  // namespace tarnwell

namespace tarnwell {
namespace {

TEST(HfsMutations, SpoiledTreesNeverCrashAndExtractionEnds) {
    std::string image = test::ImagePath("hfsplus-gen");
    if (image.empty()) GTEST_SKIP() << "image not committed";
    // Runs 4 fill bytes times 3 strides times 2 modes, for 24 parses of damaged images. The Scan
    // result is ignored, and saving the root must end with no more files than the parser has rows.
    const std::vector<std::uint8_t> clean = Bytes(image);
    // The B-tree blocks: extents 2-3, attributes 4-5, catalog 6-9 and 20-23.
    const std::size_t treeBlocks[] = {2, 3, 4, 5, 6, 7, 8, 9, 20, 21, 22, 23};
    for (std::uint8_t fill : {0x00, 0x01, 0x0E, 0xFF}) {
        for (std::size_t stride : {5u, 13u, 61u}) {
            std::vector<std::uint8_t> b = clean;
            for (std::size_t block : treeBlocks)
                for (std::size_t i = block * 4096 + 1; i < (block + 1) * 4096; i += stride) b[i] = fill;
            for (RecoveryMode mode : {RecoveryMode::Standard, RecoveryMode::Deep}) {
                MemoryReader reader(b);
                RecordingPrompter prompter;
                HfsPlusParser p(LinksFor(reader, prompter));
                p.Scan(mode);
                test::TempDir out;
                OutputWriter writer(out.path().string());
                SaveSummary saved = p.SaveFolder(p.Root(), writer, writer.Root());
                EXPECT_LE(saved.files, p.RowCount()) << int(fill) << "/" << stride;
            }
        }
    }
}

}  // namespace
}  // namespace tarnwell

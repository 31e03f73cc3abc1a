// The parser on volumes made by mkntfs and ntfs-3g, against The Sleuth Kit's
// view of the same images (fls -r -p, icat checksums recorded beside them).

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "core/FileTime.h"
#include "device/FileReader.h"
#include "fs/FileSystemRegistry.h"
#include "ntfs/NtfsTestSupport.h"
#include "support/TestImages.h"

namespace tarnwell {
namespace {

using test::ExtractTo;
using test::ScannedVolume;

// Checks the NTFS parser on disk images made by mkntfs and ntfs-3g against The Sleuth Kit's
// listing (fls) and per-file MD5 sums (icat) stored beside each image. Each test loads a named
// image, scans it in Standard, Deep or Advanced mode, and compares paths, row flags, sizes, times
// and extracted bytes; here the image is loaded and handed to the scan, and a null result means
// the image could not be loaded, so callers skip. Row ids equal MFT record numbers throughout, so
// fls and icat record numbers are used directly as rows. Further tests damage the boot sector in
// memory, stop a scan early, pick an MFT candidate by hand, and record progress events and
// prompts.
std::unique_ptr<ScannedVolume> ScanImage(const std::string& name, RecoveryMode mode) {
    auto reader = test::LoadImage(name);
    if (!reader) return nullptr;
    return test::ScanReader(std::move(reader), mode);
}

// True when at least one row was listed at exactly this path; partial paths do not match.
bool Has(const ScannedVolume& v, const std::string& path) { return v.paths.count(path) > 0; }

using test::RowAt;

// What fls lists, we list at the same path: live entries always, deleted ones
// whenever the record still carries that name (fls also lists names left in
// folder indexes whose records were reused since).
void ExpectListsWhatFlsLists(const ScannedVolume& v, const std::string& image) {
    // An empty reference listing fails the test instead of letting every check pass with nothing
    // compared.
    std::vector<test::FlsLine> fls = test::ReadFls(image);
    ASSERT_FALSE(fls.empty());
    int checked = 0;
    for (const test::FlsLine& f : fls) {
        // Entries in a $RECYCLE.BIN folder whose own name starts with $R are not listed under that
        // name; the recycle bin test expects the $R name absent.
        if (f.path.rfind("$RECYCLE.BIN/", 0) == 0 && f.path.find("/$R") != std::string::npos) continue;  // renamed
        std::string path = f.path;
        // The prefix "$OrphanFiles/" is 13 characters, so "$OrphanFiles/x.txt" becomes
        // "ORPHAN_ENTRY/x.txt".
        if (path.rfind("$OrphanFiles/", 0) == 0) path = "ORPHAN_ENTRY/" + path.substr(13);
        // A deleted fls entry is compared only if its record number is a row, that row's name
        // equals the path's last component, and the row is marked deleted; otherwise the record
        // was reused and the name lives on only in the index.
        if (f.deleted) {
            std::string last = path.substr(path.find_last_of('/') + 1);
            if (f.record >= v.parser->RowCount() || v.parser->Name(f.record) != last ||
                !v.parser->Info(f.record).deleted)
                continue;
        }
        // Only entries that reach this point count towards the final check.
        ++checked;
        auto range = v.paths.equal_range(path);
        bool found = false;
        // Several rows may share one path; the entry is found only if one of them comes from fls's
        // record number.
        for (auto it = range.first; it != range.second; ++it)
            if (v.parser->Entry(it->second).recordNumber == f.record) found = true;
        EXPECT_TRUE(found) << image << ": " << path << " (record " << f.record << ")";
        // The row is taken straight from fls's record number, as rows are numbered by record.
        if (found) {
            // fls marks the name's state; a name still in its folder's index
            // may belong to a freed record, which we show as deleted.
            RowId row = f.record;
            if (f.deleted) {
                EXPECT_TRUE(v.parser->Info(row).deleted) << path;
            }
            EXPECT_EQ(v.parser->Info(row).folder, f.folder) << path;
        }
    }
    // More than 10 compared entries are required, so a listing that was almost wholly skipped
    // still fails.
    EXPECT_GT(checked, 10);
}

// Every file icat reads is extracted with the same bytes.
void ExpectExtractsWhatIcatReads(ScannedVolume& v, const std::string& image, std::size_t limit = 200) {
    std::vector<test::IcatSum> sums = test::ReadSums(image);
    ASSERT_FALSE(sums.empty());
    test::TempDir out;
    std::size_t done = 0;
    for (const test::IcatSum& s : sums) {
        // done is incremented before the test, so exactly limit sums are extracted when there are
        // more.
        if (done++ >= limit) break;
        // The icat record number is used as the row id, so it must be below the row count.
        ASSERT_LT(s.record, v.parser->RowCount()) << s.path;
        ExtractStatus status;
        std::string file = ExtractTo(*v.parser, s.record, out, &status);
        EXPECT_EQ(status, ExtractStatus::Ok) << s.path;
        EXPECT_EQ(test::Md5Of(file), s.md5) << image << ": " << s.path;
    }
}

// Parameterised by image name, looked up by the image helpers.
class NtfsImages : public ::testing::TestWithParam<std::string> {};

TEST_P(NtfsImages, ListsAndRecoversLikeTheSleuthKit) {
    auto v = ScanImage(GetParam(), RecoveryMode::Standard);
    // Images absent from the checkout skip these tests rather than fail them.
    if (!v) GTEST_SKIP() << "image not committed";
    ASSERT_TRUE(v->scanned);
    ExpectListsWhatFlsLists(*v, GetParam());
    ExpectExtractsWhatIcatReads(*v, GetParam());
}

// The suite runs the comparison once per named image.
INSTANTIATE_TEST_SUITE_P(ClusterSizes, NtfsImages, ::testing::Values("ntfs-4k", "ntfs-512", "ntfs-64k"));

// Builds the parser through the registry by file system name instead of constructing NtfsParser,
// and reads the image file through a FileReader while the guard is held.
TEST(NtfsImage, MadeThroughTheFactoryAndNeverWritten) {
    std::string path = test::ImagePath("ntfs-512");
    if (path.empty()) GTEST_SKIP();
    test::UnchangedGuard unchanged(path);
    FileReader reader;
    ASSERT_TRUE(reader.Open(path));
    ParserLinks links;
    links.view = VolumeView(reader);
    links.volume.fileSystem = "ntfs";
    auto parser = MakeParser("ntfs", links);
    ASSERT_NE(parser, nullptr);
    ASSERT_TRUE(parser->Scan(RecoveryMode::Standard));
    EXPECT_EQ(parser->Info(parser->Root()).name, "ROOT");
    std::set<std::string> top;
    for (RowId r = parser->FirstChild(parser->Root()); r != kNoRow; r = parser->NextSibling(r))
        top.insert(parser->Info(r).name);
    EXPECT_TRUE(top.count("dir") && top.count("big.txt") && top.count("$MFT"));
    // A std::set is sorted by name, so rbegin is the greatest name, not the last child; this check
    // amounts to the orphan folder being present, and its place is checked by the walk below.
    EXPECT_EQ(*top.rbegin() == "ORPHAN_ENTRY" || top.count("ORPHAN_ENTRY"), true);
    // The orphan folder is the root's last child.
    RowId last = kNoRow;
    // Walks the sibling chain to its end, keeping the last row seen.
    for (RowId r = parser->FirstChild(parser->Root()); r != kNoRow; r = parser->NextSibling(r)) last = r;
    EXPECT_EQ(parser->Info(last).name, "ORPHAN_ENTRY");
}

TEST(NtfsImage, SizesTimesAndTextsOfRows) {
    auto v = ScanImage("ntfs-4k", RecoveryMode::Standard);
    if (!v) GTEST_SKIP();
    RowId small = RowAt(*v, "Docs/resident690.txt");
    ASSERT_NE(small, kNoRow);
    // The file sits resident in its record, 690 bytes long.
    EntryInfo info = v->parser->Info(small);
    EXPECT_EQ(info.size, 690u) << "a resident file has its value's length";
    EXPECT_EQ(v->parser->FormatSize(small), "690 Bytes");
    // Times from $STANDARD_INFORMATION, UTC as stored (the script's touch -d).
    EXPECT_EQ(IsoText(info.modified), "2024-03-05T14:30:15Z");
    EXPECT_EQ(IsoText(info.accessed), "2024-03-05T14:30:15Z");
    // Creation time is checked only for being valid and marked UTC.
    EXPECT_TRUE(info.created.valid && info.created.utc);
    EXPECT_EQ(v->parser->Info(RowAt(*v, "Docs/Sub/tenthousand.txt")).size, 10000u);
    // The attribute text of a file in the Squeezed folder must contain "-C".
    EXPECT_EQ(v->parser->Info(RowAt(*v, "Squeezed/text.txt")).attributes.find("-C") != std::string::npos, true);
    EXPECT_TRUE(v->parser->Info(RowAt(*v, "Docs")).folder);
    EXPECT_TRUE(v->parser->Info(RowAt(*v, "Gone")).deleted) << "a deleted folder";
    EXPECT_TRUE(v->parser->Info(RowAt(*v, "Gone/one.txt")).deleted);

    // The output file gets the record's times.
    test::TempDir out;
    std::string file = ExtractTo(*v->parser, small, out);
    // Only whole seconds are compared; sub-second parts are not checked.
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, info.modified.seconds);
    EXPECT_EQ(st.st_atim.tv_sec, info.accessed.seconds);
}

TEST(NtfsImage, LongNamesWinOverDosNames) {
    auto v = ScanImage("ntfs-4k", RecoveryMode::Standard);
    if (!v) GTEST_SKIP();
    // Any '~' counts as a sign of an 8.3 name, so a long name holding '~' would also fail here.
    for (const auto& [path, row] : v->paths)
        EXPECT_EQ(path.find('~'), std::string::npos) << "a DOS 8.3 name was listed: " << path;
    EXPECT_TRUE(Has(*v, "Docs/A rather long file name that has no short form at all.document"));
}

TEST(NtfsImage, AttributeListFileWithItsNameAndDataInExtensionRecords) {
    auto v = ScanImage("ntfs-4k", RecoveryMode::Standard);
    if (!v) GTEST_SKIP();
    RowId row = RowAt(*v, "fragmented.txt");
    ASSERT_NE(row, kNoRow);
    EXPECT_TRUE(v->parser->Entry(row).hasAttributeList);
    std::uint64_t size = v->parser->Info(row).size;
    // Over 8 MiB, so the data spans enough runs to need extension records.
    EXPECT_GT(size, 8u << 20);
    test::TempDir out;
    ExtractStatus status;
    std::string file = ExtractTo(*v->parser, row, out, &status);
    EXPECT_EQ(status, ExtractStatus::Ok);
    // Expected bytes are the repeating pattern regenerated at the listed size.
    EXPECT_EQ(test::ReadWhole(file), test::Pattern("fragmented", size));
}

TEST(NtfsImage, RecycleBinNamesOfBothIndexVersions) {
    auto v = ScanImage("ntfs-4k", RecoveryMode::Standard);
    if (!v) GTEST_SKIP();
    // Files sit in a per-user folder named by a SID.
    const std::string bin = "$RECYCLE.BIN/S-1-5-21-1000-1001/";
    EXPECT_TRUE(Has(*v, bin + "report.txt")) << "version 1";
    EXPECT_TRUE(Has(*v, bin + "Ferien in Zürich.jpg")) << "version 2";
    EXPECT_FALSE(Has(*v, bin + "$RABC123.txt"));
    EXPECT_TRUE(Has(*v, bin + "$IABC123.txt")) << "the index files keep their names";
    test::TempDir out;
    EXPECT_EQ(test::ReadWhole(ExtractTo(*v->parser, RowAt(*v, bin + "report.txt"), out)), test::Pattern("report", 4000));
}

TEST(NtfsImage, FiveThousandFilesInOneFolder) {
    auto v = ScanImage("ntfs-many", RecoveryMode::Standard);
    if (!v) GTEST_SKIP();
    int n = 0;
    // Counts paths starting with "crowd/file", which excludes the folder itself.
    for (const auto& [path, row] : v->paths)
        if (path.rfind("crowd/file", 0) == 0) ++n;
    EXPECT_EQ(n, 5000);
    test::TempDir out;
    EXPECT_EQ(test::ReadWhole(ExtractTo(*v->parser, RowAt(*v, "crowd/file04321.txt"), out)), "4321\n");
    // CountFiles on the folder must agree with the paths counted above.
    EXPECT_EQ(v->parser->CountFiles(RowAt(*v, "crowd")), 5000u);
}

TEST(NtfsImage, ZeroedBootSectorIsReadThroughTheMftSearch) {
    auto reader = test::LoadImage("ntfs-4k");
    if (!reader) GTEST_SKIP();
    std::vector<std::uint8_t> bytes = reader->Bytes();
    // Zeroing the first 512 bytes wipes the boot sector; the third argument is the image size in
    // MiB.
    std::memset(bytes.data(), 0, 512);
    auto v = test::ScanReader(std::make_unique<MemoryReader>(bytes), RecoveryMode::Standard, bytes.size() >> 20);
    ASSERT_TRUE(v->scanned);
    EXPECT_EQ(v->parser->ClusterSize(), 4096u) << "taken from where $MFT lies and what its runs say";
    ExpectListsWhatFlsLists(*v, "ntfs-4k");
    test::TempDir out;
    RowId row = RowAt(*v, "fragmented.txt");
    ASSERT_NE(row, kNoRow);
    // The expected length comes from the parser's own size for the row.
    EXPECT_EQ(test::ReadWhole(ExtractTo(*v->parser, row, out)), test::Pattern("fragmented", v->parser->Info(row).size));
}

TEST(NtfsImage, DeepModeFindsTheFilesOfTheVolumeUnderTheirFolders) {
    auto v = ScanImage("ntfs-4k", RecoveryMode::Deep);
    if (!v) GTEST_SKIP();
    for (const char* path : {"Docs/small.txt", "Docs/Sub/tenthousand.txt", "Squeezed/mixed.bin", "fragmented.txt",
                             "Gone/one.txt", "Docs/日本語の名前.txt"})
        EXPECT_TRUE(Has(*v, path)) << path;
    // Rows found on the disk read their data as the MFT's rows do.
    test::TempDir out;
    int compared = 0;
    for (const test::IcatSum& s : test::ReadSums("ntfs-4k")) {
        // Paths under fill/ and recycle bin $R files are left out; every other summed file must be
        // found and match.
        if (s.path.rfind("fill/", 0) == 0 || s.path.find("/$R") != std::string::npos) continue;
        RowId row = RowAt(*v, s.path);
        ASSERT_NE(row, kNoRow) << s.path;
        EXPECT_EQ(test::Md5Of(ExtractTo(*v->parser, row, out)), s.md5) << s.path;
        ++compared;
    }
    // More than 12 matches keep the loop from passing with little compared.
    EXPECT_GT(compared, 12);
}

TEST(NtfsImage, DeepModeListsTheFilesOfAReformattedVolume) {
    auto standard = ScanImage("ntfs-reformatted", RecoveryMode::Standard);
    if (!standard) GTEST_SKIP();
    // A Standard scan of the reformatted volume lists no path containing "old".
    for (const auto& [path, row] : standard->paths) EXPECT_EQ(path.find("old"), std::string::npos) << path;

    auto v = ScanImage("ntfs-reformatted", RecoveryMode::Deep);
    EXPECT_TRUE(Has(*v, "new.txt"));
    std::set<std::string> names;
    std::map<std::string, RowId> byName;
    // Paths are reduced to their last component, as Deep mode may place these files under other
    // folders; emplace keeps the first row per name.
    for (const auto& [path, row] : v->paths) {
        std::string last = path.substr(path.find_last_of('/') + 1);
        names.insert(last);
        byName.emplace(last, row);
    }
    for (int i = 0; i < 40; ++i) EXPECT_TRUE(names.count("old" + std::to_string(i) + ".txt")) << i;
    EXPECT_TRUE(names.count("inner.txt"));
    test::TempDir out;
    // Each file must come back as its pattern at the given length, 1500 and 9000 bytes.
    EXPECT_EQ(test::ReadWhole(ExtractTo(*v->parser, byName.at("old7.txt"), out)), test::Pattern("old7", 1500));
    EXPECT_EQ(test::ReadWhole(ExtractTo(*v->parser, byName.at("inner.txt"), out)), test::Pattern("innerfile", 9000));
}

TEST(NtfsImage, StopKeepsWhatWasFound) {
    auto reader = test::LoadImage("ntfs-many");
    if (!reader) GTEST_SKIP();
    // The stop is requested before Scan starts, and the scan's result is ignored.
    JobControl control;
    control.RequestStop();
    ParserLinks links;
    links.view = VolumeView(*reader);
    links.control = &control;
    NtfsParser parser(links);
    parser.Scan(RecoveryMode::Standard);
    EXPECT_EQ(parser.Info(parser.Root()).name, "ROOT");
    EXPECT_NE(parser.FirstChild(parser.Root()), kNoRow) << "the orphan folder is there even after a stop";
}

}  // namespace
}  // namespace tarnwell

namespace tarnwell {
namespace {

TEST(NtfsImage, MftCandidatesLeadTheAdvancedModeToTheWholeTree) {
    auto reader = test::LoadImage("ntfs-4k");
    if (!reader) GTEST_SKIP();
    std::vector<std::uint8_t> bytes = reader->Bytes();
    // Boot sector bytes 48 to 55 hold the MFT's cluster number; times the 4096-byte cluster gives
    // its byte offset, read before the sector is zeroed.
    std::uint64_t mftAt = ByteView(bytes).Le64(48) * 4096;
    std::memset(bytes.data(), 0, 512);  // the advanced page is for volumes like this one
    MemoryReader damaged(bytes);
    ParserLinks links;
    links.view = VolumeView(damaged);
    links.volume.sizeText = std::to_string(bytes.size() >> 20) + "  MB";
    NtfsParser parser(links);
    ASSERT_EQ(parser.FindMftCandidates(8), 1u) << "$MFT only: the mirror holds no $Boot seven records on";
    EXPECT_EQ(parser.MftCandidates()[0].entry.recordOffset, mftAt);
    EXPECT_EQ(parser.MftCandidates()[0].clusterSize, 4096u);

    // Chooses the first candidate; Advanced mode then scans from its MFT.
    parser.SelectMftCandidate(0, 8);
    ASSERT_TRUE(parser.Scan(RecoveryMode::Advanced));
    auto paths = test::TreePaths(parser);
    for (const char* path : {"Docs/Sub/tenthousand.txt", "fragmented.txt", "Squeezed/text.txt", "Gone/two.txt"})
        EXPECT_TRUE(paths.count(path)) << path;
}

}  // namespace
}  // namespace tarnwell

namespace tarnwell {
namespace {

// Records the progress range's upper bound, the last position and every reported event.
class RecordingProgress final : public ProgressSink {
public:
    void SetRange(std::int64_t, std::int64_t upper) override { this->upper = upper; }
    void SetPosition(std::int64_t p) override { last = p; }
    void Report(const Event& event) override { said.push_back(event); }
    // A count of -1 matches an event of that step with any count.
    bool Said(Step step, std::int64_t count = -1) const {
        return std::any_of(said.begin(), said.end(),
                           [&](const Event& e) { return e.step == step && (count < 0 || e.count == count); });
    }
    std::vector<Event> said;
    std::int64_t upper = 0, last = 0;
};

TEST(NtfsImage, StatusTextsAndMessages) {
    auto reader = test::LoadImage("ntfs-512");
    if (!reader) GTEST_SKIP();
    std::vector<std::uint8_t> bytes = reader->Bytes();
    // Runs once on the intact image, then with its boot sector zeroed; bytes is changed in place,
    // so the zeroed copy is also what the Deep scan below reads.
    for (bool zeroed : {false, true}) {
        if (zeroed) std::memset(bytes.data(), 0, 512);
        MemoryReader image(bytes);
        RecordingProgress progress;
        RecordingPrompter prompter;
        ParserLinks links;
        links.view = VolumeView(image);
        links.progress = &progress;
        links.prompter = &prompter;
        NtfsParser parser(links);
        ASSERT_TRUE(parser.Scan(RecoveryMode::Standard));
        EXPECT_TRUE(progress.Said(Step::NtfsParsingMft));
        if (zeroed) {
            EXPECT_TRUE(progress.Said(Step::NtfsBootCorrupt));
            EXPECT_TRUE(progress.Said(Step::NtfsFoundMft));
        } else {
            EXPECT_TRUE(progress.Said(Step::NtfsBootFine));
            EXPECT_TRUE(progress.Said(Step::NtfsGotRun));
        }
        EXPECT_TRUE(progress.Said(Step::NtfsRecord, 0));
        // Progress must end exactly at its upper bound.
        EXPECT_EQ(progress.last, progress.upper);
        // The scan itself prompts nothing; only the extraction below does.
        EXPECT_TRUE(prompter.informed.empty());

        // A folder is no file to extract.
        auto paths = test::TreePaths(parser);
        test::TempDir out;
        test::ExtractTo(parser, paths.find("dir")->second, out);
        // Extracting a folder gives exactly one IsDirectory message naming it.
        ASSERT_EQ(prompter.informed.size(), 1u);
        EXPECT_EQ(prompter.informed[0].step, Step::IsDirectory);
        EXPECT_EQ(prompter.informed[0].name, "dir");
    }

    MemoryReader image(bytes);
    RecordingProgress progress;
    ParserLinks links;
    links.view = VolumeView(image);
    links.progress = &progress;
    NtfsParser parser(links);
    parser.Scan(RecoveryMode::Deep);
    EXPECT_TRUE(progress.Said(Step::NtfsDeepScanning));
    // A Deep scan reports its scanning step and a record event with count 1.
    EXPECT_TRUE(progress.Said(Step::NtfsDeepRecord, 1));
}

}  // namespace
}  // namespace tarnwell

// The ext parser against images made by mke2fs and debugfs (and one by the
// kernel), checked against The Sleuth Kit's view of each.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "ExtTestSupport.h"
#include "support/TempDir.h"
#include "support/TestImages.h"

namespace tarnwell::test {
namespace {

namespace fs = std::filesystem;

// The image names; each one runs as a separate instance of the three parameterized tests below,
// and ImagePath's empty result for an image that isn't present turns that instance into a skip
// rather than a failure.
const std::vector<std::string> kImages = {"ext2-1k",    "ext2-rev0",   "ext3-4k",     "ext4",
                                          "ext4-1k-punched", "ext4-32bit", "ext4-inline", "ext4-metabg",
                                          "ext4-64k",   "ext4-kernel", "ext4-churn"};

using test::Slurp;

// The parameter is an image name; the fixture itself adds no state.
class ExtImage : public ::testing::TestWithParam<std::string> {};

// Every name fls lists is listed under the same path with the same deleted
// mark and kind; nothing is listed live that fls does not list live.
TEST_P(ExtImage, ListsWhatFlsLists) {
    std::string path = ImagePath(GetParam());
    if (path.empty()) GTEST_SKIP() << GetParam() << " is not committed";
    // The guard lives until the test returns, so it spans the scan, the listing and every lookup
    // that follows.
    UnchangedGuard guard(path);
    ScannedImage img = ScanImage(path);
    ASSERT_TRUE(img.scanned);
    // ListAll maps each listed path to its Listed record, whose id, deleted, folder and orphan
    // marks the checks below read.
    auto listed = ListAll(*img.parser);
    auto fls = ReadFls(GetParam());
    // An empty fls listing would let the loop pass without checking anything, so it fails the test
    // instead.
    ASSERT_FALSE(fls.empty());
    std::set<std::string> flsLive;
    for (const FlsLine& f : fls) {
        auto it = listed.find(f.path);
        ASSERT_NE(it, listed.end()) << f.path;
        EXPECT_EQ(it->second.deleted, f.deleted) << f.path;
        EXPECT_EQ(it->second.folder, f.type == 'd') << f.path;
        // Row gives the parser's ext row for the id; the check expects key + 1 to equal fls's
        // inode number, so key counts from zero (key 11 is fls inode 12).
        const ExtEntry* row = img.ext().Row(it->second.id);
        // fls lines with inode 0 carry no number to compare, so only path, deleted mark and kind
        // are checked for them.
        if (f.inode != 0) {
            EXPECT_EQ(row->key + 1, f.inode) << f.path;
        }
        if (!f.deleted) flsLive.insert(f.path);
    }
    // The reverse direction: a name the parser shows live must be live in fls too; orphan rows and
    // the ORPHAN_ENTRY path are left out of this check.
    for (const auto& [p, l] : listed)
        if (!l.deleted && !l.orphan && p != "ORPHAN_ENTRY") {
            EXPECT_TRUE(flsLive.count(p)) << "listed live: " << p;
        }
}

// Slack keeps stale copies of live names (splits, packing, renames): one with
// the name and inode of a live entry of its folder is that entry, not a second,
// deleted file.
TEST_P(ExtImage, NoLiveFileListedAgainAsDeleted) {
    std::string path = ImagePath(GetParam());
    if (path.empty()) GTEST_SKIP() << GetParam() << " is not committed";
    ScannedImage img = ScanImage(path);
    ASSERT_TRUE(img.scanned);
    std::map<std::string, std::uint32_t> live;  // path -> inode
    auto listed = ListAll(*img.parser);
    for (const auto& [p, l] : listed)
        if (!l.deleted && p.find(" #") == std::string::npos) live[p] = img.ext().Row(l.id)->key;
    for (const auto& [p, l] : listed) {
        if (!l.deleted) continue;
        // Stripping from " #" lets "a.txt #2" be looked up as "a.txt"; a name without the suffix
        // has find return npos, and substr(0, npos) keeps it whole.
        auto it = live.find(p.substr(0, p.find(" #")));
        if (it != live.end()) {
            // A deleted name may share a live file's path only if it points at a different inode;
            // the same path with the same inode would be that live entry counted twice.
            EXPECT_NE(it->second, img.ext().Row(l.id)->key) << "listed again as deleted: " << p;
        }
    }
}

// The bytes of every file icat was asked for, deleted ones included.
TEST_P(ExtImage, ExtractsIcatsBytes) {
    std::string path = ImagePath(GetParam());
    if (path.empty()) GTEST_SKIP() << GetParam() << " is not committed";
    UnchangedGuard guard(path);
    ScannedImage img = ScanImage(path);
    ASSERT_TRUE(img.scanned);
    auto listed = ListAll(*img.parser);
    // ReadIcat gives, for each file icat read, its path, size and checksum; an empty result means
    // icat read none of this image's files.
    auto icat = ReadIcat(GetParam());
    if (icat.empty()) GTEST_SKIP() << "icat could not read this image's files";
    for (const IcatLine& want : icat) {
        // 256u << 20 is 256 MiB; anything larger is left to FileOverFourGiB.
        if (want.size > (256u << 20)) continue;  // the one over 4 GiB has its own test
        auto it = listed.find(want.path);
        ASSERT_NE(it, listed.end()) << want.path;
        // CksumSink keeps only a byte count and a checksum, so large files are never held in
        // memory.
        CksumSink sink;
        ExtractStatus status = img.parser->ExtractData(it->second.id, sink);
        // A non-empty note means the row's inode now belongs to another file; ExtractData must
        // then fail instead of returning those bytes (see the ext4-churn test, whose note is "data
        // reused by another file").
        if (!img.parser->Info(it->second.id).note.empty()) {
            // icat reads the inode as it is now: another file's bytes, which are not this name's.
            EXPECT_EQ(status, ExtractStatus::Failed) << want.path;
            continue;
        }
        // Any status but WriteFailed is accepted here; the size and checksum decide the result.
        EXPECT_NE(status, ExtractStatus::WriteFailed) << want.path;
        EXPECT_EQ(sink.size, want.size) << want.path;
        EXPECT_EQ(sink.Value(), want.crc) << want.path;
    }
}

// Test names may hold only letters, digits and underscores, so "ext4-1k-punched" is named
// ext4_1k_punched.
INSTANTIATE_TEST_SUITE_P(Images, ExtImage, ::testing::ValuesIn(kImages),
                         [](const auto& info) {
                             std::string n = info.param;
                             for (char& c : n) if (c == '-') c = '_';
                             return n;
                         });

// The result of Open: an empty path means the image is absent, and listed stays empty when the
// scan failed.
struct Opened {
    std::string path;
    ScannedImage img;
    std::map<std::string, Listed> listed;
};

// Callers check path first and then scanned; listed is filled only after a successful scan.
Opened Open(const std::string& name) {
    Opened o;
    o.path = ImagePath(name);
    if (o.path.empty()) return o;
    o.img = ScanImage(o.path);
    if (o.img.scanned) o.listed = ListAll(*o.img.parser);
    return o;
}

// Each case fixes the expected bytes and the modification time to the nanosecond; only the ext4
// hello.txt case carries a sub-second part, 500000000 ns.
TEST(ExtExtraction, FilesLandWithTheirBytesAndTimes) {
    struct Case {
        std::string image, file, content;
        std::int64_t mtime;
        long nanoseconds;
    };
    const std::vector<Case> cases = {
        {"ext2-1k", "hello.txt", Gen("hello", 100), CivilToSeconds(2024, 6, 1, 11, 1, 0), 0},
        {"ext2-1k", "docs/deep/deeper/leaf.txt", Gen("hello", 100), CivilToSeconds(1999, 12, 31, 23, 59, 58), 0},
        {"ext4", "hello.txt", Gen("hello", 100), CivilToSeconds(2024, 6, 1, 11, 1, 0), 500000000},
        {"ext4", "Grüße/naïve café.txt", Gen("small", 3000), 1700000000, 0},
        {"ext2-rev0", "folder/medium.txt", Gen("medium", 300000), 1700000000, 0},
        {"ext4-kernel", "hello.txt", Gen("hello", 100), CivilToSeconds(2024, 6, 1, 11, 1, 0), 0},
    };
    for (const Case& c : cases) {
        Opened o = Open(c.image);
        // A missing image skips just that case; the remaining cases still run.
        if (o.path.empty()) continue;
        UnchangedGuard guard(o.path);
        ASSERT_TRUE(o.img.scanned) << c.image;
        auto it = o.listed.find(c.file);
        ASSERT_NE(it, o.listed.end()) << c.image << ": " << c.file;
        TempDir out;
        OutputWriter writer(out.path().string());
        // ExtractFile writes under writer.Root() using the file's own name only, so
        // docs/deep/deeper/leaf.txt lands as out/leaf.txt, which is why the path is rebuilt from
        // filename() on the next line.
        EXPECT_EQ(o.img.parser->ExtractFile(it->second.id, writer, writer.Root()), ExtractStatus::Ok);
        fs::path written = out / fs::path(c.file).filename().string();
        // A plain == keeps gtest from printing up to 300000 bytes on a mismatch.
        EXPECT_TRUE(Slurp(written) == c.content) << c.image << ": " << c.file;
        struct stat st {};
        // POSIX stat gives st_mtim with separate seconds and nanoseconds, so both parts of the
        // time are checked.
        ASSERT_EQ(::stat(written.c_str(), &st), 0);
        EXPECT_EQ(st.st_mtim.tv_sec, c.mtime) << c.image << ": " << c.file;
        EXPECT_EQ(st.st_mtim.tv_nsec, c.nanoseconds) << c.image << ": " << c.file;
    }
}

TEST(ExtExtraction, SavesAFolderTreeWithEveryFile) {
    Opened o = Open("ext3-4k");
    if (o.path.empty()) GTEST_SKIP();
    auto docs = o.listed.find("docs");
    ASSERT_NE(docs, o.listed.end());
    // docs holds small.txt, medium.txt and deep/deeper/leaf.txt; CountFiles counts the files down
    // the whole tree and not the folders in it, giving 3.
    EXPECT_EQ(o.img.parser->CountFiles(docs->second.id), 3u);
    TempDir out;
    OutputWriter writer(out.path().string());
    // SaveFolder writes the folder's contents straight into the root, so the files appear under
    // out/ rather than out/docs/.
    SaveSummary s = o.img.parser->SaveFolder(docs->second.id, writer, writer.Root());
    EXPECT_EQ(s.files, 3u);
    EXPECT_EQ(Slurp(out / "small.txt"), Gen("small", 3000));
    EXPECT_TRUE(Slurp(out / "medium.txt") == Gen("medium", 300000));
    EXPECT_EQ(Slurp(out / "deep/deeper/leaf.txt"), Gen("hello", 100));
    EXPECT_EQ(writer.FilesFailed(), 0u);
}

TEST(ExtEntries, LinksDevicesAndHardLinks) {
    for (const std::string image : {"ext2-1k", "ext4", "ext4-64k"}) {
        Opened o = Open(image);
        if (o.path.empty()) continue;
        ASSERT_TRUE(o.img.scanned);
        auto& p = *o.img.parser;
        // Reads an entry's data into a string: for a symlink that is its target text, and
        // "<missing>" stands for a name the listing lacks.
        auto target = [&](const std::string& name) {
            StringSink sink;
            auto it = o.listed.find(name);
            if (it == o.listed.end()) return std::string("<missing>");
            p.ExtractData(it->second.id, sink);
            return sink.bytes;
        };
        EXPECT_EQ(target("fast-link"), "docs/small.txt") << image;
        // This target is longer than the 60 bytes of an inode's block area, so unlike fast-link it
        // is read from a data block.
        EXPECT_EQ(target("slow-link"),
                  "/a-long-target/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/"
                  "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb/docs/small.txt")
            << image;
        // Devices and FIFOs are listed as files and never read.
        for (const char* special : {"fifo", "null-device"}) {
            auto it = o.listed.find(special);
            ASSERT_NE(it, o.listed.end()) << image << ": " << special;
            EXPECT_FALSE(it->second.folder);
            EXPECT_EQ(target(special), "") << special;
        }
        // Both names of the hard link, one inode.
        auto a = o.listed.find("docs/small.txt"), b = o.listed.find("hard-link.txt");
        ASSERT_NE(a, o.listed.end());
        ASSERT_NE(b, o.listed.end());
        // Equal row keys mean both names point at the same inode.
        EXPECT_EQ(o.img.ext().Row(a->second.id)->key, o.img.ext().Row(b->second.id)->key);
        EXPECT_EQ(target("hard-link.txt"), Gen("small", 3000));
        EXPECT_EQ(o.listed.count("."), 0u) << "dot entries are not rows";
    }
}

TEST(ExtEntries, DeletedFolderAndItsFiles) {
    for (const std::string image : {"ext2-1k", "ext3-4k", "ext4"}) {
        Opened o = Open(image);
        if (o.path.empty()) continue;
        for (const char* name : {"gone", "gone/inside.txt", "gone/other.txt", "deleted.txt",
                                 "many/entry-with-a-long-name-30.txt"}) {
            auto it = o.listed.find(name);
            ASSERT_NE(it, o.listed.end()) << image << ": " << name;
            EXPECT_TRUE(it->second.deleted) << image << ": " << name;
        }
        // debugfs leaves a deleted file's block map or extents in place, as icat reads them.
        StringSink sink;
        // Reading the deleted file back gives its full original bytes, so its map was found.
        o.img.parser->ExtractData(o.listed["gone/inside.txt"].id, sink);
        EXPECT_EQ(sink.bytes, Gen("small", 3000)) << image;
        // Deleting entry 30 must not mark its neighbour in the same folder as deleted.
        EXPECT_FALSE(o.listed["many/entry-with-a-long-name-29.txt"].deleted);
    }
}

// Holes are zeros at their places; the file is exactly its size.
TEST(ExtExtraction, SparseFilesKeepTheirShape) {
    struct Case {
        std::string image, file;
    };
    for (const Case& c : std::vector<Case>{{"ext2-1k", "sparse.bin"}, {"ext3-4k", "sparse.bin"}}) {
        Opened o = Open(c.image);
        if (o.path.empty()) continue;
        StringSink sink;
        EXPECT_EQ(o.img.parser->ExtractData(o.listed[c.file].id, sink), ExtractStatus::Ok);
        // The file is 70 MiB plus 4096 bytes (73404416) of zeros, with 4 KiB pieces at 0, 100 KiB,
        // 2 MiB and 70 MiB; the last piece ends the file.
        std::string want(70 * 1048576 + 4096, '\0');
        for (std::size_t at : {std::size_t{0}, std::size_t{102400}, std::size_t{2097152}, std::size_t{70 * 1048576}})
            want.replace(at, 4096, Gen("at" + std::to_string(at), 4096));
        // The length is asserted first, so a size mismatch stops the case before the large content
        // comparison.
        ASSERT_EQ(sink.bytes.size(), want.size()) << c.image;
        EXPECT_TRUE(sink.bytes == want) << c.image;
    }
}

// A sink that keeps the non-zero pieces of a huge, mostly empty file.
class SparseSink final : public FileSink {
public:
    // Splits each write into 4096-byte slices counted from the write's start and keeps only the
    // non-zero ones, keyed by absolute offset (size before the call plus i); one 8192-byte write
    // at 5 GiB becomes two pieces at 5 GiB and 5 GiB + 4096.
    bool Write(const void* data, std::size_t n) override {
        auto p = static_cast<const char*>(data);
        for (std::size_t i = 0; i < n; i += 4096) {
            std::size_t len = std::min<std::size_t>(4096, n - i);
            bool zero = true;
            // The scan stops at the first non-zero byte; a short final slice (n - i) is checked
            // only up to its own length.
            for (std::size_t k = 0; k < len && zero; ++k) zero = p[i + k] == 0;
            if (!zero) pieces[size + i].assign(p + i, len);
        }
        // All-zero data still advances size, so holes count toward the file's length.
        size += n;
        return true;
    }
    // Total bytes seen, and the kept non-zero slices keyed by their offset in the file.
    std::uint64_t size = 0;
    std::map<std::uint64_t, std::string> pieces;
};

TEST(ExtExtraction, FileOverFourGiB) {
    Opened o = Open("ext4");
    if (o.path.empty()) GTEST_SKIP();
    auto it = o.listed.find("big.bin");
    ASSERT_NE(it, o.listed.end());
    SparseSink sink;
    EXPECT_EQ(o.img.parser->ExtractData(it->second.id, sink), ExtractStatus::Ok);
    const std::uint64_t gib = 1ULL << 30;
    // big.bin is 5 GiB + 8192 bytes, its middle piece past the 4 GiB that 32 bits of byte offset
    // can reach.
    EXPECT_EQ(sink.size, 5 * gib + 8192);
    std::map<std::uint64_t, std::string> want = {
        {0, Gen("head", 4096)},
        {4 * gib + 4096, Gen("middle", 4096)},
        {5 * gib, Gen("tail", 8192).substr(0, 4096)},
        {5 * gib + 4096, Gen("tail", 8192).substr(4096)},
    };
    EXPECT_EQ(sink.pieces, want);
}

TEST(ExtExtraction, FallocatedRangeAndDepthTwoExtents) {
    Opened o = Open("ext4");
    if (!o.path.empty()) {
        StringSink sink;
        EXPECT_EQ(o.img.parser->ExtractData(o.listed["fallocated.bin"].id, sink), ExtractStatus::Ok);
        std::string want = Gen("medium", 300000);
        // fallocated.bin is 700000 bytes, and only its first 300000 hold written data.
        want.resize(700000, '\0');  // unwritten extents and the holes around them read as zeros
        EXPECT_TRUE(sink.bytes == want);
    }
    Opened p = Open("ext4-1k-punched");
    if (!p.path.empty()) {
        StringSink sink;
        EXPECT_EQ(p.img.parser->ExtractData(p.listed["two-mib.bin"].id, sink), ExtractStatus::Ok);
        std::string want = Gen("two", 2097152);
        // Every odd 1 KiB block of the 2048 (block 1 is bytes 1024 to 2047, through block 2047)
        // reads as zeros, the rest as the generated bytes.
        for (std::size_t b = 1; b < 2048; b += 2) std::fill_n(want.begin() + static_cast<std::ptrdiff_t>(b * 1024), 1024, '\0');
        EXPECT_TRUE(sink.bytes == want);
    }
}

TEST(ExtEntries, HtreeFolderOfTenThousand) {
    Opened o = Open("ext4");
    if (o.path.empty()) GTEST_SKIP();
    std::size_t files = 0;
    for (const auto& [path, l] : o.listed)
        if (path.rfind("htree/file-", 0) == 0 && !l.deleted) ++files;
    EXPECT_EQ(files, 9999u);
    EXPECT_TRUE(o.listed.at("htree/file-5000.txt").deleted);
    StringSink sink;
    o.img.parser->ExtractData(o.listed.at("htree/with-data.txt").id, sink);
    EXPECT_EQ(sink.bytes, Gen("hello", 100));
}

// A kernel-written folder of 250 files whose leaf split, then renames, a move,
// deletions and a new file on a freed inode: fls lists two deleted names, so do we.
TEST(ExtEntries, StaleAndReusedNamesOfAKernelFolder) {
    Opened o = Open("ext4-churn");
    if (o.path.empty()) GTEST_SKIP();
    UnchangedGuard guard(o.path);
    ASSERT_TRUE(o.img.scanned);
    std::set<std::string> deleted;
    for (const auto& [p, l] : o.listed)
        if (l.deleted) deleted.insert(p);
    // Exactly these two names, and no others, are deleted in the churned image.
    EXPECT_EQ(deleted, (std::set<std::string>{"big/file-number-130.txt", "big/file-number-200.txt"}));
    for (const char* p : {"other/renamed-after.txt", "other/moved-7.txt", "other/reused.txt", "big/file-number-129.txt"})
        EXPECT_TRUE(o.listed.count(p) && !o.listed.at(p).deleted) << p;
    EXPECT_FALSE(o.listed.count("other/renamed-before.txt"));  // the kernel wiped the old name

    // The stale name's inode now holds reused.txt: never recovered as its bytes.
    auto& p = *o.img.parser;
    RowId stale = o.listed.at("big/file-number-130.txt").id;
    EXPECT_EQ(p.Info(stale).note, "data reused by another file");
    StringSink sink;
    EXPECT_EQ(p.ExtractData(stale, sink), ExtractStatus::Failed);
    EXPECT_EQ(sink.bytes, "");
    // A failed extraction leaves a reason in LastProblem.
    EXPECT_FALSE(p.LastProblem().empty());
    StringSink reused;
    EXPECT_EQ(p.ExtractData(o.listed.at("other/reused.txt").id, reused), ExtractStatus::Ok);
    EXPECT_EQ(reused.bytes, Gen("reuse", 300));

    // Saving the folder writes each live file once: no "name (2).txt".
    TempDir out;
    OutputWriter writer(out.path().string());
    p.SaveFolder(o.listed.at("big").id, writer, writer.Root());
    std::size_t files = 0;
    // directory_iterator does not descend, so only the entries at the top of out are counted.
    for (const auto& e : fs::directory_iterator(out.path())) {
        ++files;
        EXPECT_EQ(e.path().filename().string().find(" ("), std::string::npos) << e.path();
    }
    // 250 less the moved one and five deleted, plus file-number-200.txt, deleted
    // and empty (the kernel truncates on delete); the reused name writes nothing.
    EXPECT_EQ(files, 244u + 1u);
}

// The rows carry the inode's own number, mode, owner and each time in its own
// column; ext2/3 keep no creation time.
TEST(ExtEntries, InodeNumberModeOwnerAndTimes) {
    struct Case {
        std::string image, file, inode;
        std::uint32_t mode, uid, gid;
        // A creation time of 0 means the image keeps none; mode includes the file-type bits, 0100
        // for a regular file and 040 for a folder.
        std::int64_t accessed, modified, changed, created;  // 0: not kept
    };
    const std::int64_t t = CivilToSeconds(2024, 3, 4, 5, 6, 0);
    const std::vector<Case> cases = {
        {"ext4-churn", "other/kept.txt", "264", 0100640, 70000, 1234, t + 1, t + 2, t + 3, t + 4},
        {"ext4-churn", "other", "13", 040755, 0, 0, t + 1, t + 2, t + 3, t + 4},
        {"ext2-1k", "hello.txt", "12", 0100644, 0, 0, 1700000000, CivilToSeconds(2024, 6, 1, 11, 1, 0), 1700000000, 0},
    };
    for (const Case& c : cases) {
        Opened o = Open(c.image);
        if (o.path.empty()) continue;
        ASSERT_TRUE(o.listed.count(c.file)) << c.image << ": " << c.file;
        EntryInfo e = o.img.parser->Info(o.listed.at(c.file).id);
        EXPECT_EQ(e.inode, c.inode) << c.file;
        EXPECT_EQ(e.mode, c.mode) << c.file;
        EXPECT_EQ(e.uid, c.uid) << c.file;
        EXPECT_EQ(e.gid, c.gid) << c.file;
        auto seconds = [](const FileTime& f) { return f.valid ? f.seconds : 0; };
        EXPECT_EQ(seconds(e.accessed), c.accessed) << c.file;
        EXPECT_EQ(seconds(e.modified), c.modified) << c.file;
        EXPECT_EQ(seconds(e.changed), c.changed) << c.file;
        EXPECT_EQ(seconds(e.created), c.created) << c.file;
        EXPECT_EQ(e.created.valid, c.created != 0) << c.file;
    }
}

TEST(ExtSuperblock, ZeroedFirstSuperblockReadFromACopy) {
    std::string path = ImagePath("ext2-1k");
    if (path.empty()) GTEST_SKIP();
    TempDir dir;
    fs::path copy = dir / "damaged.img";
    // The test works on a copy in a temporary folder.
    fs::copy_file(path, copy);
    {
        std::fstream f(copy, std::ios::in | std::ios::out | std::ios::binary);
        std::string zeros(1024, '\0');
        // The primary ext superblock sits at byte 1024, and this zeroes its 1024 bytes.
        f.seekp(1024);
        f.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    }
    ScannedImage img = ScanImage(copy.string());
    ASSERT_TRUE(img.scanned);
    // With 1 KiB blocks the first data block is 1 and groups are 8192 blocks, so group 1's backup
    // begins at block 8193, byte 8389632.
    EXPECT_EQ(img.ext().superblockOffset(), 8193u * 1024u);  // group 1 of 8192 blocks of 1 KiB
    auto listed = ListAll(*img.parser);
    // The damaged copy must list what fls lists for the intact image, with the same paths and
    // deleted marks.
    for (const FlsLine& f : ReadFls("ext2-1k")) {
        auto it = listed.find(f.path);
        ASSERT_NE(it, listed.end()) << f.path;
        EXPECT_EQ(it->second.deleted, f.deleted) << f.path;
    }
}

}  // namespace
}  // namespace tarnwell::test

// What the scan keeps of each inode (type, size, owner and times, packed as
// the inode stores them) must be what the inode in the table says, for every
// row of every image; times at the edges of their fields come back whole.
#include <gtest/gtest.h>

#include "device/MemoryReader.h"
#include "ExtTestSupport.h"
#include "fs/ext/ExtInode.h"

namespace tarnwell::test {
namespace {

const std::vector<std::string> kImages = {"ext2-1k",    "ext2-rev0",   "ext3-4k",     "ext4",
                                          "ext4-1k-punched", "ext4-32bit", "ext4-inline", "ext4-metabg",
                                          "ext4-64k",   "ext4-kernel", "ext4-churn"};

// A time of zero seconds and nanoseconds was never written: the listing leaves it out.
void ExpectListedTime(const FileTime& listed, const FileTime& decoded, const char* which, const std::string& path) {
    const bool set = decoded.valid && !(decoded.seconds == 0 && decoded.nanoseconds == 0);
    EXPECT_EQ(listed.valid, set) << which << " of " << path;
    if (!set || !listed.valid) return;
    EXPECT_EQ(listed.seconds, decoded.seconds) << which << " of " << path;
    EXPECT_EQ(listed.nanoseconds, decoded.nanoseconds) << which << " of " << path;
}

class ExtRecords : public ::testing::TestWithParam<std::string> {};

// Each row finds its inode's record among all of the volume's by number; a
// wrong or missing one shows as another inode's fields, or none.
TEST_P(ExtRecords, EveryRowShowsItsOwnInode) {
    const std::vector<std::uint8_t> bytes = LoadImage(GetParam());
    if (bytes.empty()) GTEST_SKIP() << GetParam() << " is not committed";
    ScannedImage img = ScanReader(std::make_unique<MemoryReader>(bytes));
    ASSERT_TRUE(img.scanned);
    const ext::Superblock& sb = img.ext().superblock();
    std::size_t checked = 0;
    for (const auto& [path, l] : ListAll(*img.parser)) {
        const std::optional<std::uint64_t> at = img.ext().InodeOffset(l.id);
        if (!at) continue;  // no inode: ORPHAN_ENTRY, a name whose inode field was cleared
        ASSERT_LE(*at + sb.inodeSize, bytes.size()) << path;
        const ext::Inode n = ext::DecodeInode(ByteView(bytes.data() + *at, sb.inodeSize), sb.LargeDirs());
        const EntryInfo e = img.parser->Info(l.id);
        if (e.mode == 0) {
            // Only a deleted name may name an inode the tables do not hold in use.
            EXPECT_TRUE(l.deleted) << path << " is live, yet its inode was not kept";
            continue;
        }
        ++checked;
        EXPECT_EQ(e.mode, n.mode) << path;
        EXPECT_EQ(e.size, n.size) << path;
        EXPECT_EQ(e.uid, n.uid) << path;
        EXPECT_EQ(e.gid, n.gid) << path;
        ExpectListedTime(e.accessed, n.accessed, "accessed", path);
        ExpectListedTime(e.changed, n.changed, "changed", path);
        ExpectListedTime(e.modified, n.modified, "modified", path);
        ExpectListedTime(e.created, n.created, "created", path);
    }
    EXPECT_GT(checked, 0u);
}

INSTANTIATE_TEST_SUITE_P(Images, ExtRecords, ::testing::ValuesIn(kImages), [](const auto& info) {
    std::string n = info.param;
    for (char& c : n)
        if (c == '-') c = '_';
    return n;
});

void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Each of the four times of a 256-byte inode set to the same field values:
// the epoch bits above 32-bit seconds, and nanoseconds, survive the record.
TEST(ExtRecords, TimesKeepTheirEpochBitsAndNanoseconds) {
    const std::vector<std::uint8_t> image = LoadImage("ext4-churn");
    if (image.empty()) GTEST_SKIP() << "ext4-churn is not committed";
    const std::string file = "other/kept.txt";
    std::uint64_t inodeAt = 0;
    {
        ScannedImage img = ScanReader(std::make_unique<MemoryReader>(image));
        ASSERT_TRUE(img.scanned);
        inodeAt = img.ext().InodeOffset(ListAll(*img.parser).at(file).id).value();
    }
    struct Case {
        const char* what;
        std::uint32_t seconds, extra;
        bool valid;
        std::int64_t wantSeconds;
        std::uint32_t wantNanoseconds;
    };
    const std::int64_t k2to32 = std::int64_t{1} << 32;
    const Case cases[] = {
        {"before 1970", 0x80000000u, 0, true, -2147483648LL, 0},
        {"the first epoch past 2038", 0x80000000u, 1, true, -2147483648LL + k2to32, 0},
        {"the last epoch, the last nanosecond", 0xFFFFFFFFu, 3u | (999999999u << 2), true, -1 + 3 * k2to32, 999999999},
        {"nanoseconds past a second are none", 1700000000u, 1000000000u << 2, true, 1700000000, 0},
        {"zero seconds with nanoseconds", 0, 5u << 2, true, 0, 5},
        {"zero: never written", 0, 0, false, 0, 0},
    };
    // i_atime, i_ctime, i_mtime, i_crtime and their extra fields.
    const std::size_t fields[4][2] = {{8, 140}, {12, 132}, {16, 136}, {144, 148}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> bytes = image;
        for (const auto& f : fields) {
            Put32(bytes, inodeAt + f[0], c.seconds);
            Put32(bytes, inodeAt + f[1], c.extra);
        }
        ScannedImage img = ScanReader(std::make_unique<MemoryReader>(std::move(bytes)));
        ASSERT_TRUE(img.scanned);
        const EntryInfo e = img.parser->Info(ListAll(*img.parser).at(file).id);
        for (const FileTime* t : {&e.accessed, &e.changed, &e.modified, &e.created}) {
            EXPECT_EQ(t->valid, c.valid);
            if (!c.valid) continue;
            EXPECT_EQ(t->seconds, c.wantSeconds);
            EXPECT_EQ(t->nanoseconds, c.wantNanoseconds);
        }
    }
}

}  // namespace
}  // namespace tarnwell::test

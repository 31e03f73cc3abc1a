// The row table: what a compact row must still tell apart (48-bit references,
// long names), the order folders list their children in, and the record
// summary that is filled again for every record of the MFT.

#include <gtest/gtest.h>

#include <sstream>

#include "fs/ntfs/NtfsRecord.h"
#include "ntfs/NtfsFixture.h"
#include "ntfs/NtfsTestSupport.h"

namespace tarnwell {
namespace {

using test::NtfsFixture;
using Record = test::NtfsFixture::Record;

using test::RowAt;
using test::ScanFixture;

// A parent reference is a 48-bit record number: one past 32 bits names no
// record of a small volume, whatever its low bits are.
TEST(NtfsRows, ParentReferencesAreComparedInAll48Bits) {
    struct Case {
        std::uint64_t parent;
        std::uint16_t parentSequence;
        const char* name;
        const char* path;
    };
    const Case cases[] = {
        {5, 5, "root.txt", "root.txt"},
        {16, 1, "indir.txt", "dir/indir.txt"},
        {(1ULL << 32) | 5, 5, "high5.txt", "ORPHAN_ENTRY/high5.txt"},
        {(1ULL << 40) | 16, 1, "high16.txt", "ORPHAN_ENTRY/high16.txt"},
        {0xFFFFFFFFFFFFULL, 1, "allones.txt", "ORPHAN_ENTRY/allones.txt"},
    };
    NtfsFixture f;
    f.Put(Record(16, 1, 0x3).StandardInformation().FileName(5, 5, "dir", 1, true));
    std::uint32_t record = 20;
    for (const Case& c : cases)
        f.Put(Record(record++, 1, 0x1).StandardInformation().FileName(c.parent, c.parentSequence, c.name).ResidentData("x"));
    for (RecoveryMode mode : {RecoveryMode::Standard, RecoveryMode::Deep}) {
        auto v = ScanFixture(f, mode);
        for (const Case& c : cases) EXPECT_NE(RowAt(*v, c.path), kNoRow) << c.path << " mode " << static_cast<int>(mode);
    }
}

// The listing's order is part of what it says: a folder's children in record
// order, a file's streams right after its name, ORPHAN_ENTRY last in the root.
TEST(NtfsRows, FoldersListChildrenInRecordOrderStreamsAfterTheirFileAndOrphansLast) {
    NtfsFixture f;
    f.Put(Record(16, 1, 0x1).StandardInformation().FileName(5, 5, "b.txt").ResidentData("b"));
    f.Put(Record(17, 1, 0x1).StandardInformation().FileName(18, 1, "inner.txt").ResidentData("i"));
    f.Put(Record(18, 1, 0x3).StandardInformation().FileName(5, 5, "dir", 1, true).IndexRoot());
    f.Put(Record(19, 1, 0x1)
              .StandardInformation()
              .FileName(5, 5, "a.txt")
              .ResidentData("a")
              .ResidentStream("one", "1")
              .ResidentStream("two", "22"));
    f.Put(Record(20, 1, 0x1).StandardInformation().FileName(20, 1, "self.txt").ResidentData("s"));
    f.Put(Record(21, 1, 0x1).StandardInformation().FileName(18, 1, "later.txt").ResidentData("l"));
    for (RecoveryMode mode : {RecoveryMode::Standard, RecoveryMode::Deep}) {
        auto v = ScanFixture(f, mode);
        auto children = [&](RowId folder) {
            std::vector<std::string> names;
            for (RowId r = v->parser->FirstChild(folder); r != kNoRow; r = v->parser->NextSibling(r))
                names.emplace_back(v->parser->Name(r));
            return names;
        };
        const std::vector<std::string> root = {"$MFT", "b.txt", "dir", "a.txt", "a.txt:one", "a.txt:two", "ORPHAN_ENTRY"};
        EXPECT_EQ(children(v->parser->Root()), root) << "mode " << static_cast<int>(mode);
        EXPECT_EQ(children(RowAt(*v, "dir")), (std::vector<std::string>{"inner.txt", "later.txt"}));
        EXPECT_EQ(children(v->parser->OrphanIndex()), std::vector<std::string>{"self.txt"});
        EXPECT_EQ(v->parser->Info(RowAt(*v, "a.txt:two")).size, 2u);
        EXPECT_EQ(v->parser->Info(RowAt(*v, "dir")).inode, "18-144-0") << "a folder is numbered by its index";
        EXPECT_EQ(v->parser->Info(RowAt(*v, "a.txt:two")).inode, "19-128-0");
    }
}

// A recycle-bin index may give a name of 32,768 UTF-16 units; a row keeps
// 16 bits of length, so the name is cut where a character starts, not wrapped.
TEST(NtfsRows, ARecycledNameLongerThanARowHoldsIsCutAtACharacter) {
    NtfsFixture f;
    constexpr std::uint32_t kUnits = 32768;
    std::string index(28 + 2 * kUnits, '\0');
    index[0] = 2;  // version 2: a 32-bit length in units, then the path
    index[24] = static_cast<char>(kUnits & 0xFF);
    index[25] = static_cast<char>(kUnits >> 8);
    for (std::uint32_t i = 0; i < kUnits; ++i) index[28 + 2 * i] = static_cast<char>(0xE9);  // é: two UTF-8 bytes
    const std::uint64_t clusters = (index.size() + NtfsFixture::kCluster - 1) / NtfsFixture::kCluster;
    for (std::uint64_t c = 0; c < clusters; ++c)
        f.PutCluster(100 + c, index.substr(c * NtfsFixture::kCluster, NtfsFixture::kCluster));
    f.Put(Record(16, 1, 0x3).StandardInformation().FileName(5, 5, "$RECYCLE.BIN", 1, true));
    f.Put(Record(17, 1, 0x1)
              .StandardInformation()
              .FileName(16, 1, "$IABC.txt")
              .NonResidentData({{clusters, 100}}, index.size()));
    f.Put(Record(18, 1, 0x1).StandardInformation().FileName(16, 1, "$RABC.txt").ResidentData("recycled"));
    auto v = ScanFixture(f);
    std::string expected;
    for (std::uint32_t i = 0; i < 65535 / 2; ++i) expected += "\xC3\xA9";
    EXPECT_EQ(v->parser->Info(18).name, expected);
}

// The Deep mode puts each record found at the row of its number. Records that
// lie in the MFT's slots shuffled (each in another number's slot) make the
// rows move in long cycles; each row keeps its own record's name and data.
TEST(NtfsRows, DeepRowsShuffledOnTheDiskEachGetTheirNumbersRowAndData) {
    NtfsFixture f;
    constexpr std::uint32_t kFirst = 16, kCount = 32;
    for (std::uint32_t n = kFirst; n < kFirst + kCount; ++n) {
        const std::uint32_t slot = kFirst + ((n - kFirst) * 7 + 3) % kCount;
        f.PutAt(NtfsFixture::kMftLcn * NtfsFixture::kCluster + slot * NtfsFixture::kRecord,
                Record(n, 1, 0x1).StandardInformation().FileName(5, 5, "f" + std::to_string(n) + ".txt").ResidentData(
                    "data of " + std::to_string(n)));
    }
    auto v = ScanFixture(f, RecoveryMode::Deep);
    test::TempDir out;
    for (std::uint32_t n = kFirst; n < kFirst + kCount; ++n) {
        const std::string name = "f" + std::to_string(n) + ".txt";
        ASSERT_EQ(RowAt(*v, name), n) << name;
        EXPECT_EQ(v->parser->Info(n).inode, std::to_string(n) + "-128-0");
        EXPECT_EQ(test::ReadWhole(test::ExtractTo(*v->parser, n, out)), "data of " + std::to_string(n)) << name;
    }
}

// Everything a summary says, for comparing two.
std::string Described(const ntfsfmt::RecordSummary& s) {
    std::ostringstream o;
    o << s.fileSignature << s.torn << ' ' << s.flags << ' ' << s.sequence << ' ' << s.baseReference << ' '
      << s.hasRecordNumber << s.recordNumber << " times " << s.hasTimes << ' ' << s.created << ' ' << s.modified
      << ' ' << s.accessed << ' ' << s.changed << ' ' << s.hasStandardAttributes << s.standardAttributes << " name "
      << s.hasName << '[' << s.Name() << "] " << int{s.nameSpace} << ' ' << s.parentReference << ' '
      << s.nameAttributes << ' ' << s.nameAllocatedSize << " data " << s.hasData << ' ' << s.dataSize << ' '
      << s.dataAllocated << ' ' << s.dataId << " index " << s.hasIndexRoot << s.indexRootId << " list "
      << s.hasAttributeList;
    for (const ntfsfmt::FileNameValue& n : s.names)
        o << " [" << s.Text(n.nameOffset, n.nameLength) << ' ' << int{n.nameSpace} << ' ' << n.parentReference << ']';
    for (const ntfsfmt::NamedStreamValue& n : s.streams)
        o << " {" << s.Text(n.nameOffset, n.nameLength) << ' ' << n.size << ' ' << n.id << '}';
    return o.str();
}

// The scan fills one summary again for each record: nothing of a record may
// stay for the next (a folder's index root, a stream, a name, a base).
TEST(NtfsRows, ASummaryFilledAgainKeepsNothingOfTheRecordBefore) {
    std::vector<Record> records;
    records.push_back(Record(16, 1, 0x3));
    records.back()
        .StandardInformation()
        .AttributeList({{0x30, 0, 16, 1}})
        .FileName(5, 5, "FOLDER~1", 2, true)
        .FileName(5, 5, "folder with a long name", 1, true)
        .IndexRoot()
        .ResidentStream("zone", "z");
    records.push_back(Record(17, 2, 0x1));  // no attributes at all
    records.push_back(Record(18, 3, 0x0).Base(16, 1));
    records.back().ResidentData("an extension's data");
    records.push_back(Record(19, 4, 0x1));
    records.back().StandardInformation().FileName(16, 1, "file.txt", 0).ResidentData("data");
    std::vector<std::uint8_t> notRecord(NtfsFixture::kRecord, 0);

    ntfsfmt::RecordSummary reused;
    for (int round = 0; round < 2; ++round) {
        for (const Record& r : records) {
            std::vector<std::uint8_t> a = r.Encoded(), b = a;
            ntfsfmt::SummarizeRecord(a.data(), a.size(), reused);
            EXPECT_EQ(Described(reused), Described(ntfsfmt::SummarizeRecord(b.data(), b.size()))) << r.number();
        }
        std::vector<std::uint8_t> a = notRecord, b = notRecord;
        ntfsfmt::SummarizeRecord(a.data(), a.size(), reused);
        EXPECT_EQ(Described(reused), Described(ntfsfmt::SummarizeRecord(b.data(), b.size())));
    }
    std::vector<std::uint8_t> folder = records[0].Encoded();
    ntfsfmt::SummarizeRecord(folder.data(), folder.size(), reused);
    EXPECT_EQ(reused.Name(), "folder with a long name");
    EXPECT_EQ(reused.names.size(), 2u);
    EXPECT_TRUE(reused.hasIndexRoot);
    ASSERT_EQ(reused.streams.size(), 1u);
    EXPECT_EQ(reused.Text(reused.streams[0].nameOffset, reused.streams[0].nameLength), "zone");
}

// Names are UTF-16 on disk: surrogate pairs join, a lone surrogate is U+FFFD,
// a NUL unit is kept (the name's length counts it).
TEST(NtfsRows, Utf16NamesBecomeUtf8) {
    struct Case {
        std::u16string units;
        std::string utf8;
    };
    const Case cases[] = {
        {u"plain.txt", "plain.txt"},
        {u"Z\u00FCrich", "Z\xC3\xBCrich"},
        {u"\u65E5\u672C", "\xE6\x97\xA5\xE6\x9C\xAC"},
        {u"\U0001F600.jpg", "\xF0\x9F\x98\x80.jpg"},
        {std::u16string(u"a") + char16_t(0xD83D), "a\xEF\xBF\xBD"},       // a high surrogate at the end
        {std::u16string(1, char16_t(0xD83D)) + u"x", "\xEF\xBF\xBDx"},    // a high surrogate before no low one
        {std::u16string(1, char16_t(0xDE00)) + u"x", "\xEF\xBF\xBDx"},    // a low surrogate alone
        {std::u16string(u"a") + char16_t(0) + u"b", std::string("a\0b", 3)},
        {u"", ""},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes;
        for (char16_t u : c.units) {
            bytes.push_back(static_cast<std::uint8_t>(u & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>(u >> 8));
        }
        std::string out = "prefix:";
        ntfsfmt::AppendUtf16Le(out, bytes.data(), c.units.size());
        EXPECT_EQ(out, "prefix:" + c.utf8);
    }
}

}  // namespace
}  // namespace tarnwell

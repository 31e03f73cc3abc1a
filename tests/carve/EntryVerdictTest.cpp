// The judge of deleted files on a card made by the real tools
// (tests/images/fat32-overwritten, see its .truth), read through a reader that
// fails where a test says: a bad sector in a deleted photo makes it partial by
// that sector's share, and a live file is judged only when it is saved.

#include <gtest/gtest.h>

#include "carve/EntryVerdict.h"
#include "device/MemoryReader.h"
#include "fs/FileSystemRegistry.h"
#include "fs/SavePlan.h"
#include "fs/fat/FatParser.h"
#include "support/FaultyReader.h"
#include "support/Md5.h"
#include "support/TempDir.h"
#include "support/TestImages.h"

namespace tarnwell {
namespace {

struct Card {
    std::unique_ptr<SectorReader> reader;
    SilentPrompter quiet;
    std::unique_ptr<FileSystemParser> parser;

    explicit Card(test::FaultPlan plan) {
        const std::string image = test::ImagePath("fat32-overwritten");
        if (image.empty()) return;
        Scan(test::OpenFaulty(image, std::move(plan)));
    }
    explicit Card(std::vector<std::uint8_t> bytes) { Scan(std::make_unique<MemoryReader>(std::move(bytes))); }
    void Scan(std::unique_ptr<SectorReader> from) {
        reader = std::move(from);
        ParserLinks links;
        links.view = VolumeView(*reader);
        links.prompter = &quiet;
        links.volume.fileSystem = "FAT32";
        links.volume.sectorCount = reader->deviceSectorCount();
        parser = MakeParser("FAT32", links);
        if (!parser->Scan(RecoveryMode::Standard)) parser.reset();
    }
    // The row named name in DCIM/100CANON.
    RowId Row(const std::string& name) const {
        for (RowId dcim = parser->FirstChild(parser->Root()); dcim != kNoRow; dcim = parser->NextSibling(dcim))
            for (RowId canon = parser->FirstChild(dcim); canon != kNoRow; canon = parser->NextSibling(canon))
                for (RowId r = parser->FirstChild(canon); r != kNoRow; r = parser->NextSibling(r))
                    if (parser->Info(r).name == name) return r;
        return kNoRow;
    }
};

TEST(EntryVerdict, ABadSectorInADeletedPhotoMakesItPartialByItsShare) {
    Card clean(test::FaultPlan{});
    ASSERT_TRUE(clean.parser);
    const RowId intact = clean.Row("_MG_0013.JPG");
    ASSERT_NE(intact, kNoRow);
    EntryJudge cleanJudge(*clean.parser);
    EXPECT_EQ(cleanJudge.JudgeListed(intact).kind, Verdict::Intact);
    const DataPlacement place = clean.parser->PlacementOf(intact);
    ASSERT_TRUE(place.known);
    ASSERT_FALSE(place.runs.empty());

    // Its second sector cannot be read.
    test::FaultPlan plan;
    plan.badSectors.insert(place.runs.front().offset / 512 + 1);
    Card failing(plan);
    ASSERT_TRUE(failing.parser);
    EntryJudge judge(*failing.parser);
    const FileVerdict v = judge.JudgeListed(failing.Row("_MG_0013.JPG"));
    EXPECT_EQ(v.kind, Verdict::Partial);
    EXPECT_EQ(v.unreadableBytes, 512u);
    EXPECT_EQ(v.overwrittenBytes, 0u);
    EXPECT_TRUE(v.allocationChecked);
}

TEST(EntryVerdict, LiveFilesAreJudgedOnlyWhenSaved) {
    Card card(test::FaultPlan{});
    ASSERT_TRUE(card.parser);
    const RowId live = card.Row("IMG_0001.JPG");
    ASSERT_NE(live, kNoRow);
    EntryJudge judge(*card.parser);
    EXPECT_EQ(judge.JudgeListed(live).kind, Verdict::None);
    EXPECT_EQ(card.parser->PlacementOf(live).claimedBytes, 0u);

    SavedFile whole;
    whole.status = SavedStatus::Whole;
    EXPECT_EQ(judge.JudgeSaved(live, whole).kind, Verdict::Intact);
    SavedFile cut = whole;
    cut.status = SavedStatus::Partial;
    cut.unreadableBytes = 1024;
    const FileVerdict v = judge.JudgeSaved(live, cut);
    EXPECT_EQ(v.kind, Verdict::Partial);
    EXPECT_EQ(v.unreadableBytes, 1024u);
}

// A deleted photo whose recorded size runs past its end into the clusters of
// a live file: its structure ends first, so that is where it ends; the live
// file's bytes are not counted against it, and recovery writes the photo alone.
TEST(EntryVerdict, AFileWhoseSizeRunsIntoAnotherFileEndsWhereItsStructureEnds) {
    const std::string image = test::ImagePath("fat32-overwritten");
    ASSERT_FALSE(image.empty());
    const std::string raw = test::Slurp(image);
    std::vector<std::uint8_t> bytes(raw.begin(), raw.end());
    std::uint64_t entry = 0;
    {
        Card card(bytes);
        ASSERT_TRUE(card.parser);
        const RowId row = card.Row("_MG_0013.JPG");
        ASSERT_NE(row, kNoRow);
        entry = static_cast<const FatParser&>(*card.parser).Entries()[row].entryOffset;
        ASSERT_GT(entry, 0u);
    }
    // Its size (4759 bytes, 10 clusters) grows by 1000: the rest of its last
    // cluster and 639 bytes in two more, which the live IMG_0014.JPG right
    // after it holds.
    const std::uint32_t size = 4759 + 1000;
    for (int i = 0; i < 4; ++i) bytes[entry + 28 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    Card card(bytes);
    ASSERT_TRUE(card.parser);
    const RowId row = card.Row("_MG_0013.JPG");
    ASSERT_EQ(card.parser->Info(row).size, size);
    const DataPlacement place = card.parser->PlacementOf(row);
    EXPECT_EQ(place.claimedBytes, 639u);
    ASSERT_EQ(place.claimedStretches.size(), 1u);
    EXPECT_EQ(place.claimedStretches[0], (ByteRun{5120, 639}));

    EntryJudge judge(*card.parser);
    const FileVerdict v = judge.JudgeListed(row);
    EXPECT_EQ(v.kind, Verdict::Intact);
    EXPECT_EQ(v.trueEnd, 4759u);
    EXPECT_EQ(v.overwrittenBytes, 0u);
    EXPECT_FALSE(v.damagedAt);

    test::TempDir out;
    OutputWriter writer(out.path().string());
    SaveSelection what;
    what.rows = {*ChainTo(*card.parser, row)};
    judge.Attach(what);
    SaveResult r = SavePlan(*card.parser, std::move(what)).Run(writer, writer.Root(), NoProgress());
    ASSERT_EQ(r.files.size(), 1u);
    EXPECT_EQ(r.files[0].written, 4759u);
    EXPECT_EQ(r.files[0].verdict.kind, Verdict::Intact);
    EXPECT_EQ(test::Md5::Of(test::Slurp(out.path() / r.files[0].output)), "4d9693323dc74d6439567d32b8a394a2");
}

}  // namespace
}  // namespace tarnwell

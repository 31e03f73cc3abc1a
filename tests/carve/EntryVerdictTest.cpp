// The judge of deleted files on a card made by the real tools
// (tests/images/fat32-overwritten, see its .truth), read through a reader that
// fails where a test says: a bad sector in a deleted photo makes it partial by
// that sector's share, and a live file is judged only when it is saved.

#include <gtest/gtest.h>

#include "carve/EntryVerdict.h"
#include "fs/FileSystemRegistry.h"
#include "support/FaultyReader.h"
#include "support/TestImages.h"

namespace tarnwell {
namespace {

struct Card {
    std::unique_ptr<test::FaultyReader> reader;
    SilentPrompter quiet;
    std::unique_ptr<FileSystemParser> parser;

    explicit Card(test::FaultPlan plan) {
        const std::string image = test::ImagePath("fat32-overwritten");
        if (image.empty()) return;
        reader = test::OpenFaulty(image, std::move(plan));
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
    Card clean({});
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
    Card card({});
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

}  // namespace
}  // namespace tarnwell

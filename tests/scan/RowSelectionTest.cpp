// The results' one selection: ticking a file, a folder or a set of hits
// changes the same set; folders show all, none or some of their files; what
// is saved is the outermost whole folders and the single files.

#include <gtest/gtest.h>

#include "scan/RowSelection.h"
#include "support/FakeParser.h"

namespace tarnwell {
namespace {

using State = RowSelection::State;

// ROOT
//   DCIM/            100CANON/ IMG_1 (3 B), IMG_2 (deleted, 5 B); empty/
//   notes.txt (4 B)
struct Card {
    NullProgress progress;
    test::FakeParser parser{[this] {
        ParserLinks links;
        links.progress = &progress;
        return links;
    }()};
    RowId dcim, canon, img1, img2, empty, notes;
    RowSelection selection;
    Card() {
        dcim = parser.Add(0, "DCIM", true);
        canon = parser.Add(dcim, "100CANON", true);
        img1 = parser.Add(canon, "IMG_1.JPG", false, "abc");
        img2 = parser.Add(canon, "IMG_2.JPG", false, "defgh", true);
        empty = parser.Add(dcim, "empty", true);
        notes = parser.Add(0, "notes.txt", false, "note");
        parser.Scan(RecoveryMode::Standard);
        selection.Index(parser);
    }
};

TEST(RowSelection, FoldersShowTheStateOfTheirFiles) {
    Card c;
    EXPECT_EQ(c.selection.FilesBelow(0), 3u);
    EXPECT_EQ(c.selection.StateOf(0), State::Unchecked);
    c.selection.Set(c.img1, true);
    EXPECT_EQ(c.selection.StateOf(c.img1), State::Checked);
    EXPECT_EQ(c.selection.StateOf(c.canon), State::Partly);
    EXPECT_EQ(c.selection.StateOf(c.dcim), State::Partly);
    EXPECT_EQ(c.selection.StateOf(0), State::Partly);
    c.selection.Set(c.img2, true);
    EXPECT_EQ(c.selection.StateOf(c.canon), State::Checked);
    // An empty folder holds no file, so DCIM is whole with its two photos.
    EXPECT_EQ(c.selection.StateOf(c.dcim), State::Checked);
    EXPECT_EQ(c.selection.StateOf(c.empty), State::Unchecked);
    EXPECT_EQ(c.selection.Files(), 2u);
    EXPECT_EQ(c.selection.Bytes(), 8u);
}

TEST(RowSelection, TickingAFolderChoosesEveryFileBelowAndUntickingClearsThem) {
    Card c;
    c.selection.Set(0, true);
    EXPECT_EQ(c.selection.StateOf(0), State::Checked);
    EXPECT_EQ(c.selection.Files(), 3u);
    EXPECT_EQ(c.selection.Bytes(), 12u);
    c.selection.Set(c.canon, false);
    EXPECT_EQ(c.selection.StateOf(c.dcim), State::Unchecked);
    EXPECT_EQ(c.selection.StateOf(0), State::Partly);
    EXPECT_EQ(c.selection.Files(), 1u);
    EXPECT_EQ(c.selection.Bytes(), 4u);
    // Ticking what is ticked already counts nothing twice.
    c.selection.Set(c.notes, true);
    EXPECT_EQ(c.selection.Files(), 1u);
    c.selection.Clear();
    EXPECT_TRUE(c.selection.Empty());
    EXPECT_EQ(c.selection.StateOf(0), State::Unchecked);
}

TEST(RowSelection, ChainsAreTheOutermostWholeFoldersAndSingleFiles) {
    Card c;
    using Chains = std::vector<std::vector<RowId>>;
    EXPECT_EQ(c.selection.Chains(), Chains{});
    c.selection.Set(c.img2, true);
    c.selection.Set(c.notes, true);
    EXPECT_EQ(c.selection.Chains(), (Chains{{c.dcim, c.canon, c.img2}, {c.notes}}));
    c.selection.Set(c.img1, true);
    // Whole DCIM goes as one folder, with its empty subfolder.
    EXPECT_EQ(c.selection.Chains(), (Chains{{c.dcim}, {c.notes}}));
}

TEST(RowSelection, SelectsByTestSuchAsEveryDeletedFile) {
    Card c;
    c.selection.SetWhere([](RowId, const EntryInfo& info) { return info.deleted; }, true);
    EXPECT_EQ(c.selection.Files(), 1u);
    EXPECT_TRUE(c.selection.Chosen(c.img2));
    c.selection.SetRows({c.img1, c.notes}, true);
    EXPECT_EQ(c.selection.Files(), 3u);
    c.selection.SetRows({c.img1}, false);
    EXPECT_EQ(c.selection.StateOf(c.canon), State::Partly);
}

// A damaged volume can link a folder into itself: indexing ends and each
// row counts once.
class LoopParser final : public test::FakeParser {
public:
    using FakeParser::FakeParser;
    RowId loopFolder = kNoRow;
    RowId FirstChild(RowId row) const override {
        return row == loopFolder ? Root() : FakeParser::FirstChild(row);
    }
};

TEST(RowSelection, ALoopInTheTreeIsCountedOnce) {
    NullProgress progress;
    ParserLinks links;
    links.progress = &progress;
    LoopParser parser(links);
    parser.loopFolder = parser.Add(0, "loop", true);
    parser.Add(0, "a.txt", false, "a");
    parser.Scan(RecoveryMode::Standard);
    RowSelection selection;
    selection.Index(parser);
    EXPECT_EQ(selection.FilesBelow(0), 1u);
    selection.Set(0, true);
    EXPECT_EQ(selection.Files(), 1u);
    EXPECT_EQ(selection.StateOf(0), State::Checked);
}

}  // namespace
}  // namespace tarnwell

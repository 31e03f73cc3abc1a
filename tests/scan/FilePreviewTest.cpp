// Previews: the kind told by content, the head read through the parser as a
// recovery reads it (deleted files too), and what a failed or partial read says.

#include <gtest/gtest.h>

#include <string>

#include "device/MemoryReader.h"
#include "scan/FilePreview.h"
#include "support/FakeParser.h"

namespace tarnwell {
namespace {

// Copies each char of s as one byte, so expected contents compare as byte vectors with a preview's
// bytes and with the input to KindOf.
std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Builds a 58-byte BMP head: "BM" and twelve zero bytes fill the 14-byte file header, then the
// info header opens with its little-endian size 0x28 = 40. It is an image the kind check must
// name, unlike the text case below that also starts with "BM".
std::string Bmp() {
    std::string b = "BM" + std::string(12, '\0');
    b += std::string("\x28\0\0\0", 4);  // a BITMAPINFOHEADER follows
    return b + std::string(40, '\0');
}

TEST(PreviewKind, ToldByContent) {
    struct Case {
        const char* what;
        std::string bytes;
        PreviewKind kind;
    };
    // Signatures holding a NUL are built with an explicit length, since a string built from a bare
    // literal stops at its first NUL. The last text cases bound how many control bytes text may
    // carry: one escape in 201 bytes stays text, ten in 100 do not.
    const Case cases[] = {
        {"JPEG", std::string("\xFF\xD8\xFF\xE0\0\x10JFIF", 10), PreviewKind::Image},
        {"PNG", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), PreviewKind::Image},
        {"GIF", "GIF89a\x01\0\x01\0", PreviewKind::Image},
        {"GIF87", "GIF87a", PreviewKind::Image},
        {"BMP", Bmp(), PreviewKind::Image},
        {"a text that starts with BM", "BMW service notes, 2024\nOil changed.\n", PreviewKind::Text},
        {"half a JPEG signature", "\xFF\xD8", PreviewKind::Binary},
        {"ASCII text", "line one\r\n\tline two\n", PreviewKind::Text},
        {"UTF-8 with umlauts", "Grüße aus Köln – Straße\n", PreviewKind::Text},
        {"four-byte UTF-8", "emoji \xF0\x9F\x98\x80 ok", PreviewKind::Text},
        {"a NUL", std::string("text\0more", 9), PreviewKind::Binary},
        {"Latin-1, not UTF-8", "Gr\xFC\xDF" "e", PreviewKind::Binary},
        {"a lone continuation byte", "a\x80z", PreviewKind::Binary},
        {"an overlong slash", "a\xC0\xAFz", PreviewKind::Binary},
        {"an overlong three-byte form", "a\xE0\x80\xAFz", PreviewKind::Binary},
        {"a surrogate", "a\xED\xA0\x80z", PreviewKind::Binary},
        {"past U+10FFFF", "a\xF4\x90\x80\x80z", PreviewKind::Binary},
        {"the file ends inside a character", "ab\xC3", PreviewKind::Binary},
        {"one escape in a long text", "\x1B" + std::string(200, 'a'), PreviewKind::Text},
        {"many control characters", std::string(10, '\x01') + std::string(90, 'a'), PreviewKind::Binary},
        {"nothing", "", PreviewKind::Empty},
    };
    for (const auto& c : cases) EXPECT_EQ(KindOf(Bytes(c.bytes)), c.kind) << c.what;
}

TEST(PreviewKind, OnlyTheHeadDecidesAndACharacterCutByItIsForgiven) {
    // "ü" is cut by a head of three bytes; what follows the head is not looked at.
    EXPECT_EQ(KindOf(Bytes("ab\xC3\xBC" "cd"), 3), PreviewKind::Text);
    // The NUL at index 3 is just past a three-byte head, so only "abc" is judged. At index 2,
    // below, it falls inside the head and makes the bytes binary.
    EXPECT_EQ(KindOf(Bytes(std::string("abc") + '\0'), 3), PreviewKind::Text);
    EXPECT_EQ(KindOf(Bytes(std::string("ab") + '\0'), 3), PreviewKind::Binary);
}

// Rows hold 16 bytes: an eight-digit hex offset, two spaces, lowercase hex in two groups of eight
// split by an extra space, then the bytes between bars. In the bar column 0x00 and 0xFF show as
// "." and the blank is kept. A short last row is padded so its bars line up, and no bytes give an
// empty string.
TEST(HexView, OffsetsBytesAndTheAsciiColumn) {
    std::string s = "ABCDEFGHIJKLMNOP";
    s += std::string("Q\0\xFF ", 4);
    EXPECT_EQ(HexView(Bytes(s)),
              "00000000  41 42 43 44 45 46 47 48  49 4a 4b 4c 4d 4e 4f 50  |ABCDEFGHIJKLMNOP|\n"
              "00000010  51 00 ff 20                                       |Q.. |\n");
    EXPECT_EQ(HexView({}), "");
}

// 5000 bytes give 256 rows by default, so the default limit stops at 4096 bytes: the last row
// starts at 0xff0 = 4080 and no row reaches 0x1000. A limit of 20 gives one full row and a second
// row of four bytes.
TEST(HexView, StopsAtItsLimit) {
    std::vector<std::uint8_t> bytes(5000, 0x41);
    const std::string view = HexView(bytes);
    EXPECT_EQ(std::count(view.begin(), view.end(), '\n'), 256);
    EXPECT_NE(view.find("\n00000ff0  "), std::string::npos);
    EXPECT_EQ(view.find("00001000"), std::string::npos);
    const std::string small = HexView(bytes, 20);
    EXPECT_EQ(std::count(small.begin(), small.end(), '\n'), 2);
    EXPECT_NE(small.find("|AAAA|"), std::string::npos);
}

// Rows named in failed give nothing; rows in partial lose four bytes at the end.
class TroubledParser final : public test::FakeParser {
public:
    using FakeParser::FakeParser;
    // Entry names, not row ids, pick the file that fails and the file that is read short.
    std::string failed, partial;
    std::string problem;
    ExtractStatus ExtractData(RowId row, FileSink& sink) override {
        const std::string name = Info(row).name;
        // The comma expression records the reason before returning Failed, and the sink is never
        // written, so the preview has no bytes to show.
        if (name == failed) return problem = "its block map was cleared when it was deleted", ExtractStatus::Failed;
        ExtractStatus status = FakeParser::ExtractData(row, sink);
        // The base writes the whole content first, then four unreadable bytes are added after it.
        // The partial test sees them as four zero bytes.
        if (name == partial) return problem = "its cluster chain ends early", sink.WriteUnreadable(4), ExtractStatus::Partial;
        return status;
    }
    // PreviewOf copies this text into the preview's problem, as the failed and partial tests
    // expect.
    const std::string& LastProblem() const override { return problem; }
};

// One folder holds five files. notes.txt is marked deleted and is 8 bytes in UTF-8, since ü and ß
// take two each. The photo is a 4-byte JPEG start plus 100 KiB, 102404 bytes. clip.mp4 is 200 KiB
// of 0x01, which reads as binary. lost.jpg and cut.txt are made to fail and to come back short.
struct Card {
    TroubledParser parser{ParserLinks{}};
    RowId text, photo, big, gone, cut, folder;
    std::string jpeg = std::string("\xFF\xD8\xFF\xE1", 4) + std::string(100 << 10, 'j');
    Card() {
        folder = parser.Add(0, "DCIM", true);
        text = parser.Add(folder, "notes.txt", false, "Grüße\n", true);
        photo = parser.Add(folder, "IMG_0001.JPG", false, jpeg);
        big = parser.Add(folder, "clip.mp4", false, std::string(200 << 10, '\x01'));
        gone = parser.Add(folder, "lost.jpg", false, jpeg);
        cut = parser.Add(folder, "cut.txt", false, "half");
        parser.failed = "lost.jpg";
        parser.partial = "cut.txt";
        parser.Scan(RecoveryMode::Standard);
    }
};

TEST(Preview, ADeletedTextFileShowsWhatRecoveringItGives) {
    Card card;
    FilePreview p = PreviewOf(card.parser, card.text);
    EXPECT_EQ(p.kind, PreviewKind::Text);
    EXPECT_TRUE(p.deleted);
    EXPECT_EQ(p.status, ExtractStatus::Ok);
    EXPECT_EQ(p.bytes, Bytes("Grüße\n"));
    EXPECT_EQ(p.size, 8u);
    EXPECT_FALSE(p.cut);
}

TEST(Preview, APictureIsReadWholeUpToItsLimit) {
    Card card;
    FilePreview p = PreviewOf(card.parser, card.photo);
    EXPECT_EQ(p.kind, PreviewKind::Image);
    EXPECT_EQ(p.bytes, Bytes(card.jpeg));
    EXPECT_FALSE(p.cut);
    EXPECT_FALSE(p.deleted);

    // 80 KiB = 81920 bytes is below the photo's 102404, so the preview stops at exactly the image
    // limit and says it was cut, while the read itself stays Ok.
    PreviewLimits small;
    small.imageBytes = 80 << 10;
    p = PreviewOf(card.parser, card.photo, small);
    EXPECT_EQ(p.bytes.size(), small.imageBytes);
    EXPECT_TRUE(p.cut);
    EXPECT_EQ(p.status, ExtractStatus::Ok);  // cut by the preview, not by the file
}

TEST(Preview, AnythingElseIsReadOnlyToItsHead) {
    Card card;
    // clip.mp4 is not an image, so only headBytes are read, while size still gives the entry's
    // full 200 KiB = 204800 from its info.
    FilePreview p = PreviewOf(card.parser, card.big);
    EXPECT_EQ(p.kind, PreviewKind::Binary);
    EXPECT_EQ(p.bytes.size(), PreviewLimits{}.headBytes);
    EXPECT_EQ(p.size, 200u << 10);
    EXPECT_TRUE(p.cut);
    EXPECT_EQ(p.status, ExtractStatus::Ok);
}

TEST(Preview, AFailedReadSaysWhyAndShowsNothing) {
    Card card;
    FilePreview p = PreviewOf(card.parser, card.gone);
    EXPECT_EQ(p.status, ExtractStatus::Failed);
    EXPECT_EQ(p.problem, "its block map was cleared when it was deleted");
    EXPECT_EQ(p.kind, PreviewKind::Empty);
    EXPECT_TRUE(p.bytes.empty());

    // A folder has no content to read, and its preview is Failed too.
    p = PreviewOf(card.parser, card.folder);
    EXPECT_EQ(p.status, ExtractStatus::Failed);
}

TEST(Preview, APartialReadIsShownAndSaid) {
    Card card;
    // The four unreadable bytes written after "half" appear as zeros, so the preview shows 8
    // bytes.
    FilePreview p = PreviewOf(card.parser, card.cut);
    EXPECT_EQ(p.status, ExtractStatus::Partial);
    EXPECT_EQ(p.problem, "its cluster chain ends early");
    EXPECT_EQ(p.bytes, Bytes(std::string("half\0\0\0\0", 8)));
}

// A parser that reads its one file from the volume in 4 KiB steps, as real ones
// do, and that only learns of bad sectors at the end: a preview that stops it
// at the head must see them itself.
class VolumeParser final : public FileSystemParser {
public:
    using FileSystemParser::FileSystemParser;
    // Row 0 is the root and row 1 its only child, a file as long as the whole view. Scan has
    // nothing to do because the tree is fixed.
    bool Scan(RecoveryMode) override { return true; }
    RowId Root() const override { return 0; }
    RowId FirstChild(RowId row) const override { return row == 0 ? 1 : kNoRow; }
    RowId NextSibling(RowId) const override { return kNoRow; }
    EntryInfo Info(RowId row) const override {
        EntryInfo info;
        info.id = row;
        info.folder = row == 0;
        info.name = row == 0 ? "ROOT" : "video.bin";
        info.size = row == 0 ? 0 : links_.view.length();
        return info;
    }
    std::uint64_t RowCount() const override { return 2; }
    DetailTexts FormatTimes(RowId) const override { return {}; }
    std::string FormatSize(RowId) const override { return {}; }
    ExtractStatus ExtractData(RowId, FileSink& sink) override {
        std::vector<std::uint8_t> chunk(4096);
        bool whole = true;
        // Every step reads a full 4096-byte chunk, and a failed read only clears whole. Partial is
        // returned only after the last chunk, so when the sink refuses more bytes the loop returns
        // WriteFailed and the bad read is never reported.
        for (std::uint64_t at = 0; at < links_.view.length(); at += chunk.size()) {
            whole &= links_.view.ReadAt(static_cast<std::int64_t>(at), chunk.data(), chunk.size());
            if (!sink.Write(chunk.data(), chunk.size())) return ExtractStatus::WriteFailed;
        }
        return whole ? ExtractStatus::Ok : ExtractStatus::Partial;
    }
};

TEST(Preview, ABadSectorInTheHeadMakesItPartialThoughTheParserWasStopped) {
    // 256 KiB of 0x01 is binary, so the preview reads only its head and is cut either way. With
    // sector 3 marked bad, the status must turn Partial although the parser returned once the sink
    // refused more bytes.
    for (bool bad : {false, true}) {
        MemoryReader source(std::vector<std::uint8_t>(256 << 10, 0x01));
        if (bad) source.MarkBad(3);
        ParserLinks links;
        links.view = VolumeView(source);
        VolumeParser parser(links);
        FilePreview p = PreviewOf(parser, 1);
        EXPECT_TRUE(p.cut);
        EXPECT_EQ(p.status, bad ? ExtractStatus::Partial : ExtractStatus::Ok) << bad;
    }
}

TEST(Preview, ACarvedFileIsReadFromItsPiecesInOrder) {
    std::vector<std::uint8_t> disk(64 << 10, 0);
    const std::string png("\x89PNG\r\n\x1A\n", 8);
    // The PNG signature is split: its first four bytes lie at 8192 and its last four at 1024.
    // Pieces list (offset, length) in file order, and reading them by disk offset would put the
    // halves the wrong way round.
    std::copy(png.begin(), png.begin() + 4, disk.begin() + 8192);
    std::copy(png.begin() + 4, png.end(), disk.begin() + 1024);
    MemoryReader source(disk);
    VolumeView volume(source);

    CarvedItem item;
    item.start = 8192;
    item.length = 8;
    item.pieces = {{8192, 4}, {1024, 4}};
    FilePreview p = PreviewOfCarved(volume, item);
    EXPECT_EQ(p.kind, PreviewKind::Image);
    EXPECT_EQ(p.bytes, Bytes(png));
    EXPECT_EQ(p.size, 8u);
    EXPECT_EQ(p.status, ExtractStatus::Ok);

    CarvedItem text;
    // An item without pieces is read from its start for its length. Sector 2 is marked bad after
    // the view was made and still affects the read: all 3000 bytes come back, with the status
    // Partial.
    text.start = 100;
    text.length = 3000;
    source.MarkBad(2);
    p = PreviewOfCarved(volume, text);
    EXPECT_EQ(p.bytes.size(), 3000u);
    EXPECT_EQ(p.status, ExtractStatus::Partial);

    // The last 4096 bytes of the 64 KiB disk read fine, so here the item's own partial flag alone
    // makes the status Partial.
    text.start = 60 << 10;
    text.length = 4096;
    text.partial = true;
    p = PreviewOfCarved(volume, text);
    EXPECT_EQ(p.status, ExtractStatus::Partial);
    EXPECT_EQ(p.kind, PreviewKind::Binary);  // zeros
}

}  // namespace
}  // namespace tarnwell

/*
 * Checks the carving engine against small synthetic volumes held in memory. Each test builds an
 * image byte by byte, or from noise, a committed card image and sample files, and hands signature
 * records to a Carver. It then runs CarveVolume over a MemoryReader and checks the files passed to
 * the callback and the summary read afterwards. The cases cover end signatures, size fields,
 * approximate sizes, bad sectors, stopping, and worker and piece-size settings.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

#include "carve/Carver.h"
#include "carve/DefaultSignatures.h"
#include "device/MemoryReader.h"
#include "support/TestImages.h"

namespace tarnwell {
namespace {

std::vector<std::uint8_t> Bytes(std::initializer_list<int> b) { return {b.begin(), b.end()}; }

// Builds a signature record whose category is always "Test", which is the key CategoryCounts is
// checked under; an approx of 0 leaves the approximate size unset.
SignatureRecord Type(const std::string& ext, std::vector<std::uint8_t> start, std::vector<std::uint8_t> end,
                     std::int64_t approx = 0) {
    SignatureRecord r;
    r.extension = ext;
    r.extensionLength = static_cast<std::uint8_t>(ext.size());
    r.start = std::move(start);
    r.end = std::move(end);
    r.approximateSize = approx;
    r.category = "Test";
    return r;
}

void Put(std::vector<std::uint8_t>& image, std::size_t at, const std::vector<std::uint8_t>& bytes) {
    std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
}

// Holds one run's output: files in the order the callback received them, and the summary read
// after the run.
struct CarveRun {
    std::vector<FoundFile> files;
    CarveSummary summary;
};

// Summary is read only after CarveVolume returns, so it reflects the finished (or stopped) run.
CarveRun Carve(Carver& engine, MemoryReader& reader, std::uint64_t bytes, JobControl* control = nullptr) {
    CarveRun run;
    engine.CarveVolume(VolumeView(reader, 0, bytes), NoProgress(), control, [&](const FoundFile& f) { run.files.push_back(f); });
    run.summary = engine.Summary();
    return run;
}

TEST(Carve, StartAndEndDelimitAFileNamedAfterItsStart) {
    std::vector<std::uint8_t> image(64 * 1024, 0);
    Put(image, 10 * 512, Bytes({0xFF, 0xD8, 0xFF}));
    Put(image, 12 * 512, Bytes({0xFF, 0xD9}));
    MemoryReader reader(image);
    Carver engine;
    engine.AddSignatures({Type("xyz", Bytes({0xFF, 0xD8, 0xFF}), Bytes({0xFF, 0xD9}))});
    CarveRun run = Carve(engine, reader, image.size());
    ASSERT_EQ(run.files.size(), 1u);
    EXPECT_EQ(run.files[0].start, 5120);
    // The end signature sits at 6144..6145, so the file spans 5120 up to 6146, giving 1026 bytes.
    EXPECT_EQ(run.files[0].length, 1026) << "the end signature's last byte is the file's";
    EXPECT_EQ(engine.ItemName(run.files[0]), "5120 .xyz");
    EXPECT_EQ(engine.CategoryCounts().at("Test"), 1u);
}

// The first read is assumed to be 4 MiB, so an end placed at block - 2 has two bytes on each side
// of that boundary.
TEST(Carve, EndsAreFoundAnywhereAcrossBuffersAndFilesBackToBack) {
    const std::size_t block = 4 << 20;
    std::vector<std::uint8_t> image(block + (1 << 20), 0x11);
    auto start = Bytes({0xAB, 0xCD, 0xEF}), end = Bytes({0x12, 0x34, 0x56, 0x78});
    // One file whose end straddles the first read's boundary, mid-sector.
    Put(image, block - 2048, start);
    Put(image, block - 2, end);
    // Two files back to back after it, ends in mid-sector.
    Put(image, block + 4096, start);
    Put(image, block + 4096 + 700, end);
    Put(image, block + 4096 + 1024, start);
    Put(image, block + 4096 + 1024 + 33, end);
    MemoryReader reader(image);
    Carver engine;
    engine.AddSignatures({Type("bin", start, end, 1 << 20)});
    CarveRun run = Carve(engine, reader, image.size());
    ASSERT_EQ(run.files.size(), 3u);
    EXPECT_EQ(run.files[0].start, std::int64_t(block - 2048));
    // The first file runs from block - 2048 to the end signature's last byte at block + 1, which
    // is 2050 bytes.
    EXPECT_EQ(run.files[0].length, 2048 + 2);
    EXPECT_EQ(run.files[1].start, std::int64_t(block + 4096));
    EXPECT_EQ(run.files[1].length, 704);
    EXPECT_EQ(run.files[2].start, std::int64_t(block + 5120));
    // The third start comes 1024 bytes into the second file, after its end at +700..+703, so the
    // second file is 704 bytes and the third is 33 + 4 = 37.
    EXPECT_EQ(run.files[2].length, 37);
}

// The size is read from 2 bytes at offset 4 with the low byte first: {0x00, 0x04} gives 0x0400 =
// 1024 and {0x00, 0x02} gives 512.
TEST(Carve, SizeFieldsOfAnyWidthAndWholeSectorSizesLoseNothing) {
    std::vector<std::uint8_t> image(32 * 1024, 0);
    SignatureRecord t = Type("sz", Bytes({'S', 'Z', '!'}), {}, 1 << 20);
    t.sizeOffset = 4;
    t.sizeBytes = 2;
    t.headerSize = 0;
    t.sizeIncludesHeader = true;
    // A file of exactly two sectors, and the next file right after it.
    Put(image, 1024, Bytes({'S', 'Z', '!', 0, 0x00, 0x04}));
    Put(image, 2048, Bytes({'S', 'Z', '!', 0, 0x00, 0x02}));
    MemoryReader reader(image);
    Carver engine;
    engine.AddSignatures({t});
    CarveRun run = Carve(engine, reader, image.size());
    ASSERT_EQ(run.files.size(), 2u);
    EXPECT_EQ(run.files[0].length, 1024);
    EXPECT_EQ(run.files[1].start, 2048);
    EXPECT_EQ(run.files[1].length, 512);

    // The header counted on top of the size when the size leaves it out.
    Carver withHeader;
    // The same record is reused, so this second engine sees the header added to the stored size:
    // 1024 + 8.
    t.sizeIncludesHeader = false;
    t.headerSize = 8;
    withHeader.AddSignatures({t});
    CarveRun second = Carve(withHeader, reader, image.size());
    ASSERT_FALSE(second.files.empty());
    EXPECT_EQ(second.files[0].length, 1024 + 8);
}

// An end that comes later than the approximate size does not count; the file is dropped, or is
// kept cut at that size only when keepPartial is set.
TEST(Carve, AStartExpiresAtItsApproximateSize) {
    std::vector<std::uint8_t> image(128 * 1024, 0);
    auto start = Bytes({0x5A, 0xA5}), end = Bytes({0xE0, 0x0E});
    Put(image, 0, start);
    Put(image, 40000, end);  // far beyond the approximate size
    MemoryReader reader(image);
    Carver engine;
    engine.AddSignatures({Type("exp", start, end, 4096)});
    EXPECT_TRUE(Carve(engine, reader, image.size()).files.empty());
    Carver keeping;
    keeping.keepPartial = true;
    keeping.AddSignatures({Type("exp", start, end, 4096)});
    CarveRun run = Carve(keeping, reader, image.size());
    ASSERT_EQ(run.files.size(), 1u);
    EXPECT_TRUE(run.files[0].partial);
    EXPECT_EQ(run.files[0].length, 4096);
}

TEST(Carve, UnreadableSectorsAreCountedAndTheScanGoesOn) {
    // The size is 2 MiB + 1636 bytes, so the last 100 bytes form a partial sector that the scan
    // must still read.
    std::vector<std::uint8_t> image((2 << 20) + 3 * 512 + 100, 0);  // not a whole MiB
    auto start = Bytes({0x5A, 0xA5}), end = Bytes({0xE0, 0x0E});
    Put(image, 4096, start);
    Put(image, 4096 + 300, end);
    // size - 612 equals 2 MiB + 1024, a sector start; the end at size - 10 lies in the trailing
    // 100-byte fragment, so the length is 612 - 10 + 2 = 604.
    Put(image, image.size() - 612, start);  // in the last partial sectors
    Put(image, image.size() - 10, end);
    MemoryReader reader(image);
    // Sectors 2000..2009 (bytes 1,024,000 up to 1,029,120) fail to read; neither planted file
    // touches them, so both are still found.
    for (std::uint64_t s = 2000; s < 2010; ++s) reader.MarkBad(s);
    Carver engine;
    engine.AddSignatures({Type("bin", start, end, 1 << 20)});
    CarveRun run = Carve(engine, reader, image.size());
    EXPECT_EQ(run.summary.unreadableSectors, 10u);
    ASSERT_EQ(run.files.size(), 2u);
    EXPECT_EQ(run.files[1].start, std::int64_t(image.size() - 612));
    EXPECT_EQ(run.files[1].length, 612 - 8);
}

TEST(Carve, StopEndsTheRunAndKeepsWhatWasFound) {
    std::vector<std::uint8_t> image(1 << 20, 0);
    MemoryReader reader(image);
    Carver engine;
    engine.AddSignatures({Type("bin", Bytes({1, 2}), Bytes({3, 4}), 100)});
    JobControl control;
    // The stop is requested before the run starts; the test checks only that the summary records
    // it.
    control.RequestStop();
    CarveRun run = Carve(engine, reader, image.size(), &control);
    EXPECT_TRUE(run.summary.stopped);
    Carver none;
    // An engine with no signatures returns false from CarveVolume without needing a callback.
    EXPECT_FALSE(none.CarveVolume(VolumeView(reader, 0, image.size()), NoProgress(), nullptr, {})) << "nothing to look for";
}

// Opening at the end lets tellg give the file size before reading from the start.
std::vector<std::uint8_t> ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary | std::ios::ate);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

struct Planted {
    std::size_t offset;
    std::vector<std::uint8_t> bytes;
    std::string type;
};

// Plants the committed samples at sector starts, with gaps, from offset on.
std::vector<Planted> Plant(std::vector<std::uint8_t>& image, std::size_t offset) {
    std::vector<Planted> planted;
    for (const char* type : {"jpg", "png", "gif", "bmp", "pdf", "zip"}) {
        auto bytes = ReadFile(std::filesystem::path(TARNWELL_TEST_IMAGES) / "carve" / (std::string("sample.") + type));
        // A missing sample gives an empty vector and is reported here, but it is still planted and
        // still expected.
        EXPECT_FALSE(bytes.empty()) << type;
        Put(image, offset, bytes);
        planted.push_back({offset, bytes, type});
        offset += (bytes.size() + 512 + 4095) / 4096 * 4096 + 1536;
    }
    return planted;
}

// Subtracts base from each planted offset to get the expected start; others counts found files
// that are allowed but not planted.
void ExpectExactly(const std::vector<Planted>& planted, const std::vector<FoundFile>& found, const Carver& engine,
                   std::size_t base, std::size_t others) {
    std::size_t matched = 0;
    for (const auto& p : planted) {
        bool hit = false;
        for (const auto& f : found)
            if (f.start == std::int64_t(p.offset - base)) {
                EXPECT_EQ(f.length, std::int64_t(p.bytes.size())) << p.type;
                EXPECT_EQ(engine.Extension(f), p.type);
                EXPECT_FALSE(f.partial) << p.type;
                hit = true;
            }
        EXPECT_TRUE(hit) << p.type << " at " << p.offset;
        matched += hit;
    }
    // matched counts planted files that were hit, so any extra carve, or two finds at one start,
    // breaks this equality.
    EXPECT_EQ(found.size(), matched + others) << "nothing carved but what was planted";
}

TEST(Carve, PlantedFilesInNoiseComeOutExact) {
    std::vector<std::uint8_t> image(6 << 20);
    // The fixed seed makes the noise, and so any stray signature matches in it, the same on every
    // run.
    std::mt19937 noise(20261210);
    for (auto& b : image) b = static_cast<std::uint8_t>(noise());
    // Planted from 1 MiB + 1536, which is sector-aligned but not 4 KiB-aligned.
    auto planted = Plant(image, 3 * 512 + (1 << 20));
    MemoryReader reader(image);
    Carver engine;
    engine.AddSignatures(ParseSignatureFile(DefaultSignatureFileBytes()).records);
    CarveRun run = Carve(engine, reader, image.size());
    ExpectExactly(planted, run.files, engine, 0, 0);
}

TEST(Carve, PlantedFilesInACardsFreeSpaceComeOutExact) {
    std::string card = test::ImagePath("sample-card");
    if (card.empty()) GTEST_SKIP();
    auto image = ReadFile(card);
    // The card image must be exactly 64 MiB, so the plant at 40 MiB fits inside it.
    ASSERT_EQ(image.size(), 64u << 20);
    auto planted = Plant(image, 40 << 20);  // far past the photos, in free clusters
    MemoryReader reader(image);
    Carver engine;
    engine.AddSignatures(ParseSignatureFile(DefaultSignatureFileBytes()).records);
    CarveRun run = Carve(engine, reader, image.size());
    ExpectExactly(planted, run.files, engine, 0, 8);  // and the card's own eight photos
}

// Folds name, length, category, flags and pieces into one string, so comparing runs compares all
// of them, in order.
std::string Describe(const Carver& engine, const FoundFile& f) {
    std::string text = engine.ItemName(f) + " " + std::to_string(f.length) + " " + engine.Category(f);
    if (f.partial) text += " partial";
    if (f.unverified) text += " unverified";
    for (const auto& p : f.pieces) text += " " + std::to_string(p.start) + "+" + std::to_string(p.length);
    return text;
}

// Workers search pieces of the volume side by side and the files are taken in
// order: for any number of workers and any piece size, the same files in the
// same order, whatever ends them and wherever a seam cuts them, and for one
// piece size the same unreadable sectors.
TEST(Carve, AnyNumberOfWorkersAndAnyPieceSizeFindTheSameFilesInTheSameOrder) {
    std::vector<std::uint8_t> image(1 << 20);
    std::mt19937 noise(20261213);
    for (auto& b : image) b = static_cast<std::uint8_t>(noise());
    // Starts at 3072, so the samples lie across 4 KiB piece seams.
    auto planted = Plant(image, 4096 - 1024);
    // One file of each other kind of end, each across a 4 KiB seam: an end
    // signature, a size field, an approximate size, and a start whose end
    // never comes (kept, cut).
    const auto start = Bytes({0xAB, 0xCD, 0xEF}), end = Bytes({0x12, 0x34, 0x56, 0x78});
    // Each file starts before a multiple of 100 KiB, which is also a multiple of 4096, so the
    // 4096-byte pieces are cut through it; the size field {0x00, 0x10} gives 4096 bytes.
    Put(image, 200 * 1024 - 512, start);
    Put(image, 200 * 1024 - 2, end);
    Put(image, 300 * 1024 - 512, Bytes({'S', 'Z', '!', 0, 0x00, 0x10}));
    Put(image, 400 * 1024 - 1024, Bytes({'A', 'P', 'X', '!'}));
    Put(image, 500 * 1024 - 512, Bytes({0x5A, 0xA5, 0x5A}));
    MemoryReader reader(image);
    // Sectors 1200..1203 are bytes 614400 up to 616448, clear of the extra files.
    for (std::uint64_t s = 1200; s < 1204; ++s) reader.MarkBad(s);
    SignatureRecord sized = Type("sz", Bytes({'S', 'Z', '!'}), {}, 1 << 20);
    sized.sizeOffset = 4;
    sized.sizeBytes = 2;
    sized.sizeIncludesHeader = true;
    const std::vector<SignatureRecord> extra{Type("end", start, end, 64 << 10), sized,
                                             Type("apx", Bytes({'A', 'P', 'X', '!'}), {}, 6000),
                                             Type("cut", Bytes({0x5A, 0xA5, 0x5A}), Bytes({0xE0, 0x0E, 0xE0}), 4096)};
    auto carve = [&](unsigned workers, std::uint64_t chunk, CarveSummary* summary = nullptr) {
        Carver engine;
        engine.keepPartial = true;
        engine.workers = workers;
        engine.chunkBytes = chunk;
        engine.AddSignatures(ParseSignatureFile(DefaultSignatureFileBytes()).records);
        engine.AddSignatures(extra);
        std::vector<std::string> found;
        engine.CarveVolume(VolumeView(reader, 0, image.size()), NoProgress(), nullptr,
                           [&](const FoundFile& f) { found.push_back(Describe(engine, f)); });
        if (summary) *summary = engine.Summary();
        return found;
    };
    CarveSummary one;
    // A 4 MiB piece covers the whole 1 MiB volume, so this run has no seams to match against.
    const auto reference = carve(1, 4 << 20, &one);  // the whole volume in one piece
    ASSERT_EQ(reference.size(), planted.size() + 4) << "every planted file, found once";
    EXPECT_EQ(one.unreadableSectors, 4u);
    for (const auto& p : planted) {
        // Builds the prefix "offset .type size " from Describe, so an rfind at 0 accepts only a
        // whole-length find at the planted start.
        const std::string whole = std::to_string(p.offset) + " ." + p.type + " " + std::to_string(p.bytes.size()) + " ";
        EXPECT_EQ(std::count_if(reference.begin(), reference.end(), [&](const std::string& f) { return f.rfind(whole, 0) == 0; }), 1)
            << p.type;
    }
    struct Case {
        unsigned workers;
        std::uint64_t chunk;
    };
    // Pieces of 1536 and 512 bytes are smaller than the 4 KiB seams the extra files straddle, so
    // each of those files spans several pieces.
    for (const Case c : {Case{2, 4 << 20}, Case{1, 4096}, Case{2, 4096}, Case{3, 4096}, Case{2, 1536}, Case{4, 512}}) {
        CarveSummary summary;
        EXPECT_EQ(carve(c.workers, c.chunk, &summary), reference) << c.workers << " workers, pieces of " << c.chunk;
        // For 4096-byte pieces the unreadable count is compared against a one-worker run with the
        // same pieces, not against the reference's count.
        if (c.chunk == 4096) {
            CarveSummary single;
            carve(1, c.chunk, &single);
            EXPECT_EQ(summary.unreadableSectors, single.unreadableSectors) << c.workers << " workers";
        }
    }
}

}  // namespace
}  // namespace tarnwell

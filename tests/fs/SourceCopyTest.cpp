#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Sha256.h"
#include "device/FileReader.h"
#include "device/MemoryReader.h"
#include "fs/OutputWriter.h"
#include "fs/SourceCopy.h"
#include "support/TempDir.h"

namespace tarnwell {
namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Digest(const std::string& bytes) {
    Sha256 sha;
    sha.Update(bytes.data(), bytes.size());
    return sha.HexDigest();
}

// Bytes that differ at every position, so a piece at the wrong offset shows.
std::vector<std::uint8_t> Pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t x = 2463534242u;
    for (auto& b : bytes) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b = static_cast<std::uint8_t>(x);
    }
    return bytes;
}

// One step of writing a file: bytes of its own, a hole, or a stretch of the source.
struct Step {
    enum Kind { Bytes, Hole, Source } kind;
    std::uint64_t offset = 0;  // Source: where in the volume
    std::size_t count = 0;     // Hole, Source
    std::string text;          // Bytes
};

// A source as a file (which the kernel may copy from) or in memory (read
// into a buffer), over the same bytes.
struct Sources {
    explicit Sources(const test::TempDir& dir, const std::vector<std::uint8_t>& bytes) : memory(bytes) {
        image = dir / "source.img";
        std::ofstream(image, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                     static_cast<std::streamsize>(bytes.size()));
        EXPECT_TRUE(file.Open(image.string()));
    }
    fs::path image;
    FileReader file;
    MemoryReader memory;
};

// Writes the steps through CopyFromSource into one file, with and without
// hashing, from either source; the file and its digest must hold the bytes
// in order whatever mix of kernel copies, buffered writes, holes and pieces
// hashed beside the writes made them.
TEST(SourceCopy, EveryPathWritesTheSameBytesInOrder) {
    constexpr std::size_t kSource = 3 << 20;
    const std::vector<std::uint8_t> bytes = Pattern(kSource);
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"large pieces between own bytes and a hole",
         {{Step::Bytes, 0, 0, "head"}, {Step::Hole, 0, 5000}, {Step::Source, 1000, 600000},
          {Step::Bytes, 0, 0, "tail"}, {Step::Source, 77, 300001}}},
        {"runs of large pieces, a hole at the end",
         {{Step::Source, 0, 1 << 20}, {Step::Source, 1 << 20, 1 << 20}, {Step::Source, 5, 400000},
          {Step::Hole, 0, 70000}}},
        {"small pieces", {{Step::Source, 7, 100}, {Step::Bytes, 0, 0, "x"}, {Step::Source, 4095, 2}}},
        {"a hole first", {{Step::Hole, 0, 300000}, {Step::Source, 123456, 512 << 10}}},
    };
    test::TempDir dir;
    Sources sources(dir, bytes);
    const std::string sourceBefore = Slurp(sources.image);
    int n = 0;
    for (const Case& c : cases) {
        for (bool fromFile : {true, false}) {
            for (bool hashing : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + (fromFile ? ", from a file" : ", from memory") +
                             (hashing ? ", hashed" : ""));
                SectorReader& source = fromFile ? static_cast<SectorReader&>(sources.file) : sources.memory;
                VolumeView view(source);
                OutputWriter writer((dir / "out").string());
                writer.SetHashing(hashing);
                const std::string name = "f" + std::to_string(n++);
                auto file = writer.CreateFile(writer.Root(), name);
                ASSERT_TRUE(file);
                std::string expected;
                std::vector<std::uint8_t> buffer;
                for (const Step& s : c.steps) {
                    switch (s.kind) {
                        case Step::Bytes:
                            ASSERT_TRUE(file->Write(s.text.data(), s.text.size()));
                            expected += s.text;
                            break;
                        case Step::Hole:
                            ASSERT_TRUE(file->WriteHole(s.count));
                            expected.append(s.count, '\0');
                            break;
                        case Step::Source: {
                            CopyResult r = CopyFromSource(view, s.offset, s.count, buffer, *file);
                            ASSERT_TRUE(r.written);
                            EXPECT_TRUE(r.complete);
                            expected.append(reinterpret_cast<const char*>(bytes.data()) + s.offset, s.count);
                            break;
                        }
                    }
                }
                ASSERT_TRUE(writer.FinishFile(std::move(file), {}));
                auto done = writer.TakeFinished();
                ASSERT_TRUE(done && done->ok);
                EXPECT_EQ(done->bytes, expected.size());
                EXPECT_TRUE(Slurp(dir / "out" / name) == expected) << "the file's bytes differ";
                EXPECT_EQ(done->sha256, hashing ? Digest(expected) : "");
                EXPECT_EQ(source.UnreadableBytes(), 0u);
            }
        }
    }
    EXPECT_TRUE(Slurp(sources.image) == sourceBefore) << "the source was changed";
}

// What the source does not hold (past the end of the source or of the
// volume, a refused sector) is zeros in place, counted once by the reader,
// however the rest was copied; the kernel never copies past the volume's end.
TEST(SourceCopy, MissingBytesAreZerosCountedOnce) {
    constexpr std::size_t kSource = 700000;
    const std::vector<std::uint8_t> bytes = Pattern(kSource);
    struct Case {
        const char* name;
        bool fromFile;
        std::uint64_t volumeLength;  // 0: the whole source
        std::uint64_t offset;
        std::size_t count;
        std::uint64_t missingFrom;  // bytes of the volume from here on are missing
        std::uint64_t badSector;    // a sector the memory source refuses, or 0
    };
    const std::vector<Case> cases = {
        {"past the source's end, from a file", true, 1 << 20, 400000, 600000, kSource, 0},
        {"past the source's end, from memory", false, 1 << 20, 400000, 600000, kSource, 0},
        {"past the volume's end, from a file", true, 500000, 200000, 400000, 500000, 0},
        {"past the volume's end, from memory", false, 500000, 200000, 400000, 500000, 0},
        {"a refused sector inside a large piece", false, 0, 0, 600000, ~std::uint64_t{0}, 600},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        for (bool hashing : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (hashing ? ", hashed" : ""));
            Sources sources(dir, bytes);
            if (c.badSector != 0) sources.memory.MarkBad(c.badSector);
            SectorReader& source = c.fromFile ? static_cast<SectorReader&>(sources.file) : sources.memory;
            VolumeView view(source, 0, c.volumeLength);
            OutputWriter writer((dir / "out").string());
            writer.SetHashing(hashing);
            auto file = writer.CreateFile(writer.Root(), "f");
            ASSERT_TRUE(file);
            std::vector<std::uint8_t> buffer;
            CopyResult r = CopyFromSource(view, c.offset, c.count, buffer, *file);
            EXPECT_TRUE(r.written);
            EXPECT_FALSE(r.complete);
            ASSERT_TRUE(writer.FinishFile(std::move(file), {}));
            auto done = writer.TakeFinished();
            ASSERT_TRUE(done && done->ok);

            // The source's bytes where they exist and are read, zeros elsewhere.
            std::string expected(c.count, '\0');
            std::uint64_t missing = 0;
            for (std::uint64_t at = c.offset; at < c.offset + c.count; ++at) {
                bool bad = at >= c.missingFrom || (c.badSector != 0 && at / kSectorSize == c.badSector);
                if (bad)
                    ++missing;
                else
                    expected[at - c.offset] = static_cast<char>(bytes.at(at));
            }
            EXPECT_TRUE(Slurp(dir / "out/f") == expected) << "the file's bytes differ";
            EXPECT_EQ(source.UnreadableBytes(), missing);
            if (hashing) {
                EXPECT_EQ(done->sha256, Digest(expected));
            }
            fs::remove(dir / "out/f");
        }
    }
}

// A file cut at its true end keeps only that much of a large copy.
TEST(SourceCopy, ALimitCutsALargeCopy) {
    const std::vector<std::uint8_t> bytes = Pattern(1 << 20);
    test::TempDir dir;
    for (bool hashing : {false, true}) {
        SCOPED_TRACE(hashing ? "hashed" : "not hashed");
        Sources sources(dir, bytes);
        VolumeView view(sources.file);
        OutputWriter writer((dir / "out").string());
        writer.SetHashing(hashing);
        auto file = writer.CreateFile(writer.Root(), "cut");
        ASSERT_TRUE(file);
        file->LimitTo(300000);
        std::vector<std::uint8_t> buffer;
        EXPECT_TRUE(CopyFromSource(view, 0, 1 << 19, buffer, *file).written);
        EXPECT_TRUE(CopyFromSource(view, 1 << 19, 1 << 19, buffer, *file).written);
        ASSERT_TRUE(writer.FinishFile(std::move(file), {}));
        auto done = writer.TakeFinished();
        ASSERT_TRUE(done && done->ok);
        const std::string expected(reinterpret_cast<const char*>(bytes.data()), 300000);
        EXPECT_TRUE(Slurp(dir / "out/cut") == expected);
        if (hashing) {
            EXPECT_EQ(done->sha256, Digest(expected));
        }
        fs::remove(dir / "out/cut");
    }
}

}  // namespace
}  // namespace tarnwell

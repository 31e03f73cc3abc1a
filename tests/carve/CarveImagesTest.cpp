// The carving images against their truth files: every file found where it
// lies, with its length, its type, its status and its bytes; nothing else found.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "carve/CarveOutput.h"
#include "carve/Carver.h"
#include "carve/DefaultSignatures.h"
#include "core/Sha256.h"
#include "device/MemoryReader.h"
#include "support/TestImages.h"

namespace tarnwell {
namespace {

std::vector<std::uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Truth {
    std::int64_t offset = 0, length = 0;
    std::string type, status, sha256;
    std::vector<CarvePiece> pieces;
};

std::vector<Truth> ReadTruth(const std::string& name) {
    std::vector<Truth> truth;
    std::istringstream lines(test::ReadImageFile(name + ".truth"));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream f(line);
        Truth t;
        std::string pieces;
        f >> t.offset >> t.length >> t.type >> t.status >> t.sha256 >> pieces;
        for (std::size_t at = 0; at < pieces.size();) {
            std::size_t plus = pieces.find('+', at), comma = pieces.find(',', at);
            if (comma == std::string::npos) comma = pieces.size();
            t.pieces.push_back({std::stoull(pieces.substr(at, plus - at)), std::stoull(pieces.substr(plus + 1, comma - plus - 1))});
            at = comma + 1;
        }
        truth.push_back(t);
    }
    return truth;
}

std::string Digest(const std::vector<std::uint8_t>& image, const FoundFile& f) {
    Sha256 sha;
    std::vector<CarvePiece> pieces = f.pieces;
    if (pieces.empty()) pieces.push_back({std::uint64_t(f.start), std::uint64_t(f.length)});
    for (const auto& p : pieces) sha.Update(image.data() + p.start, p.length);
    return sha.HexDigest();
}

class CarveImage : public testing::TestWithParam<const char*> {};

TEST_P(CarveImage, FindsEveryFileWholeOrItsSurvivingPartAndNothingElse) {
    const std::string name = GetParam();
    const std::string path = test::ImagePath(name);
    if (path.empty()) GTEST_SKIP() << name << " is not committed";
    const auto image = ReadAll(path);
    const auto truth = ReadTruth(name);
    ASSERT_FALSE(truth.empty());
    MemoryReader reader(image);
    const auto types = ParseSignatureFile(DefaultSignatureFileBytes()).records;

    for (bool keepPartial : {true, false}) {
        SCOPED_TRACE(keepPartial ? "kept partial" : "whole only");
        Carver engine;
        engine.keepPartial = keepPartial;
        engine.AddSignatures(types);
        std::vector<FoundFile> found;
        engine.CarveVolume(VolumeView(reader, 0, image.size()), NoProgress(), nullptr,
                           [&](const FoundFile& f) { found.push_back(f); });
        std::size_t expected = 0;
        for (const Truth& t : truth) {
            if (t.status == "partial" && !keepPartial) continue;
            ++expected;
            SCOPED_TRACE(t.type + " at " + std::to_string(t.offset));
            auto f = std::find_if(found.begin(), found.end(), [&](const FoundFile& x) { return x.start == t.offset; });
            ASSERT_NE(f, found.end());
            EXPECT_EQ(f->length, t.length);
            EXPECT_EQ(engine.Extension(*f), t.type);
            EXPECT_EQ(f->partial, t.status == "partial");
            EXPECT_FALSE(f->unverified);
            EXPECT_EQ(f->pieces, t.pieces);
            EXPECT_EQ(Digest(image, *f), t.sha256);
        }
        EXPECT_EQ(found.size(), expected) << "nothing carved but what the truth lists";
    }
}

INSTANTIATE_TEST_SUITE_P(Images, CarveImage, testing::Values("carve-mixed", "carve-office"),
                         [](const testing::TestParamInfo<const char*>& p) {
                             std::string n = p.param;
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

// Files taken out of carve-mixed, placed into small volumes that damage them.
class DamagedFile : public testing::Test {
protected:
    void SetUp() override {
        path_ = test::ImagePath("carve-mixed");
        if (path_.empty()) GTEST_SKIP();
        image_ = ReadAll(path_);
        for (const Truth& t : ReadTruth("carve-mixed")) truth_.push_back(t);
    }
    // The bytes of the first whole file of this type.
    std::vector<std::uint8_t> File(const std::string& type, std::size_t nth = 0) const {
        for (const Truth& t : truth_)
            if (t.type == type && t.status == "ok" && t.pieces.empty() && nth-- == 0)
                return {image_.begin() + t.offset, image_.begin() + t.offset + t.length};
        ADD_FAILURE() << "no " << type;
        return {};
    }
    static std::vector<FoundFile> Carve(const std::vector<std::uint8_t>& volume, bool keepPartial = true) {
        MemoryReader reader(volume);
        Carver engine;
        engine.keepPartial = keepPartial;
        engine.AddSignatures(ParseSignatureFile(DefaultSignatureFileBytes()).records);
        std::vector<FoundFile> found;
        engine.CarveVolume(VolumeView(reader, 0, volume.size()), NoProgress(), nullptr,
                           [&](const FoundFile& f) { found.push_back(f); });
        return found;
    }
    static std::vector<std::uint8_t> Text(std::size_t n) {
        std::string s;
        for (int i = 0; s.size() < n; ++i) s += "other line " + std::to_string(100000 + i) + " of plain text\n";
        return {s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n)};
    }
    static void Append(std::vector<std::uint8_t>& to, const std::vector<std::uint8_t>& bytes) {
        to.insert(to.end(), bytes.begin(), bytes.end());
    }
    static void Pad(std::vector<std::uint8_t>& v) { v.resize((v.size() + 511) / 512 * 512); }

    std::string path_;
    std::vector<std::uint8_t> image_;
    std::vector<Truth> truth_;
};

// A picture in two pieces, with gaps that take the join search down its
// different roads: text (no markers at all), zeroes, and a far gap.
TEST_F(DamagedFile, APictureInTwoPiecesIsJoinedAcrossGapsOfEveryKind) {
    const auto jpeg = File("jpg");
    const std::size_t cut = jpeg.size() / 2 / 512 * 512;
    struct Gap {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    const Gap gaps[] = {{"text", Text(300 * 1024)}, {"zeroes", std::vector<std::uint8_t>(64 * 1024, 0)},
                        {"one sector", Text(512)}};
    for (const Gap& gap : gaps) {
        SCOPED_TRACE(gap.what);
        std::vector<std::uint8_t> volume(4096, 0);
        Append(volume, {jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(cut)});
        Append(volume, gap.bytes);
        Pad(volume);
        const std::size_t second = volume.size();
        Append(volume, {jpeg.begin() + static_cast<std::ptrdiff_t>(cut), jpeg.end()});
        Append(volume, Text(4096));
        const auto found = Carve(volume);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_FALSE(found[0].partial);
        EXPECT_EQ(found[0].length, std::int64_t(jpeg.size()));
        EXPECT_EQ(found[0].pieces, (std::vector<CarvePiece>{{4096, cut}, {second, jpeg.size() - cut}}));
    }
}

// What survives of a picture: up to the sector where other data begins (text
// decodes for a while before it fails, and is left out), or up to the end of
// the volume. Only listed on request.
TEST_F(DamagedFile, ACutPictureKeepsWhatSurvivesAndIsListedOnlyOnRequest) {
    const auto jpeg = File("jpg", 1);
    const std::size_t keep = jpeg.size() / 3 / 512 * 512;
    struct Case {
        const char* what;
        std::vector<std::uint8_t> after;
        std::size_t survives;
    };
    std::vector<std::uint8_t> noise(8192);
    std::uint32_t x = 12345;
    for (auto& b : noise) b = static_cast<std::uint8_t>((x = x * 1103515245 + 12345) >> 16);
    const Case cases[] = {{"text over its tail", Text(200 * 1024), keep},
                          {"noise over its tail", noise, keep},
                          {"the volume's end", {}, keep}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> volume(1024, 0);
        Append(volume, {jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(keep)});
        Append(volume, c.after);
        const auto found = Carve(volume);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_TRUE(found[0].partial);
        EXPECT_EQ(found[0].start, 1024);
        EXPECT_EQ(found[0].length, std::int64_t(c.survives));
        EXPECT_TRUE(Carve(volume, false).empty());
    }
}

// A compound file ends at its allocation table's last sector; one whose table
// or directory cannot be read whole is never called whole.
TEST_F(DamagedFile, ACompoundFileEndsAtItsLastSectorOrIsNotWhole) {
    const auto doc = File("doc", 1);  // the smaller one
    ASSERT_GT(doc.size(), 4096u);
    {
        std::vector<std::uint8_t> volume(2048, 0);
        Append(volume, doc);
        Append(volume, Text(1 << 20));
        const auto found = Carve(volume);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].length, std::int64_t(doc.size())) << "not to the volume's end";
        EXPECT_FALSE(found[0].partial);
    }
    {
        // The volume ends before the file does.
        std::vector<std::uint8_t> volume(2048, 0);
        Append(volume, {doc.begin(), doc.end() - 4096});
        const auto found = Carve(volume);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_TRUE(found[0].partial);
        EXPECT_EQ(found[0].length, std::int64_t(doc.size() - 4096));
    }
    {
        // A directory entry whose stream is longer than its chain: no whole file.
        std::vector<std::uint8_t> broken = doc;
        const std::uint32_t firstDir = broken[0x30] | broken[0x31] << 8 | broken[0x32] << 16 | std::uint32_t(broken[0x33]) << 24;
        const std::size_t root = (firstDir + 1) * 512;
        broken[root + 0x78 + 2] ^= 0x10;  // the root's (mini stream's) size
        std::vector<std::uint8_t> volume(2048, 0);
        Append(volume, broken);
        Append(volume, Text(8192));
        for (const FoundFile& f : Carve(volume)) EXPECT_TRUE(f.partial) << f.length;
    }
}

// An MP3 ends with its last frame (and its ID3v1 tag); frames cut by other
// data, fewer than its Xing frame announces, leave it partial.
TEST_F(DamagedFile, AnMp3EndsAtItsLastFrameOrIsPartialWhenCut) {
    const auto mp3 = File("mp3");
    {
        std::vector<std::uint8_t> volume(512, 0);
        Append(volume, mp3);
        Append(volume, Text(4096));
        const auto found = Carve(volume);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].length, std::int64_t(mp3.size()));
        EXPECT_FALSE(found[0].partial);
    }
    {
        const std::size_t keep = mp3.size() / 2 / 512 * 512;
        std::vector<std::uint8_t> volume(512, 0);
        Append(volume, {mp3.begin(), mp3.begin() + static_cast<std::ptrdiff_t>(keep)});
        Append(volume, Text(8192));
        const auto found = Carve(volume);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_TRUE(found[0].partial);
        // Frames are checked by their headers: the one the cut fell into is kept.
        EXPECT_LT(std::abs(found[0].length - std::int64_t(keep)), 1500) << "up to the frame the cut fell into";
        EXPECT_TRUE(Carve(volume, false).empty());
    }
}

}  // namespace
}  // namespace tarnwell

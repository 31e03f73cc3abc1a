#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/TempDir.h"
#include "support/TestImages.h"

namespace tarnwell {
namespace {

namespace fs = std::filesystem;

TEST(CarveCommand, CarvesTheCardsPhotosIntoCategoryFolders) {
    std::string card = test::ImagePath("sample-card");
    if (card.empty()) GTEST_SKIP();
    test::UnchangedGuard unchanged(card);
    test::TempDir out;
    auto r = test::RunCli({"carve", card, "--json", "--out", out.path().string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::istringstream lines(r.out);
    int n = 0;
    for (std::string line; std::getline(lines, line); ++n) {
        auto j = nlohmann::json::parse(line);
        EXPECT_EQ(j["type"], "jpg");
        EXPECT_EQ(j["category"], "Pictures");
        EXPECT_EQ(j["status"], "ok");
        std::string file = j["file"];
        EXPECT_EQ(file, "Pictures/" + std::to_string(j["offset"].get<long long>()) + ".jpg");
        EXPECT_EQ(fs::file_size(out / file), j["size"].get<std::uint64_t>());
    }
    EXPECT_EQ(n, 8);
    EXPECT_NE(r.err.find("8 files found, 8 written, 0 not written, 0 sectors unreadable"), std::string::npos) << r.err;
}

// Carving needs no file system: a table's swap and unknown partitions are
// carved too, without names.
TEST(CarveCommand, CarvesAPartitionOfAKindNoParserReads) {
    std::string disk = test::ImagePath("mbr-unknown");
    if (disk.empty()) GTEST_SKIP();
    test::UnchangedGuard unchanged(disk);
    for (const char* row : {"1", "2"}) {
        auto r = test::RunCli({"carve", disk, "--volume", row});
        EXPECT_EQ(r.exitCode, 0) << row << ": " << r.err;
        EXPECT_NE(r.err.find("0 files found, 0 sectors unreadable"), std::string::npos) << row << ": " << r.err;
    }
}

// A carved file the output disk cannot hold is removed, and its line says so.
TEST(CarveCommand, APhotoTheOutputDiskCannotHoldIsFailedNotCut) {
    std::string card = test::ImagePath("sample-card");
    if (card.empty()) GTEST_SKIP();
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    test::TempDir dir;
    const fs::path small = dir / "small";
    fs::create_directories(small);
    if (std::system(("mount -t tmpfs -o size=64k tmpfs '" + small.string() + "'").c_str()) != 0)
        GTEST_SKIP() << "tmpfs cannot be mounted";
    struct Unmount {
        fs::path at;
        ~Unmount() { std::system(("umount '" + at.string() + "'").c_str()); }
    } unmount{small};
    auto r = test::RunCli({"carve", card, "--json", "--out", (small / "carved").string()});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    std::istringstream lines(r.out);
    int failed = 0, ok = 0;
    for (std::string line; std::getline(lines, line);) {
        auto j = nlohmann::json::parse(line);
        std::string file = j["file"];
        if (j["status"] == "failed") {
            ++failed;
            EXPECT_EQ(file, "");
        } else {
            ++ok;
            EXPECT_EQ(fs::file_size(small / "carved" / file), j["size"].get<std::uint64_t>()) << file;
        }
    }
    EXPECT_GT(failed, 0);
    EXPECT_EQ(failed + ok, 8);
    // Nothing under the output is shorter than what its line says: failures left no file.
    std::size_t files = 0;
    for (auto& e : fs::recursive_directory_iterator(small / "carved"))
        if (e.is_regular_file()) ++files;
    EXPECT_EQ(files, static_cast<std::size_t>(ok));
}

// The files of everything below root, by their paths relative to it.
std::map<std::string, std::string> FilesBelow(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = test::Slurp(e.path());
    return files;
}

// Workers search pieces of the source side by side and the files are taken in
// order: the lines and the files written are the same for any number of workers
// and wherever the pieces cut the files (small pieces put many across a seam,
// the two-piece pictures too).
TEST(CarveCommand, WorkersAndWherePiecesEndChangeNoLineAndNoFile) {
    std::string mixed = test::ImagePath("carve-mixed");
    if (mixed.empty()) GTEST_SKIP();
    test::UnchangedGuard unchanged(mixed);
    test::TempDir dir;
    auto carve = [&](const std::string& name, std::vector<std::string> more) {
        std::vector<std::string> args{"carve", mixed, "--json", "--keep-partial", "--out", (dir / name).string()};
        args.insert(args.end(), more.begin(), more.end());
        auto r = test::RunCli(args);
        EXPECT_EQ(r.exitCode, 0) << name << ": " << r.err;
        return r.out;
    };
    // The whole image in one piece.
    const std::string lines = carve("one", {"--workers", "1"});
    const auto files = FilesBelow(dir / "one");
    ASSERT_EQ(std::count(lines.begin(), lines.end(), '\n'), 18) << lines;
    ASSERT_EQ(files.size(), 18u);
    struct Case {
        const char* workers;
        const char* chunkKiB;
    };
    for (const Case c : {Case{"2", "16"}, Case{"1", "16"}, Case{"2", "33"}, Case{"3", "64"}, Case{"2", "1"}}) {
        const std::string name = std::string("w") + c.workers + "-k" + c.chunkKiB;
        EXPECT_EQ(carve(name, {"--workers", c.workers, "--chunk-kib", c.chunkKiB}), lines) << name;
        EXPECT_TRUE(FilesBelow(dir / name) == files) << name;
    }
}

// Statuses: a picture joined from two pieces is ok and says where its pieces
// lie, a surviving part is partial (listed only with --keep-partial), and a file
// of a type whose end nothing marks is unverified.
TEST(CarveCommand, StatusesTellWholeJoinedPartialAndUnverifiedFiles) {
    std::string mixed = test::ImagePath("carve-mixed");
    if (mixed.empty()) GTEST_SKIP();
    test::UnchangedGuard unchanged(mixed);
    test::TempDir out;
    auto r = test::RunCli({"carve", mixed, "--json", "--keep-partial", "--out", out.path().string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::map<std::string, int> statuses;
    int joined = 0;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        auto j = nlohmann::json::parse(line);
        ++statuses[j["status"].get<std::string>()];
        const std::uint64_t size = j["size"];
        EXPECT_EQ(fs::file_size(out / j["file"].get<std::string>()), size);
        if (!j.contains("pieces")) continue;
        ++joined;
        ASSERT_EQ(j["pieces"].size(), 2u);
        EXPECT_EQ(j["pieces"][0][0], j["offset"]);
        EXPECT_EQ(j["pieces"][0][1].get<std::uint64_t>() + j["pieces"][1][1].get<std::uint64_t>(), size);
        EXPECT_EQ(j["status"], "ok");
    }
    EXPECT_EQ(joined, 2);
    EXPECT_EQ(statuses["partial"], 2);
    EXPECT_EQ(statuses["ok"], 16);
    auto whole = test::RunCli({"carve", mixed, "--json"});
    EXPECT_EQ(whole.out.find("partial"), std::string::npos);

    // "Rar!" has no end signature and no size field: it runs to its approximate size.
    test::TempDir dir;
    const fs::path image = dir / "rar.img";
    {
        std::ofstream f(image, std::ios::binary);
        std::string bytes(64 * 1024, '\0');
        bytes.replace(4096, 7, "Rar!\x1A\x07\x00", 7);
        f << bytes;
    }
    auto rar = test::RunCli({"carve", image.string(), "--json"});
    ASSERT_EQ(rar.exitCode, 0) << rar.err;
    auto j = nlohmann::json::parse(rar.out);
    EXPECT_EQ(j["type"], "rar");
    EXPECT_EQ(j["status"], "unverified");
    EXPECT_EQ(j["size"], 64 * 1024 - 4096) << "to the end of the source";
}

// Compound files on an NTFS volume end at their own end, not the volume's.
TEST(CarveCommand, DocumentsOnASmallVolumeEndAtTheirOwnEnd) {
    std::string office = test::ImagePath("carve-office");
    if (office.empty()) GTEST_SKIP();
    test::UnchangedGuard unchanged(office);
    auto r = test::RunCli({"carve", office, "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::map<long long, nlohmann::json> found;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        auto j = nlohmann::json::parse(line);
        found[j["offset"].get<long long>()] = j;
    }
    std::istringstream truth(test::ReadImageFile("carve-office.truth"));
    std::size_t listed = 0;
    for (std::string line; std::getline(truth, line); ++listed) {
        std::istringstream f(line);
        long long offset = 0, size = 0;
        std::string type;
        f >> offset >> size >> type;
        ASSERT_TRUE(found.count(offset)) << line;
        EXPECT_EQ(found[offset]["size"], size) << line;
        EXPECT_EQ(found[offset]["type"], type) << line;
        EXPECT_EQ(found[offset]["status"], "ok") << line;
    }
    EXPECT_EQ(found.size(), listed);
}

TEST(SignaturesCommand, AddThenListAgree) {
    test::TempDir dir;
    std::string file = (dir / "mine.txt").string();
    auto add = test::RunCli({"signatures", "add", file, "--ext", "abc", "--start", "0x41,0x42", "--end", "0x43,0x44",
                             "--approx", "4096", "--category", "Mine"});
    ASSERT_EQ(add.exitCode, 0) << add.err;
    EXPECT_EQ(add.out, "record 0 (abc) appended to " + file + "\n");
    auto bad = test::RunCli({"signatures", "add", file, "--ext", "x", "--start", ","});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_EQ(bad.err, "signature length is zero..\n");
    auto list = test::RunCli({"signatures", "list", file});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    EXPECT_NE(list.out.find("abc   0x41,0x42"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("Mine"), std::string::npos);
    EXPECT_EQ(fs::file_size(file), 171u);
    EXPECT_EQ(test::RunCli({"signatures", "list", (dir / "none").string()}).exitCode, 2);
}

}  // namespace
}  // namespace tarnwell

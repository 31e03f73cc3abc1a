#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/Md5.h"
#include "support/TempDir.h"
#include "support/TestImages.h"

// Camera cards made by the real tools (tests/images/images-verdict.sh), each
// with a NAME.truth of what was done to every photo: the verdicts that list
// and recover give deleted photos, and the names carved photos come out under.

namespace tarnwell {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// One photo of a NAME.truth: path, size, MD5, then the image's own columns.
struct Photo {
    std::string path;
    std::uint64_t size = 0;
    std::string md5;
    std::vector<std::string> rest;
};

std::vector<Photo> Truth(const std::string& image) {
    std::vector<Photo> photos;
    for (const std::string& line : test::Lines(test::ReadImageFile(image + ".truth"))) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f;
        std::istringstream cols(line);
        for (std::string col; std::getline(cols, col, '\t');) f.push_back(col);
        Photo p{f.at(0), std::stoull(f.at(1)), f.at(2), {f.begin() + 3, f.end()}};
        photos.push_back(p);
    }
    return photos;
}

std::string Folder(const std::string& path) {
    auto cut = path.rfind('/');
    return cut == std::string::npos ? "" : path.substr(0, cut);
}
std::string Leaf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// A deleted FAT entry has lost its first letter and a formatted card the names
// of folders above the survivors: a photo is the entry of its size whose name
// matches but for the first letter, in a folder of the same last name.
bool IsEntryOf(const std::string& entryPath, std::uint64_t entrySize, const Photo& p) {
    const std::string a = Leaf(entryPath), b = Leaf(p.path);
    return entrySize == p.size && a.size() == b.size() && a.substr(1) == b.substr(1) &&
           Leaf(Folder(entryPath)) == Leaf(Folder(p.path));
}

std::vector<json> JsonLines(const std::string& out) {
    std::vector<json> lines;
    for (const std::string& line : test::Lines(out))
        if (!line.empty()) lines.push_back(json::parse(line));
    return lines;
}

std::optional<json> EntryOf(const std::vector<json>& entries, const Photo& p) {
    std::optional<json> found;
    for (const json& e : entries) {
        if (e.value("type", "file") != "file" || !IsEntryOf(e["path"], e["size"], p)) continue;
        EXPECT_FALSE(found) << "two entries for " << p.path;
        found = e;
    }
    return found;
}

// The truth's verdict and byte count against one file's "verdict" and "evidence".
void ExpectVerdict(const json& got, const Photo& p, const char* where) {
    SCOPED_TRACE(std::string(where) + ": " + p.path);
    const std::string& verdict = p.rest.at(0);
    // A listing judges deleted files only; a recovery judges every file it writes.
    if (verdict == "live" && std::string(where) == "list") {
        EXPECT_FALSE(got.contains("verdict")) << got.dump();
        return;
    }
    if (verdict == "live") {
        EXPECT_EQ(got["verdict"], "intact") << got.dump();
        return;
    }
    ASSERT_TRUE(got.contains("verdict")) << got.dump();
    EXPECT_EQ(got["verdict"], verdict) << got.dump();
    const json& evidence = got["evidence"];
    EXPECT_EQ(evidence["overwritten_bytes"], std::stoull(p.rest.at(1))) << got.dump();
    EXPECT_EQ(evidence["unreadable_bytes"], 0) << got.dump();
    // An overwritten photo's walk may break on the other file's bytes: that is evidence too.
    if (verdict == "overwritten") return;
    EXPECT_EQ(evidence["structure"], "jpeg") << got.dump();
    if (verdict == "damaged") {
        // The photo is whole up to where the zeros begin: its walk cannot fail
        // before the sector they begin in.
        ASSERT_TRUE(evidence["damaged_at"].is_number()) << got.dump();
        EXPECT_GE(evidence["damaged_at"].get<std::uint64_t>(), std::stoull(p.rest.at(2)) / 512 * 512);
        EXPECT_LE(evidence["damaged_at"].get<std::uint64_t>(), p.size);
    } else {
        EXPECT_TRUE(evidence["damaged_at"].is_null()) << got.dump();
    }
}

class OverwrittenCard : public ::testing::TestWithParam<const char*> {};

// Deleted photos on cards where new files took some of their clusters, one
// was zeroed from its middle on, and the rest lie untouched.
TEST_P(OverwrittenCard, ListGivesEveryDeletedPhotoItsVerdict) {
    std::string image = test::ImagePath(GetParam());
    ASSERT_FALSE(image.empty());
    test::UnchangedGuard unchanged(image);
    auto r = test::RunCli({"list", image, "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<json> entries = JsonLines(r.out);
    std::vector<Photo> photos = Truth(GetParam());
    ASSERT_EQ(photos.size(), 14u);
    for (const Photo& p : photos) {
        std::optional<json> e = EntryOf(entries, p);
        ASSERT_TRUE(e) << "not listed: " << p.path;
        EXPECT_EQ((*e)["deleted"], p.rest.at(0) != "live") << p.path;
        ExpectVerdict(*e, p, "list");
    }
}

TEST_P(OverwrittenCard, RecoverReportGivesEveryFileItsVerdict) {
    std::string image = test::ImagePath(GetParam());
    ASSERT_FALSE(image.empty());
    test::UnchangedGuard unchanged(image);
    test::TempDir dir;
    auto r = test::RunCli({"recover", image, "--out", (dir / "out").string(), "--report", (dir / "r.json").string()});
    json report = json::parse(test::Slurp(dir / "r.json"));
    // A photo whose first cluster another file took cannot be recovered: the run says so in its exit code.
    const bool whole = report["summary"]["partial"] == 0 && report["summary"]["failed"] == 0;
    ASSERT_EQ(r.exitCode, whole ? 0 : 1) << r.err;
    std::vector<json> files(report["files"].begin(), report["files"].end());
    std::map<std::string, int> expected;
    for (const Photo& p : Truth(GetParam())) {
        std::optional<json> f = EntryOf(files, p);
        ASSERT_TRUE(f) << "not in the report: " << p.path;
        ExpectVerdict(*f, p, "report");
        if (p.rest.at(0) != "live") ++expected[p.rest.at(0)];
        // An intact photo comes back as it was.
        if (p.rest.at(0) == "intact") {
            EXPECT_EQ(test::Md5::Of(test::Slurp(dir / "out" / (*f)["output"].get<std::string>())), p.md5) << p.path;
        }
    }
    // The summary counts every deleted file, the photos' among them.
    const json& verdicts = report["summary"]["verdicts"];
    for (const auto& [verdict, n] : expected) EXPECT_GE(verdicts.value(verdict, 0), n) << verdict;
    int listed = 0;
    for (const json& f : files)
        if (f.contains("verdict")) ++listed;
    int counted = 0;
    for (const auto& [verdict, n] : verdicts.items()) counted += n.get<int>();
    EXPECT_EQ(counted, listed);
}

INSTANTIATE_TEST_SUITE_P(Cards, OverwrittenCard, ::testing::Values("fat32-overwritten", "ntfs-overwritten"),
                         [](const auto& info) {
                             std::string n = info.param;
                             for (char& c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

// A quick-formatted FAT32 card and an exFAT card with deleted photos: carving
// the volume finds each photo whose first cluster survived at the first
// cluster of its old entry, and writes it under that entry's path, byte-exact.
TEST(CarvedNames, PhotosComeOutUnderTheirOldPaths) {
    struct Case {
        const char* image;
        bool formatted;
    };
    for (const Case& c : {Case{"fat32-canon-formatted", true}, Case{"exfat-canon-deleted", false}}) {
        SCOPED_TRACE(c.image);
        std::string image = test::ImagePath(c.image);
        ASSERT_FALSE(image.empty());
        test::UnchangedGuard unchanged(image);
        std::vector<std::string> flag;
        if (c.formatted) flag.push_back("--formatted");

        std::vector<std::string> listArgs{"list", image, "--json"};
        listArgs.insert(listArgs.end(), flag.begin(), flag.end());
        auto list = test::RunCli(listArgs);
        ASSERT_EQ(list.exitCode, 0) << list.err;
        std::vector<json> entries = JsonLines(list.out);

        test::TempDir out;
        std::vector<std::string> carveArgs{"carve", image, "--start", "0", "--json", "--out", out.path().string()};
        carveArgs.insert(carveArgs.end(), flag.begin(), flag.end());
        auto carve = test::RunCli(carveArgs);
        ASSERT_EQ(carve.exitCode, 0) << carve.err;
        std::map<std::string, json> carvedByPath;
        for (const json& j : JsonLines(carve.out))
            if (j.contains("path")) carvedByPath[j["path"].get<std::string>()] = j;

        std::size_t survivors = 0, deleted = 0;
        for (const Photo& p : Truth(c.image)) {
            SCOPED_TRACE(p.path);
            std::optional<json> e = EntryOf(entries, p);
            ASSERT_TRUE(e) << "not listed";
            const std::string path = (*e)["path"];
            const bool survived = p.rest.at(1) == "1";
            if (!survived) {
                EXPECT_FALSE(carvedByPath.count(path)) << "nothing of it is left where it began";
                continue;
            }
            ++survivors;
            if (p.rest.at(0) == "1") ++deleted;
            ASSERT_TRUE(carvedByPath.count(path)) << "not carved under " << path;
            const json& j = carvedByPath[path];
            EXPECT_EQ(j["name"], Leaf(path));
            EXPECT_EQ(j["id"], (*e)["id"]);
            EXPECT_EQ(j["file"], path);
            EXPECT_EQ(j["size"], p.size);
            EXPECT_EQ(test::Md5::Of(test::Slurp(out / path)), p.md5);
        }
        EXPECT_GE(survivors, 7u);
        EXPECT_GE(deleted, 3u);
    }
}

}  // namespace
}  // namespace tarnwell

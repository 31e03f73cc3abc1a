#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "support/TempDir.h"
#include "support/TestImages.h"

namespace tarnwell {
namespace {

// A shell command's standard output, or nothing when it failed.
std::optional<std::string> Shell(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    return ::pclose(pipe) == 0 ? std::optional(out) : std::nullopt;
}

bool Have(const char* tool) { return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0; }

// The live files' rows of `mactime -b BODY -d -y` as "date,size,macb,name".
// Left out: deleted rows; folders (fls gives them the size of their
// allocation, the bodyfile the entry's 0); the entries fls adds that are no
// files (volume label, $FILE_NAME copies) and NTFS's system files, and the
// second listing fls gives a folder's stream inside the folder ("dir/.:s");
// and where the two name a file differently on purpose: recycled files, which
// the list shows under their former names, and fat32-card's 210-character name,
// which fls cuts short. NTFS's named streams ("name:stream", of files and of
// folders) and the MFT entry's change time (the c of macb) are compared. On ext
// every column counts: the four times (c the inode change, b the creation time
// ext4 keeps), the mode, owner and inode number. HFS+ keeps what fls shows:
// every column, folders too; left out are the metadata files ("$...") and the
// resource-fork rows fls -m does not list (numbered past any CNID).
enum class Fs { Fat, Ntfs, Ext, HfsPlus };
std::set<std::string> LiveTimeline(const std::string& mactimeCsv, Fs fs) {
    const bool ntfs = fs == Fs::Ntfs;
    std::set<std::string> rows;
    std::istringstream in(mactimeCsv);
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
        // Date,Size,Type,Mode,UID,GID,Meta,"File Name": the name may hold commas.
        std::string f[7];
        std::size_t at = 0;
        for (auto& field : f) {
            std::size_t comma = line.find(',', at);
            if (comma == std::string::npos) break;
            field = line.substr(at, comma - at);
            at = comma + 1;
        }
        std::string name = line.substr(at);
        if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
        std::string type = f[2];
        if (fs == Fs::HfsPlus) {
            if (name.rfind("/$", 0) == 0 || std::strtoull(f[6].c_str(), nullptr, 10) > UINT32_MAX ||
                name.find("(deleted") != std::string::npos)
                continue;
            rows.insert(f[0] + "," + f[1] + "," + type + "," + f[3] + "," + f[4] + "," + f[5] + "," + f[6] + "," + name);
            continue;
        }
        const bool folderStream = ntfs && f[3].rfind("d/d", 0) == 0 && name.find(':') != std::string::npos;
        if ((f[3].rfind("r/r", 0) != 0 && !folderStream) || name.find("(deleted") != std::string::npos ||
            name.find("($FILE_NAME)") != std::string::npos || name.find("(Volume Label Entry)") != std::string::npos)
            continue;
        if (name.find("/$RECYCLE.BIN/") != std::string::npos || name.rfind("/AAAAAAAAAA", 0) == 0) continue;
        if (ntfs && (name.rfind("/$", 0) == 0 || name.find("/.:") != std::string::npos)) continue;
        std::string owner = fs == Fs::Ext ? f[3] + "," + f[4] + "," + f[5] + "," + f[6] + "," : "";
        rows.insert(f[0] + "," + f[1] + "," + type + "," + owner + name);
    }
    return rows;
}

std::string Difference(const std::set<std::string>& a, const std::set<std::string>& b) {
    std::string out;
    for (const auto& row : a)
        if (!b.count(row)) out += "  " + row + "\n";
    return out;
}

// mactime's timeline of our bodyfile is fls -m's for the live files.
TEST(Timeline, BodyfileGivesTheTimelineFlsGives) {
    if (!Have("mactime") || !Have("fls")) GTEST_SKIP() << "mactime and fls (sleuthkit) are needed";
    // FAT stores local time: both tools read it in one zone.
    ::setenv("TZ", "UTC", 1);
    struct Case {
        const char* image;
        Fs fs;
    };
    // ext2-1k has no creation time (128-byte inodes): its b column is empty in both.
    for (const Case& c : {Case{"fat32-card", Fs::Fat}, Case{"ntfs-512", Fs::Ntfs}, Case{"ntfs-links", Fs::Ntfs},
                          Case{"ext2-1k", Fs::Ext}, Case{"ext4-churn", Fs::Ext}, Case{"hfsplus-gen", Fs::HfsPlus},
                          Case{"hfsplus-names", Fs::HfsPlus}}) {
        std::string image = test::ImagePath(c.image);
        if (image.empty()) continue;
        test::UnchangedGuard unchanged(image);
        test::TempDir dir;
        auto list = test::RunCli({"list", image, "--bodyfile"});
        ASSERT_EQ(list.exitCode, 0) << c.image << list.err;
        dir.Write("ours.body", list.out);
        std::string q = "'" + dir.path().string() + "/";
        ASSERT_TRUE(Shell("fls -r -m / '" + image + "' > " + q + "fls.body'")) << c.image;
        auto ours = Shell("mactime -b " + q + "ours.body' -d -y");
        auto theirs = Shell("mactime -b " + q + "fls.body' -d -y");
        ASSERT_TRUE(ours && theirs) << c.image;
        auto a = LiveTimeline(*ours, c.fs), b = LiveTimeline(*theirs, c.fs);
        EXPECT_GT(b.size(), 3u) << c.image << ": the image has live files";
        EXPECT_EQ(a, b) << c.image << "\nonly ours:\n" << Difference(a, b) << "only fls:\n" << Difference(b, a);
    }
}

}  // namespace
}  // namespace tarnwell

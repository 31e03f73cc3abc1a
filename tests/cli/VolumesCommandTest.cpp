/*
 * Runs the built command line against committed disk images, zeroed copies of them and hand-built
 * MBR sectors, checking the volumes command's text table, JSON rows, stderr and exit codes. Most
 * tests go through test::RunCli and parse stdout with JsonLines or Lines. The interrupt test
 * instead forks and execs the binary itself so it can send SIGINT mid-run. ZeroedCopy supplies
 * disks whose tables are gone, for the advanced scan. The VolumeChoice tests skip the binary:
 * Choose opens a FileReader with a SilentPrompter and calls cli::ChooseVolume directly.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include "cli/VolumeChoice.h"
#include "device/FileReader.h"
#include "support/TempDir.h"
#include "support/TestImages.h"

namespace tarnwell {
namespace {

// Every line must be one JSON object, because a blank line would make json::parse throw. A final
// newline adds no empty line, since getline stops at end of input.
std::vector<nlohmann::json> JsonLines(const std::string& out) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

using test::Lines;

// A copy of a committed image with its first sectors zeroed.
std::string ZeroedCopy(const test::TempDir& dir, const std::string& image, std::size_t sectors) {
    // The copy is named after the image, so a directory can hold one copy per image: copy_file
    // with default options throws if the target exists.
    std::string copy = (dir / (image + "-zeroed.img")).string();
    std::filesystem::copy_file(test::ImagePath(image), copy);
    // Opened for in and out without trunc, so the file keeps its full length and the write
    // overwrites only the leading bytes. For example, 34 sectors is 17408 bytes: the protective
    // MBR, the GPT header and its 32 sectors of entries.
    std::fstream f(copy, std::ios::in | std::ios::out | std::ios::binary);
    std::string zeros(sectors * 512, '\0');
    f.write(zeros.data(), std::streamsize(zeros.size()));
    return copy;
}

TEST(VolumesCommand, TableScanTextAndJson) {
    std::string img = test::ImagePath("mbr-mixed");
    ASSERT_FALSE(img.empty());
    test::UnchangedGuard guard(img);
    auto text = test::RunCli({"volumes", img});
    EXPECT_EQ(text.exitCode, 0) << text.err;
    auto lines = Lines(text.out);
    // The header plus five volume rows.
    ASSERT_EQ(lines.size(), 6u) << text.out;
    EXPECT_EQ(lines[0].substr(0, 6), "VOLUME");
    EXPECT_NE(lines[0].find("FILE_SYSTEM"), std::string::npos);
    EXPECT_NE(lines[0].find("VOLUME_SIZE"), std::string::npos);
    EXPECT_NE(lines[0].find("START_SECTOR"), std::string::npos);
    // The size column is two tokens, for example "8.00 MiB", so five reads cover index, file
    // system, size, unit and start sector.
    std::istringstream row(lines[3]);
    std::string index, fs, mib, unit, start;
    row >> index >> fs >> mib >> unit >> start;
    EXPECT_EQ(index, "3");
    EXPECT_EQ(fs, "NTFS");
    EXPECT_EQ(mib + " " + unit, "8.00 MiB");
    EXPECT_EQ(start, "94208");
    // Fixed-width columns: the index is padded to nine characters and the file system to seven.
    EXPECT_EQ(lines[4].substr(0, 16), "4        ext4   ");
    EXPECT_EQ(lines[5].substr(0, 16), "5        exFAT  ");
    EXPECT_EQ(text.err, "");  // the wizard's status texts stay in the wizard

    auto json = test::RunCli({"volumes", img, "--json"});
    EXPECT_EQ(json.exitCode, 0);
    auto rows = JsonLines(json.out);
    // JSON output has no header line, so the five volumes give five rows, and rows[1] is volume 2.
    ASSERT_EQ(rows.size(), 5u);
    // size is sectors times sector_size: 69632 × 512 = 35651584.
    EXPECT_EQ(rows[1], nlohmann::json::parse(R"j({"index": 2, "name": "partition 5", "type": "FAT32 (LBA) (0x0c)",
        "fs": "fat32", "also": [], "label": "MBR_FAT32", "start_sector": 22528, "sectors": 69632, "sector_size": 512,
        "size": 35651584, "past_end": false, "found_by": "ebr"})j"));
    EXPECT_EQ(rows[3]["fs"], "ext4");
    EXPECT_EQ(rows[4]["found_by"], "mbr");
    EXPECT_EQ(rows[4]["fs"], "exfat");
}

TEST(VolumesCommand, AdvancedScanOfAZeroedDisk) {
    test::TempDir dir;
    // Zeroing 34 sectors wipes the primary GPT; the table listing below still finds four volumes.
    std::string img = ZeroedCopy(dir, "gpt-mixed", 34);
    auto table = test::RunCli({"volumes", img});  // the backup GPT header still tells
    EXPECT_EQ(table.exitCode, 0);
    EXPECT_EQ(Lines(table.out).size(), 5u) << table.out;

    // One zeroed sector removes the whole MBR table, so the plain listing finds nothing, yet the
    // scan still finds five volumes.
    std::string mbr = ZeroedCopy(dir, "mbr-mixed", 1);
    auto none = test::RunCli({"volumes", mbr});
    EXPECT_EQ(none.exitCode, 0);
    EXPECT_EQ(Lines(none.out).size(), 1u);  // the header alone
    EXPECT_NE(none.err.find("no volumes found"), std::string::npos);
    EXPECT_EQ(JsonLines(test::RunCli({"volumes", mbr, "--advanced", "--json"}).out).size(), 5u);

    auto r = test::RunCli({"volumes", img, "--advanced", "--json"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    auto rows = JsonLines(r.out);
    ASSERT_EQ(rows.size(), 3u) << r.out;
    EXPECT_EQ(rows[0]["fs"], "fat32");
    EXPECT_EQ(rows[1]["start_sector"], 73728);
    EXPECT_EQ(rows[2]["fs"], "ext4");
    EXPECT_EQ(rows[2]["found_by"], "scan");
    EXPECT_EQ(r.err, "");  // no bar and no phases on a file

    // Only the scan hit at sector 73728 lies inside 70000:80000.
    auto ranged = test::RunCli({"volumes", img, "--advanced", "--range", "70000:80000", "--json"});
    ASSERT_EQ(JsonLines(ranged.out).size(), 1u) << ranged.out;
    auto kept = test::RunCli({"volumes", img, "--advanced", "--keep-size", "--json"});
    EXPECT_GT(JsonLines(kept.out).size(), 3u);  // backup boot sectors as well
}

// Every entry of the table is listed, as mmls lists it, with its type; those
// over nothing we read (empty, swap, LUKS) as unknown, and a volume of 64 KiB
// as any other.
TEST(VolumesCommand, PartitionsOfNoKnownFileSystem) {
    // The three vectors run in table order, one element per row.
    struct Case {
        const char* image;
        std::vector<std::string> fs, type, label;
    };
    const Case cases[] = {
        {"mbr-unknown", {"unknown", "unknown", "unknown", "ext2"},
         {"Linux (0x83)", "Linux swap (0x82)", "LUKS (0xe8)", "Linux (0x83)"}, {"", "", "", "TINY_EXT"}},
        {"gpt-unknown", {"unknown", "unknown", "fat12"}, {"Linux filesystem", "Linux swap", "Microsoft basic data"},
         {"", "", "SMALLFAT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        std::string img = test::ImagePath(c.image);
        ASSERT_FALSE(img.empty());
        test::UnchangedGuard guard(img);
        auto r = test::RunCli({"volumes", img, "--json"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        auto rows = JsonLines(r.out);
        std::vector<std::string> fs, type, label;
        for (const auto& row : rows) {
            fs.push_back(row["fs"]);
            type.push_back(row["type"]);
            label.push_back(row["label"]);
        }
        EXPECT_EQ(fs, c.fs);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(label, c.label);
        // As many as mmls lists.
        std::size_t partitions = 0;
        for (const std::string& line : Lines(test::ReadImageFile(std::string(c.image) + ".mmls")))
            if (std::regex_search(line, std::regex(R"(^\d+:\s+\d)"))) ++partitions;
        EXPECT_EQ(rows.size(), partitions);

        auto text = Lines(test::RunCli({"volumes", img}).out);
        ASSERT_EQ(text.size(), rows.size() + 1);
        EXPECT_NE(text[0].find("TYPE"), std::string::npos);
        EXPECT_NE(text[0].find("LABEL"), std::string::npos);
        // text[2] is the second data row (text[0] is the header), the swap entry in both images.
        EXPECT_NE(text[2].find("Unknown"), std::string::npos) << text[2];
        EXPECT_NE(text[2].find(c.type[1]), std::string::npos) << text[2];
    }
    // An unknown row is refused by the commands that read volumes, unless --fs names a file system.
    auto refused = test::RunCli({"list", test::ImagePath("mbr-unknown"), "--volume", "2"});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find("unknown"), std::string::npos) << refused.err;
}

// A sector 0 that merely ends in 0x55AA, or holds bytes where a table would
// be, is no table; a partition that runs past the end of a cut-short image is
// listed once, marked, with a warning.
TEST(VolumesCommand, TablesThatAreNotThere) {
    // Each case writes a 64-sector image whose MBR has up to two entries. Any start or end beyond
    // sector 64 lies past the image's end.
    struct Case {
        const char* what;
        bool signature;
        std::uint8_t flag;
        std::uint32_t first[2], count[2];
        std::size_t rows;
        bool pastEnd;
        const char* warning;
    };
    // Flags 0x00 and 0x80 are the only ones these cases accept as a table. "a table that fits"
    // spans sectors 8–24 and 40–64, ending exactly at the image's end. "overlapping" puts 12–28
    // inside 8–24.
    const Case cases[] = {
        {"no signature", false, 0x00, {8, 0}, {16, 0}, 0, false, "no volumes found"},
        {"entries past the end (a LUKS header's bytes)", true, 0x00, {4167431636u, 629107378u}, {16, 8}, 0, false,
         "no volumes found"},
        {"an image of a disk's first part", true, 0x00, {8, 4167431636u}, {16, 8}, 1, false,
         "1 partition table entry starts past the end"},
        {"overlapping entries", true, 0x00, {8, 12}, {16, 16}, 0, false, "no volumes found"},
        {"a boot flag no table has", true, 0x12, {8, 0}, {16, 0}, 0, false, "no volumes found"},
        {"a partition running past the end", true, 0x80, {8, 0}, {1000, 0}, 1, true, "runs past the end"},
        {"a table that fits", true, 0x80, {8, 40}, {16, 24}, 2, false, ""},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string img = (dir / "disk.img").string();
        std::vector<char> d(64 * 512, 0);
        for (int slot = 0; slot < 2; ++slot) {
            // A zero count leaves the 16-byte slot all zeros, an unused entry.
            if (c.count[slot] == 0) continue;
            char* e = d.data() + 0x1BE + 16 * slot;
            e[0] = char(c.flag);
            e[4] = char(0x83);
            // Start and count are stored little-endian from entry bytes 8 and 12. For example, a
            // start of 8 becomes 08 00 00 00.
            for (int i = 0; i < 4; ++i) e[8 + i] = char(c.first[slot] >> (8 * i)), e[12 + i] = char(c.count[slot] >> (8 * i));
        }
        if (c.signature) d[510] = char(0x55), d[511] = char(0xAA);
        std::ofstream(img, std::ios::binary | std::ios::trunc).write(d.data(), std::streamsize(d.size()));
        auto r = test::RunCli({"volumes", img, "--json"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        auto rows = JsonLines(r.out);
        ASSERT_EQ(rows.size(), c.rows) << r.out;
        if (c.rows > 0) {
            EXPECT_EQ(rows[0]["past_end"], c.pastEnd);
        }
        // An empty warning means stderr must stay empty; otherwise the warning must appear on
        // exactly one line.
        if (*c.warning) {
            EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
            EXPECT_EQ(Lines(r.err).size(), 1u) << "warned once: " << r.err;
        } else {
            EXPECT_EQ(r.err, "");
        }
    }
}

// An NTFS volume that also holds an ext2 superblock: both are named, NTFS is
// read, and --fs reads the other.
TEST(VolumesCommand, TwoFileSystemsInOneVolume) {
    std::string img = test::ImagePath("ntfs-ext2");
    ASSERT_FALSE(img.empty());
    test::UnchangedGuard guard(img);
    auto r = test::RunCli({"volumes", img, "--json"});
    EXPECT_EQ(r.exitCode, 0);
    auto rows = JsonLines(r.out);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["fs"], "ntfs");
    EXPECT_EQ(rows[0]["also"], nlohmann::json::array({"ext2"}));
    EXPECT_EQ(rows[0]["label"], "BOTH_NTFS");
    // stderr hints at the --fs value that reads the second file system.
    EXPECT_NE(r.err.find("--fs ext2"), std::string::npos) << r.err;
    auto text = Lines(test::RunCli({"volumes", img}).out);
    ASSERT_EQ(text.size(), 2u);
    EXPECT_NE(text[1].find("(also ext2)"), std::string::npos) << text[1];

    // Without --fs, list reads the NTFS volume; with --fs ext2 it reads the hidden ext2 one.
    auto first = test::RunCli({"list", img});
    EXPECT_EQ(Lines(first.out).at(0).rfind("NTFS volume \"BOTH_NTFS\"", 0), 0u) << first.out;
    auto other = test::RunCli({"list", img, "--fs", "ext2"});
    ASSERT_FALSE(other.out.empty()) << other.err;
    EXPECT_EQ(Lines(other.out).at(0).rfind("ext2 volume \"HIDDEN_EXT\"", 0), 0u) << other.out;
}

// The search finds every volume whose boot sector or superblock checks out,
// however small: a 64 KiB ext2 and a 512 KiB FAT12 behind zeroed tables.
TEST(VolumesCommand, AdvancedScanFindsSmallVolumes) {
    struct Case {
        const char* image;
        std::size_t zeroSectors;
        std::int64_t start;
        std::uint64_t sectors;
        const char* fs;
        const char* label;
    };
    // 128 sectors × 512 is the 64 KiB ext2; 1024 × 512 is the 512 KiB FAT12.
    const Case cases[] = {{"mbr-unknown", 1, 14336, 128, "ext2", "TINY_EXT"},
                          {"gpt-unknown", 34, 6144, 1024, "fat12", "SMALLFAT"}};
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        auto rows = JsonLines(test::RunCli({"volumes", ZeroedCopy(dir, c.image, c.zeroSectors), "--advanced", "--json"}).out);
        // The row is found by its start sector, not by position, since the scan may report other
        // rows.
        auto it = std::find_if(rows.begin(), rows.end(), [&](const auto& row) { return row["start_sector"] == c.start; });
        ASSERT_NE(it, rows.end()) << c.image;
        EXPECT_EQ((*it)["sectors"], c.sectors);
        EXPECT_EQ((*it)["fs"], c.fs);
        EXPECT_EQ((*it)["label"], c.label);
        EXPECT_EQ((*it)["found_by"], "scan");
    }
}

TEST(VolumesCommand, BadUsage) {
    std::string img = test::ImagePath("mbr-mixed");
    // Bad usage here means --keep-size or --range without --advanced, a range whose end comes
    // before its start, a range that is not a number, a missing file, and no image at all. Each
    // must exit 2.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"volumes", img, "--keep-size"},
             {"volumes", img, "--range", "1:2"},
             {"volumes", img, "--advanced", "--range", "9:3"},
             {"volumes", img, "--advanced", "--range", "x:3"},
             {"volumes", "/nonexistent/disk.img"},
             {"volumes"}}) {
        auto r = test::RunCli(args);
        EXPECT_EQ(r.exitCode, 2) << args.back() << ": " << r.err;
    }
}

// Ctrl-C during a long search stops it; the rows found stay printed.
TEST(VolumesCommand, InterruptKeepsTheRowsFound) {
    test::TempDir dir;
    std::string img = (dir / "big.img").string();
    {
        std::filesystem::copy_file(ZeroedCopy(dir, "mbr-mixed", 1), img);
        // 64ULL << 30 is 64 GiB, so the scan runs long enough to be interrupted after it has
        // printed the copied disk's volumes.
        std::filesystem::resize_file(img, 64ULL << 30);  // sparse: long to read, nothing on disk
    }
    std::string out = (dir / "out").string(), err = (dir / "err").string();
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child points stdout and stderr at files and replaces itself with the CLI. _exit(127)
    // runs only if execl fails, and it ends the child without running the parent's exit handlers.
    if (pid == 0) {
        int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(o, 1);
        ::dup2(e, 2);
        std::string cli = test::CliPath();
        ::execl(cli.c_str(), cli.c_str(), "volumes", img.c_str(), "--advanced", "--json", (char*)nullptr);
        ::_exit(127);
    }
    // Wait for the last volume of the copied disk, then interrupt.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::size_t seen = 0;
    // Polls the output file every 20 ms until five rows appear, matching the five the scan finds
    // on this copy. If the deadline passes first, SIGINT is still sent and the row count check
    // below fails.
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream f(out);
        std::stringstream s;
        s << f.rdbuf();
        seen = Lines(s.str()).size();
        if (seen >= 5) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGINT);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The CLI must catch SIGINT and exit on its own rather than die by the signal.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal";
    EXPECT_EQ(WEXITSTATUS(status), 1) << "a stopped run is not a finished one";
    std::ifstream f(out), g(err);
    std::stringstream o, e;
    o << f.rdbuf();
    e << g.rdbuf();
    EXPECT_EQ(JsonLines(o.str()).size(), 5u);
    EXPECT_NE(e.str().find("stopped"), std::string::npos) << e.str();
}

// ---- choosing the volume a command works on -------------------------------------

cli::VolumeChoice Choose(const std::string& path, cli::VolumeOptions o) {
    // EXPECT rather than ASSERT, so a failed open is reported and ChooseVolume still runs on the
    // unopened reader.
    SilentPrompter quiet;
    FileReader reader(quiet);
    EXPECT_TRUE(reader.Open(path)) << path;
    return cli::ChooseVolume(reader, o);
}

TEST(VolumeChoice, ByRowStartOrWholeSource) {
    std::string mbr = test::ImagePath("mbr-mixed");
    cli::VolumeOptions o;
    // Volume 3 is the NTFS row; its 16384 sectors match the 8.00 MiB the table shows.
    o.volumeIndex = 3;
    auto c = Choose(mbr, o);
    ASSERT_TRUE(c.volume) << c.error;
    EXPECT_EQ(c.volume->fileSystem, "NTFS");
    EXPECT_EQ(c.volume->startSector, 94208);
    EXPECT_EQ(c.volume->sectorCount, 16384u);

    // An index past the last row fails, and the error lists the rows to choose from.
    o.volumeIndex = 9;
    c = Choose(mbr, o);
    EXPECT_FALSE(c.volume);
    EXPECT_NE(c.error.find("5  exFAT"), std::string::npos) << c.error;

    cli::VolumeOptions whole;
    c = Choose(mbr, whole);  // an MBR disk is no volume: the user must pick one
    EXPECT_FALSE(c.volume);
    EXPECT_NE(c.error.find("--volume N"), std::string::npos);
    EXPECT_NE(c.error.find("4  ext4"), std::string::npos) << c.error;

    c = Choose(test::ImagePath("sample-card"), whole);
    ASSERT_TRUE(c.volume) << c.error;
    EXPECT_EQ(c.volume->fileSystem, "FAT32");
    EXPECT_EQ(c.volume->startSector, 0);
    EXPECT_EQ(c.volume->foundBy, FoundBy::WholeSource);

    cli::VolumeOptions start;
    start.startSector = 112640;
    c = Choose(mbr, start);
    ASSERT_TRUE(c.volume) << c.error;
    EXPECT_EQ(c.volume->fileSystem, "ext4");
    EXPECT_EQ(c.volume->sectorCount, 16384u);
    // Sector 5 starts no volume, so no choice is made.
    start.startSector = 5;
    EXPECT_FALSE(Choose(mbr, start).volume);
    // With --fs fat32 given, a size of 2 MiB becomes 2 × 1048576 / 512 = 4096 sectors at sector 5.
    start.fsKind = "fat32";
    start.sizeMiB = 2;
    c = Choose(mbr, start);
    ASSERT_TRUE(c.volume);
    EXPECT_EQ(c.volume->fileSystem, "FAT32");
    EXPECT_EQ(c.volume->sectorCount, 4096u);
}

// --fs names the parser; within the ext and HFS+ families the volume keeps its
// own finer name, any other --fs value is taken as given.
TEST(VolumeChoice, FsOptionNamesTheVolume) {
    std::string mbr = test::ImagePath("mbr-mixed");
    ASSERT_FALSE(mbr.empty());
    struct Case {
        std::int64_t start;
        int volume;
        const char* fs;
        const char* name;
    };
    // A volume of 0 means "choose by start sector", since 0 leaves volumeIndex unset.
    const Case cases[] = {
        {112640, 0, "ext", "ext4"},  {112640, 0, "ext2", "ext2"}, {0, 4, "ext", "ext4"},
        {131072, 0, "exfat", "exFAT"}, {0, 5, "fat32", "FAT32"}, {2048, 0, "hfsplus", "HFS+"},
    };
    for (const Case& k : cases) {
        cli::VolumeOptions o;
        if (k.volume) o.volumeIndex = k.volume;
        else o.startSector = k.start;
        o.fsKind = k.fs;
        auto c = Choose(mbr, o);
        ASSERT_TRUE(c.volume) << k.fs << ": " << c.error;
        EXPECT_EQ(c.volume->fileSystem, k.name) << k.fs << " at " << k.start << k.volume;
    }
}

TEST(VolumeChoice, AnUnknownRowIsRefused) {
    test::TempDir dir;
    std::string img = (dir / "lvm.img").string();
    std::vector<char> d(64 * 512, 0);
    // Entry 1 gets type 0x8E, start 8 and count 16, with a zero boot flag, inside a 64-sector
    // image with a valid signature.
    d[0x1BE + 4] = char(0x8E);  // Linux LVM: nothing we parse
    d[0x1BE + 8] = 8;
    d[0x1BE + 12] = 16;
    d[510] = char(0x55);
    d[511] = char(0xAA);
    std::ofstream(img, std::ios::binary).write(d.data(), std::streamsize(d.size()));
    cli::VolumeOptions o;
    o.volumeIndex = 1;
    auto c = Choose(img, o);
    EXPECT_FALSE(c.volume);
    EXPECT_EQ(c.error, "can not parse unknown volume");
}

}  // namespace
}  // namespace tarnwell

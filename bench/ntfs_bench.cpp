// ntfs_bench list IMAGE   scans the MFT and prints every path, as `fls -r -p` does
// ntfs_bench scan IMAGE   scans the MFT only
// ntfs_bench deep IMAGE   runs the Deep scan and prints the number of rows found
// The rows, the time of the scan and of the walk (wall and CPU) and the peak
// resident memory go to standard error.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "device/FileReader.h"
#include "fs/ntfs/NtfsParser.h"

using namespace tarnwell;

namespace {
struct Clock {
    double wall, cpu;  // seconds
    static Clock Now() {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
        return {std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(),
                seconds(u.ru_utime) + seconds(u.ru_stime)};
    }
};
}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: ntfs_bench list|scan|deep IMAGE\n");
        return 2;
    }
    std::string mode = argv[1];
    FileReader reader;
    if (!reader.Open(argv[2])) return 2;
    ParserLinks links;
    links.view = VolumeView(reader);
    NtfsParser parser(links);
    const Clock start = Clock::Now();
    parser.Scan(mode == "deep" ? RecoveryMode::Deep : RecoveryMode::Standard);
    const Clock scanned = Clock::Now();

    std::uint64_t listed = 0;
    if (mode != "scan") {
        std::vector<std::pair<RowId, std::string>> pending{{parser.Root(), ""}};
        std::string line;
        while (!pending.empty()) {
            auto [folder, prefix] = pending.back();
            pending.pop_back();
            for (RowId r = parser.FirstChild(folder); r != kNoRow; r = parser.NextSibling(r)) {
                EntryInfo info = parser.Info(r);
                line.assign(prefix).append(info.name);
                if (mode == "list") {
                    std::fputs(line.c_str(), stdout);
                    std::fputc('\n', stdout);
                }
                ++listed;
                if (info.folder) pending.emplace_back(r, line + "/");
            }
        }
    }
    const Clock walked = Clock::Now();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::fprintf(stderr, "rows %llu listed %llu scan %.3fs wall %.3fs cpu walk %.3fs wall %.3fs cpu peak_rss_kib %ld\n",
                 static_cast<unsigned long long>(parser.RowCount()), static_cast<unsigned long long>(listed),
                 scanned.wall - start.wall, scanned.cpu - start.cpu, walked.wall - scanned.wall,
                 walked.cpu - scanned.cpu, usage.ru_maxrss);
    if (mode == "deep") std::printf("%llu\n", static_cast<unsigned long long>(listed));
    return 0;
}

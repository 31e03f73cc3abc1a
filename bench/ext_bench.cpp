// Drives the ext parser over an image for the benchmarks:
//   ext_bench list IMAGE            prints every row as "d|r [*] inode<TAB>path"
//   ext_bench recover IMAGE OUT     copies the whole tree into OUT
//   ext_bench read IMAGE            extracts every file into a sink that keeps nothing
//   ext_bench info IMAGE            builds every row's EntryInfo ten times (what each listing pays a row)
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "device/FileReader.h"
#include "fs/ext/ExtParser.h"
#include "fs/FileSystemRegistry.h"

using namespace tarnwell;

namespace {
// Counts the bytes handed to Write and keeps none, always reporting success. This lets "read" time
// the extraction with no storage cost, and the total is printed afterwards.
class CountingSink final : public FileSink {
public:
    bool Write(const void*, std::size_t size) override {
        bytes += size;
        return true;
    }
    std::uint64_t bytes = 0;
};

// The depth cap of 512 bounds the recursion even when the tree links loop or nest very deeply.
// Folders are descended and every other row is extracted into the sink.
void ReadAll(FileSystemParser& p, RowId folder, CountingSink& sink, int depth) {
    if (depth > 512) return;
    for (RowId r = p.FirstChild(folder); r != kNoRow; r = p.NextSibling(r)) {
        if (p.Info(r).folder)
            ReadAll(p, r, sink, depth + 1);
        else
            p.ExtractData(r, sink);
    }
}

void List(const FileSystemParser& p, RowId folder, const std::string& prefix, std::string& out, int depth) {
    if (depth > 512) return;
    // The downcast requires p to be the ExtParser that main obtains for "ext"; Row exposes the
    // inode key that EntryInfo lacks.
    const auto& ext = static_cast<const ExtParser&>(p);
    for (RowId r = p.FirstChild(folder); r != kNoRow; r = p.NextSibling(r)) {
        EntryInfo info = p.Info(r);
        std::string path = prefix + info.name;
        const ExtEntry* row = ext.Row(r);
        out += info.folder ? "d" : "r";
        out += info.deleted ? " * " : " ";
        // A row with no inode prints 0; otherwise key 11 prints 12.
        out += std::to_string(row->key == ExtEntry::kNoInode ? 0 : row->key + 1);
        out += '\t';
        out += path;
        out += '\n';
        // Flushing past 1 MiB keeps the buffer bounded on large trees; whatever remains is written
        // by main after List returns.
        if (out.size() > (1 << 20)) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
        if (info.folder) List(p, r, path + "/", out, depth + 1);
    }
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: ext_bench list IMAGE | recover IMAGE OUT\n");
        return 2;
    }
    std::string command = argv[1];
    FileReader reader;
    if (!reader.Open(argv[2])) {
        std::fprintf(stderr, "cannot open %s\n", argv[2]);
        return 2;
    }
    ParserLinks links;
    links.view = VolumeView(reader);
    links.volume.fileSystem = "ext";
    links.volume.sectorCount = reader.deviceSectorCount();
    auto parser = MakeParser("ext", links);
    auto t0 = std::chrono::steady_clock::now();
    // A failed scan exits with 1 before any command runs; t0 to t1 times the scan alone.
    if (!parser->Scan(RecoveryMode::Standard)) return 1;
    auto t1 = std::chrono::steady_clock::now();
    if (command == "list") {
        std::string out;
        List(*parser, parser->Root(), "", out, 0);
        std::fwrite(out.data(), 1, out.size(), stdout);
    } else if (command == "info") {
        std::uint64_t bytes = 0;
        // Goes over every row id from 0 to RowCount, including rows not reachable from the root.
        // Summing the name sizes keeps the calls from being discarded.
        for (int pass = 0; pass < 10; ++pass)
            for (RowId r = 0; r < parser->RowCount(); ++r) bytes += parser->Info(r).name.size();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
        // 0.05 s over 10 passes of 500,000 rows gives 0.05e9 / 5e6 = 10.0 ns a row.
        std::fprintf(stderr, "Info: %.1f ns a row (%llu name bytes)\n", s * 1e9 / (10.0 * parser->RowCount()),
                     static_cast<unsigned long long>(bytes));
    } else if (command == "read") {
        CountingSink sink;
        ReadAll(*parser, parser->Root(), sink, 0);
        std::fprintf(stderr, "bytes %llu\n", static_cast<unsigned long long>(sink.bytes));
    } else if (command == "recover" && argc >= 4) {
        OutputWriter writer(argv[3]);
        SaveSummary s = parser->SaveFolder(parser->Root(), writer, writer.Root());
        std::fprintf(stderr, "files %llu written %llu failed %llu bytes %llu\n",
                     static_cast<unsigned long long>(s.files), static_cast<unsigned long long>(writer.FilesWritten()),
                     static_cast<unsigned long long>(writer.FilesFailed()),
                     static_cast<unsigned long long>(writer.BytesWritten()));
    } else {
        // An unknown command exits with 2 and prints no timing line.
        return 2;
    }
    auto t2 = std::chrono::steady_clock::now();
    std::fprintf(stderr, "scan %.3f s, %s %.3f s, rows %llu\n", std::chrono::duration<double>(t1 - t0).count(),
                 command.c_str(), std::chrono::duration<double>(t2 - t1).count(),
                 static_cast<unsigned long long>(parser->RowCount()));
    return 0;
}

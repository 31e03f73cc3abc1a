/*
 * Scans ext images through the parser registry, loads committed images and the fls and icat
 * listings recorded beside them, walks a parser's tree into a map keyed by path, and computes
 * POSIX cksum values of written data. ScanReader is the single place a parser is built and
 * scanned; ScanImage only opens a file reader and passes it on, and each ScannedImage holds its
 * reader together with the parser built over it. The CRC table is filled on first use and shared
 * by CksumSink::Write and Value.
 */
#include "ExtTestSupport.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "core/TextEncoding.h"

#include "support/TestImages.h"

namespace tarnwell::test {

// The reader is used for the view and the sector count before it is moved into s. When MakeParser
// gives no parser, scanned stays false and no scan is run.
ScannedImage ScanReader(std::unique_ptr<SectorReader> reader, ProgressSink* progress, Prompter* prompter) {
    ScannedImage s;
    ParserLinks links;
    links.view = VolumeView(*reader);
    links.volume.fileSystem = "ext";
    links.volume.sectorCount = reader->deviceSectorCount();
    links.progress = progress;
    links.prompter = prompter;
    s.parser = MakeParser("ext", links);
    s.reader = std::move(reader);
    if (s.parser) s.scanned = s.parser->Scan(RecoveryMode::Standard);
    return s;
}

std::vector<std::uint8_t> LoadImage(const std::string& name) {
    std::string path = ImagePath(name);
    if (path.empty()) return {};
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    // The stream is opened at its end, so tellg gives the size; a failed open reports -1, which
    // becomes an empty vector here.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max<std::streamoff>(0, in.tellg())));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return in ? bytes : std::vector<std::uint8_t>{};
}

ScannedImage ScanImage(const std::string& path, ProgressSink* progress, Prompter* prompter) {
    auto reader = std::make_unique<FileReader>();
    // A file that cannot be opened gives a default ScannedImage: no parser, and scanned false.
    if (!reader->Open(path)) return {};
    return ScanReader(std::move(reader), progress, prompter);
}

std::map<std::string, Listed> ListAll(const FileSystemParser& p, std::uint64_t* visited) {
    std::map<std::string, Listed> out;
    std::vector<std::pair<RowId, std::string>> pending{{p.Root(), ""}};
    std::uint64_t seen = 0;
    // A stack-based depth-first walk. Counting visited rows against RowCount stops a tree whose
    // child or sibling links loop, instead of running forever.
    while (!pending.empty() && seen <= p.RowCount()) {
        auto [folder, prefix] = pending.back();
        pending.pop_back();
        for (RowId r = p.FirstChild(folder); r != kNoRow && seen <= p.RowCount(); r = p.NextSibling(r)) {
            ++seen;
            EntryInfo info = p.Info(r);
            std::string path = prefix + info.name;
            std::string key = path;
            // Repeated paths are numbered from 2: two rows named "a" become "a" and "a #2".
            for (int n = 2; out.count(key); ++n) key = path + " #" + std::to_string(n);
            out[key] = {r, info.folder, info.deleted, info.orphan};
            if (info.folder) pending.emplace_back(r, path + "/");
        }
    }
    if (visited) *visited = seen;
    return out;
}

std::vector<FlsLine> ReadFls(const std::string& name) {
    std::vector<FlsLine> lines;
    std::istringstream in(ReadImageFile(name + ".fls"));
    for (std::string line; std::getline(in, line);) {
        auto tab = line.find('\t');
        if (line.empty() || line[0] == '#' || tab == std::string::npos) continue;
        FlsLine f;
        f.path = line.substr(tab + 1);
        if (f.path.rfind("$OrphanFiles", 0) == 0) continue;
        // fls reads an htree folder's index data as a name; no real name is invalid UTF-8.
        if (SanitizeUtf8(f.path) != f.path) continue;
        std::string head = line.substr(0, tab);
        f.type = head[2];
        f.deleted = head.find(" * ") != std::string::npos;
        // stoul reads the leading digits of the last space-separated word of the head and ignores
        // whatever follows them.
        f.inode = static_cast<std::uint32_t>(std::stoul(head.substr(head.find_last_of(' ') + 1)));
        lines.push_back(f);
    }
    return lines;
}

std::vector<IcatLine> ReadIcat(const std::string& name) {
    std::vector<IcatLine> lines;
    std::istringstream in(ReadImageFile(name + ".icat"));
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        IcatLine l;
        std::string rest;
        // A line whose first three fields do not parse as numbers is skipped.
        if (!(fields >> l.crc >> l.size >> l.inode)) continue;
        fields.get();  // the tab before the path
        std::getline(fields, l.path);
        if (l.path.rfind("$OrphanFiles", 0) == 0 || SanitizeUtf8(l.path) != l.path) continue;
        lines.push_back(l);
    }
    return lines;
}

namespace {
const std::uint32_t* CrcTable() {
    static std::uint32_t table[256];
    static bool made = false;
    if (!made) {
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i << 24;
            // MSB-first CRC-32 with the generator polynomial 0x04C11DB7, the one POSIX cksum uses.
            for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
            table[i] = c;
        }
        made = true;
    }
    return table;
}
}  // namespace

bool CksumSink::Write(const void* data, std::size_t n) {
    const std::uint32_t* t = CrcTable();
    auto p = static_cast<const std::uint8_t*>(data);
    // Feeds one byte at a time, top byte first; crc_ starts at 0, as cksum does.
    for (std::size_t i = 0; i < n; ++i) crc_ = (crc_ << 8) ^ t[((crc_ >> 24) ^ p[i]) & 0xFF];
    size += n;
    return true;
}

std::uint32_t CksumSink::Value() const {
    const std::uint32_t* t = CrcTable();
    std::uint32_t c = crc_;
    // Appends the length low byte first, using only as many bytes as it needs (none for an empty
    // file), then inverts the result; for example, a size of 300 appends 0x2C and then 0x01. crc_
    // is left untouched, so more writes may follow.
    for (std::uint64_t len = size; len != 0; len >>= 8) c = (c << 8) ^ t[((c >> 24) ^ (len & 0xFF)) & 0xFF];
    return ~c;
}

std::string Gen(const std::string& tag, std::size_t bytes) {
    std::string out;
    char line[160];
    for (int i = 0; out.size() < bytes; ++i) {
        std::snprintf(line, sizeof line, "%s %08d the quick brown fox jumps over the lazy dog ....\n", tag.c_str(), i);
        out += line;
    }
    // The last line is cut to make exactly the requested number of bytes; a request of 0 gives an
    // empty string.
    out.resize(bytes);
    return out;
}

}  // namespace tarnwell::test

#include "carve/CarveNames.h"

#include <algorithm>
#include <tuple>

#include "core/Limits.h"
#include "core/Prompter.h"
#include "fs/FileSystemRegistry.h"

namespace tarnwell {

CarveNames::CarveNames(FileSystemParser& parser) : parser_(&parser) {
    // Every file below the root with its folder's path; the walk is bounded by
    // depth and by the row count, whatever links a damaged volume has.
    struct Level {
        RowId folder;
        std::uint32_t path;
        int depth;
    };
    folders_.push_back("");
    std::vector<Level> stack{{parser.Root(), 0, 0}};
    std::uint64_t visited = 0;
    const std::uint64_t rows = parser.RowCount();
    while (!stack.empty() && visited <= rows) {
        const Level level = stack.back();
        stack.pop_back();
        for (RowId r = parser.FirstChild(level.folder); r != kNoRow && visited <= rows; r = parser.NextSibling(r)) {
            ++visited;
            const EntryInfo e = parser.Info(r);
            if (e.folder) {
                if (level.depth + 1 >= limits::kMaxFolderDepth) continue;
                const std::string& above = folders_[level.path];
                folders_.push_back(above.empty() ? e.name : above + "/" + e.name);
                stack.push_back({r, static_cast<std::uint32_t>(folders_.size() - 1), level.depth + 1});
                continue;
            }
            if (e.size == 0) continue;
            const DataPlacement place = parser.PlacementOf(r);
            if (!place.known || place.runs.empty()) continue;
            byStart_.push_back({place.runs.front().offset, r, e.size, e.deleted, level.path});
        }
    }
    std::sort(byStart_.begin(), byStart_.end(), [](const Entry& a, const Entry& b) {
        return std::tie(a.start, a.size, a.deleted, a.row) < std::tie(b.start, b.size, b.deleted, b.row);
    });
}

CarveNames::~CarveNames() = default;

std::unique_ptr<CarveNames> CarveNames::ScanVolume(const VolumeView& view, const VolumeEntry& volume,
                                                   RecoveryMode mode, bool formatted, JobControl* control) {
    static SilentPrompter quiet(false);
    ParserLinks links;
    links.view = view;
    links.volume = volume;
    links.prompter = &quiet;
    links.control = control;
    links.driveFormatted = formatted;
    std::unique_ptr<FileSystemParser> parser;
    try {
        parser = MakeParser(volume.fileSystem, links);
        if (!parser || !parser->Scan(mode)) return nullptr;
    } catch (...) {
        return nullptr;  // a volume the parser cannot take gives no names, and carving goes on
    }
    if (parser->StopRequested()) return nullptr;
    auto names = std::make_unique<CarveNames>(*parser);
    names->owned_ = std::move(parser);
    return names;
}

std::optional<CarveClaim> CarveNames::Claim(std::uint64_t start, std::uint64_t length, bool lengthKnown) const {
    auto it = std::lower_bound(byStart_.begin(), byStart_.end(), start,
                               [](const Entry& e, std::uint64_t s) { return e.start < s; });
    const Entry* best = nullptr;
    for (; it != byStart_.end() && it->start == start; ++it) {
        if (lengthKnown && it->size < length) continue;  // too small to be this file
        // Sorted by size then live first: the first that fits is the closest.
        if (best == nullptr || (!lengthKnown && best->deleted && !it->deleted)) best = &*it;
        if (lengthKnown) break;
    }
    if (best == nullptr) return std::nullopt;
    const EntryInfo e = parser_->Info(best->row);
    CarveClaim claim;
    claim.row = best->row;
    claim.name = e.name;
    claim.folder = folders_[best->folder];
    claim.id = std::to_string(best->row);
    claim.size = e.size;
    claim.deleted = e.deleted;
    claim.times = parser_->TimesOf(best->row);
    return claim;
}

std::optional<CarveClaim> CarveNames::NameItem(const FoundFile& f, std::uint64_t volumeLength, CarvedItem& item) const {
    std::optional<CarveClaim> claim =
        Claim(static_cast<std::uint64_t>(f.start), static_cast<std::uint64_t>(f.length), !f.unverified);
    if (!claim) return claim;
    item.folder = claim->folder;
    item.fileName = claim->name;
    item.times = claim->times;
    // Where the carver only assumed the end, or the structure ended before the
    // entry's size (bytes after the end marker), the entry knows the length.
    const std::uint64_t room = volumeLength > std::uint64_t(f.start) ? volumeLength - std::uint64_t(f.start) : 0;
    if (f.pieces.empty() && claim->size > std::uint64_t(f.length))
        item.length = static_cast<std::int64_t>(std::min(claim->size, room));
    return claim;
}

}  // namespace tarnwell

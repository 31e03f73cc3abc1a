/*
 * Writes carved items into the output tree and returns each one's path relative to the output
 * root, or an empty string on failure. An item named after a file-system entry goes into that
 * entry's folder path, which FolderFor builds one level at a time and caches in namedFolders_. An
 * unnamed item goes into a per-category folder cached in folders_ and is named after nameOffset.
 * The data is then copied piece by piece and the file is finished with the item's times.
 */
#include "carve/CarveOutput.h"

#include <algorithm>
#include <vector>

namespace tarnwell {

// Builds the parent first by recursing on the part before the last '/': "a/b/c" looks up "a/b",
// which looks up "a". Each folder it makes is cached under its full path, so later items reuse it.
// Any level that fails gives nullptr and is not cached, so the next item tries it again.
const OutputFolder* CarveOutput::FolderFor(const std::string& path) {
    if (path.empty()) return &writer_.Root();
    if (auto it = namedFolders_.find(path); it != namedFolders_.end()) return &it->second;
    const auto cut = path.rfind('/');
    const OutputFolder* parent = cut == std::string::npos ? &writer_.Root() : FolderFor(path.substr(0, cut));
    if (parent == nullptr) return nullptr;
    auto made = writer_.MakeFolder(*parent, cut == std::string::npos ? path : path.substr(cut + 1));
    if (!made) return nullptr;
    return &namedFolders_.emplace(path, *made).first->second;
}

std::string CarveOutput::Write(const VolumeView& reader, const CarvedItem& item, std::int64_t nameOffset) {
    const OutputFolder* folder = nullptr;
    std::string name;
    if (!item.fileName.empty()) {
        folder = FolderFor(item.folder);
        name = item.fileName;
    } else {
        // An empty category goes to "Other". A failed MakeFolder leaves nothing cached, and the
        // item is then dropped at the null check below.
        const std::string folderName = item.category.empty() ? "Other" : item.category;
        auto it = folders_.find(folderName);
        if (it == folders_.end()) {
            auto made = writer_.MakeFolder(writer_.Root(), folderName);
            if (made) it = folders_.emplace(folderName, *made).first;
        }
        if (it != folders_.end()) folder = &it->second;
        // nameOffset 1048576 with extension "jpg" gives "1048576.jpg".
        name = std::to_string(nameOffset);
        if (!item.extension.empty()) name += "." + item.extension;
    }
    if (folder == nullptr) return {};
    auto file = writer_.CreateFile(*folder, name);
    if (!file) return {};
    std::string relative = file->RelativePath();
    // Large reads: carved files can be tens of MiB. Unreadable sectors come back
    // as zeros and are counted by the reader.
    std::vector<std::uint8_t> chunk;
    std::vector<CarvePiece> pieces = item.pieces;
    // With no pieces, the item is one contiguous run of length bytes from start.
    if (pieces.empty()) pieces.push_back({static_cast<std::uint64_t>(item.start), static_cast<std::uint64_t>(item.length)});
    bool writing = true;
    for (const CarvePiece& piece : pieces) {
        // After a failed Write, writing stays false, so the remaining chunks and pieces are
        // skipped; the file is still handed to FinishFile.
        for (std::uint64_t done = 0; writing && done < piece.length;) {
            // Reads are capped at 4 MiB (4 << 20), so a 10 MiB piece is read as 4, 4 and 2 MiB.
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(piece.length - done, 4 << 20));
            chunk.resize(n);
            reader.ReadAt(static_cast<std::int64_t>(piece.start + done), chunk.data(), n);
            writing = file->Write(chunk.data(), n);
            done += n;
        }
    }
    // relative was taken before file is moved into FinishFile; a failed finish returns empty.
    if (!writer_.FinishFile(std::move(file), item.times)) return {};
    return relative;
}

}  // namespace tarnwell

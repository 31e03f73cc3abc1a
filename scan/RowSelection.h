#pragma once
// The one selection of the results: which files of a parsed volume are
// chosen for saving. The tree, the detail list and the search or filter hits
// all read and change this one set, so a tick anywhere is the same tick
// everywhere. Only files are chosen; a folder's state is the state of the
// files below it (all, none or some), and choosing a folder chooses them all.

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "fs/FileSystemParser.h"

namespace tarnwell {

class RowSelection {
public:
    enum class State { Unchecked, Checked, Partly };

    // Indexes the parser's tree (parents, and the files and bytes below each
    // folder) and clears the selection. The parser's rows must no longer
    // change while the selection is used.
    void Index(const FileSystemParser& parser);
    bool Indexed() const { return parser_ != nullptr; }

    State StateOf(RowId row) const;
    // A file: chooses it or not; a folder: every file below it.
    void Set(RowId row, bool chosen);
    // Every file the test accepts (all deleted files, the hits of a filter).
    void SetWhere(const std::function<bool(RowId, const EntryInfo&)>& test, bool chosen);
    void SetRows(const std::vector<RowId>& rows, bool chosen);
    void Clear();

    std::uint64_t Files() const { return chosen_.size(); }
    std::uint64_t Bytes() const { return bytes_; }
    bool Empty() const { return chosen_.empty(); }
    bool Chosen(RowId file) const { return chosen_.count(file) > 0; }
    // The files below a folder (all levels); 1 for a file.
    std::uint64_t FilesBelow(RowId row) const;

    // What the index found: files, folders below the root, and deleted files.
    struct Totals {
        std::uint64_t files = 0, folders = 0, deletedFiles = 0;
    };
    const Totals& Found() const { return found_; }

    // What to save: the outermost wholly chosen folders and the chosen files
    // outside them, each as its chain of rows from a child of the root down
    // to it, in tree order.
    std::vector<std::vector<RowId>> Chains() const;

private:
    struct Node {
        RowId parent = kNoRow;
        bool folder = false;
        std::uint64_t size = 0;
        std::uint64_t files = 0;   // below a folder, all levels
        std::uint64_t chosen = 0;  // of those, chosen
    };
    void Choose(RowId file, bool chosen);
    template <typename Visit>
    void Walk(RowId folder, Visit&& visit) const;

    const FileSystemParser* parser_ = nullptr;
    RowId root_ = kNoRow;
    std::unordered_map<RowId, Node> nodes_;
    std::unordered_set<RowId> chosen_;
    std::uint64_t bytes_ = 0;
    Totals found_;
};

}  // namespace tarnwell

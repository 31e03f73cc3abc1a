#include "scan/RowSelection.h"

namespace tarnwell {

// Depth first below folder, each row once: a damaged volume may link a row
// twice or in a loop, and the index holds only the first place it was seen.
template <typename Visit>
void RowSelection::Walk(RowId folder, Visit&& visit) const {
    std::vector<RowId> stack{folder};
    while (!stack.empty()) {
        const RowId at = stack.back();
        stack.pop_back();
        std::vector<RowId> children;
        for (RowId r = parser_->FirstChild(at); r != kNoRow; r = parser_->NextSibling(r)) {
            auto it = nodes_.find(r);
            if (it == nodes_.end() || it->second.parent != at) break;  // not below at here
            children.push_back(r);
        }
        // Reversed onto the stack, so rows are visited in tree order.
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            visit(*it, nodes_.at(*it));
            if (nodes_.at(*it).folder) stack.push_back(*it);
        }
    }
}

void RowSelection::Index(const FileSystemParser& parser) {
    parser_ = &parser;
    root_ = parser.Root();
    nodes_.clear();
    chosen_.clear();
    bytes_ = 0;
    found_ = {};
    nodes_[root_].folder = true;
    // Breadth first, recording the order so the counts can be summed bottom up.
    std::vector<RowId> order{root_};
    const std::uint64_t most = parser.RowCount() + 1;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const RowId at = order[i];
        std::uint64_t guard = most;
        for (RowId r = parser.FirstChild(at); r != kNoRow && guard-- > 0; r = parser.NextSibling(r)) {
            if (nodes_.count(r)) break;  // seen already: a loop or a row linked twice
            const EntryInfo info = parser.Info(r);
            Node& n = nodes_[r];
            n.parent = at;
            n.folder = info.folder;
            n.size = info.size;
            if (info.folder) {
                order.push_back(r), ++found_.folders;
            } else {
                ++found_.files, found_.deletedFiles += info.deleted ? 1 : 0;
                ++nodes_.at(at).files;
            }
        }
    }
    // Children come after their folder in the order: summing from the back
    // hands each folder's whole count to its parent once.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const Node& folder = nodes_.at(*it);
        if (folder.parent != kNoRow) nodes_.at(folder.parent).files += folder.files;
    }
}

std::uint64_t RowSelection::FilesBelow(RowId row) const {
    auto it = nodes_.find(row);
    if (it == nodes_.end()) return 0;
    return it->second.folder ? it->second.files : 1;
}

RowSelection::State RowSelection::StateOf(RowId row) const {
    auto it = nodes_.find(row);
    if (it == nodes_.end()) return State::Unchecked;
    const Node& n = it->second;
    if (!n.folder) return chosen_.count(row) ? State::Checked : State::Unchecked;
    if (n.chosen == 0) return State::Unchecked;
    return n.chosen == n.files ? State::Checked : State::Partly;
}

void RowSelection::Choose(RowId file, bool chosen) {
    auto it = nodes_.find(file);
    if (it == nodes_.end() || it->second.folder) return;
    if (chosen == (chosen_.count(file) > 0)) return;
    if (chosen) {
        chosen_.insert(file);
        bytes_ += it->second.size;
    } else {
        chosen_.erase(file);
        bytes_ -= it->second.size;
    }
    for (RowId a = it->second.parent; a != kNoRow;) {
        Node& n = nodes_.at(a);
        if (chosen) ++n.chosen;
        else --n.chosen;
        a = n.parent;
    }
}

void RowSelection::Set(RowId row, bool chosen) {
    auto it = nodes_.find(row);
    if (it == nodes_.end()) return;
    if (!it->second.folder) return Choose(row, chosen);
    Walk(row, [&](RowId r, const Node& n) {
        if (!n.folder) Choose(r, chosen);
    });
}

void RowSelection::SetWhere(const std::function<bool(RowId, const EntryInfo&)>& test, bool chosen) {
    if (!parser_) return;
    Walk(root_, [&](RowId r, const Node& n) {
        if (!n.folder && test(r, parser_->Info(r))) Choose(r, chosen);
    });
}

void RowSelection::SetRows(const std::vector<RowId>& rows, bool chosen) {
    for (RowId r : rows) Set(r, chosen);
}

void RowSelection::Clear() {
    for (auto& [row, n] : nodes_) n.chosen = 0;
    chosen_.clear();
    bytes_ = 0;
}

std::vector<std::vector<RowId>> RowSelection::Chains() const {
    std::vector<std::vector<RowId>> chains;
    if (!parser_ || chosen_.empty()) return chains;
    std::vector<RowId> chain;
    std::function<void(RowId)> walk = [&](RowId folder) {
        for (RowId r = parser_->FirstChild(folder); r != kNoRow; r = parser_->NextSibling(r)) {
            auto it = nodes_.find(r);
            if (it == nodes_.end() || it->second.parent != folder) break;
            const State state = StateOf(r);
            if (state == State::Unchecked) continue;
            chain.push_back(r);
            if (state == State::Checked) chains.push_back(chain);
            else walk(r);  // some of it goes
            chain.pop_back();
        }
    };
    walk(root_);
    return chains;
}

}  // namespace tarnwell

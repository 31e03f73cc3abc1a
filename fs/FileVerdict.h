#pragma once
// The verdict on a deleted or recovered file: are its bytes still its own?
// Judged from the allocation map (who owns its clusters now), from how much
// of it could be read, and from a walk of its structure where its type has
// one. The judge lives with the structure walks (carve/EntryVerdict.h); this
// is the value the listing, the report and the wizard share.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tarnwell {

enum class Verdict : std::uint8_t {
    None,         // not judged: a folder, or a live file in a listing
    Intact,       // its clusters are its own or free, and its structure (if known) walks to its end
    Overwritten,  // some of its bytes lie in clusters another file owns now
    Damaged,      // its structure walk fails part-way
    Partial,      // some of its bytes could not be read
};

struct FileVerdict {
    Verdict kind = Verdict::None;
    std::uint64_t overwrittenBytes = 0;      // bytes in clusters in use by something else now
    std::uint64_t unreadableBytes = 0;       // bytes that could not be read or had no place left
    std::optional<std::uint64_t> damagedAt;  // where the structure walk failed, from the file's start
    std::string structure;                   // the format walked ("jpeg"), empty when none was
    // Where the walk found the file's end, when that lies before its recorded
    // size and every byte past it lies in clusters another file holds: the
    // file ends there, and those bytes were never its own.
    std::optional<std::uint64_t> trueEnd;
    bool allocationChecked = false;          // the volume's allocation map was consulted
};

// "intact", "overwritten", "damaged", "partial"; "" for None.
const char* VerdictName(Verdict verdict);
// The verdict named (as VerdictName spells it), or nothing.
std::optional<Verdict> VerdictFromName(std::string_view name);

// {"overwritten_bytes": N, ...}: the evidence behind a verdict, only the parts
// that were looked at.
nlohmann::ordered_json VerdictEvidence(const FileVerdict& verdict);

}  // namespace tarnwell

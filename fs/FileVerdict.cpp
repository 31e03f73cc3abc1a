/*
 * Converts a Verdict to its name and back, and gathers a FileVerdict's evidence into ordered JSON
 * for the report.
 */
#include "fs/FileVerdict.h"

namespace tarnwell {

const char* VerdictName(Verdict verdict) {
    switch (verdict) {
        case Verdict::Intact: return "intact";
        case Verdict::Overwritten: return "overwritten";
        case Verdict::Damaged: return "damaged";
        case Verdict::Partial: return "partial";
        case Verdict::None: break;
    }
    return "";
}

std::optional<Verdict> VerdictFromName(std::string_view name) {
    // None is not tried, so no name yields it.
    for (Verdict v : {Verdict::Intact, Verdict::Overwritten, Verdict::Damaged, Verdict::Partial})
        if (name == VerdictName(v)) return v;
    return std::nullopt;
}

nlohmann::ordered_json VerdictEvidence(const FileVerdict& v) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    // Without a consulted map, a zero here would falsely read as checked, so the key is left out.
    if (v.allocationChecked) j["overwritten_bytes"] = v.overwrittenBytes;
    j["unreadable_bytes"] = v.unreadableBytes;
    if (!v.structure.empty()) {
        j["structure"] = v.structure;
        // A walked structure with no failure point gives damaged_at as null.
        j["damaged_at"] = v.damagedAt ? nlohmann::ordered_json(*v.damagedAt) : nlohmann::ordered_json(nullptr);
    }
    if (v.trueEnd) j["ends_at"] = *v.trueEnd;
    return j;
}

}  // namespace tarnwell

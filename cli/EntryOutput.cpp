/*
 * Turns a file system entry into one output line in one of three forms: a readable column line, a
 * JSON object, or a bodyfile record for mactime. Each form gets its text from the same EntryInfo
 * and path, and each returns the line without its line break, which the caller adds. VisibleText
 * makes names from disk printable in a terminal, and the verdict helpers describe how a deleted
 * file was judged. Times go through IsoText for text and JSON, and through Unix seconds for the
 * bodyfile.
 */
#include "cli/EntryOutput.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "core/DisplayText.h"
#include "core/TextEncoding.h"

namespace tarnwell::cli {

namespace {
nlohmann::ordered_json TimeJson(const FileTime& t) {
    // An invalid time becomes JSON null rather than a string.
    if (!t.valid) return nullptr;
    return IsoText(t);
}

// "2024-06-01 11:01:00" for the listing (the ISO text with a blank for the "T").
std::string ShortTime(const FileTime& t) {
    std::string s = IsoText(t);
    // A shorter text is returned unchanged; otherwise position 10 is overwritten and anything past
    // the seconds is cut off.
    if (s.size() >= 19) {
        s[10] = ' ';
        s.resize(19);
    }
    return s;
}

long long UnixSeconds(const FileTime& t) {
    auto ts = ToTimespec(t);
    // A time that cannot be converted becomes 0 in the bodyfile.
    return ts ? static_cast<long long>(ts->tv_sec) : 0;
}
// fls's mode column: the name's type, "/", then the type and the nine
// permission letters ("r/rrw-r--r--"); all permitted where the file system
// keeps no mode.
std::string BodyfileMode(const EntryInfo& e) {
    // Folder or regular by default; file type bits in the mode override it, and an unknown type
    // keeps the default.
    char type = e.folder ? 'd' : 'r';
    switch (e.mode & 0170000) {
        case 0040000: type = 'd'; break;
        case 0100000: type = 'r'; break;
        case 0120000: type = 'l'; break;
        case 0020000: type = 'c'; break;
        case 0060000: type = 'b'; break;
        case 0010000: type = 'p'; break;
        case 0140000: type = 'h'; break;
        default: break;
    }
    std::string perms = "rwxrwxrwx";
    // A mode of 0 counts as all permitted; otherwise each of the nine bits clears a letter, so
    // 0644 gives "rw-r--r--".
    if (e.mode != 0) {
        for (int i = 0; i < 9; ++i)
            if (!(e.mode & (0400u >> i))) perms[i] = '-';
        // Set-uid shows 's' over owner execute and 'S' without it, so 04755 gives "rwsr-xr-x";
        // set-gid and sticky work the same way.
        if (e.mode & 04000) perms[2] = (e.mode & 0100) ? 's' : 'S';
        if (e.mode & 02000) perms[5] = (e.mode & 0010) ? 's' : 'S';
        if (e.mode & 01000) perms[8] = (e.mode & 0001) ? 't' : 'T';
    }
    return std::string(1, type) + "/" + type + perms;
}
}  // namespace

std::string VisibleText(const std::string& text, TextKind kind) {
    // Nearly every name is plain printable ASCII: nothing to escape or check.
    bool plain = true;
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x7F || c == '\\') {
            plain = false;
            break;
        }
    }
    if (plain) return text;
    // Invalid bytes are replaced first, so the loop below sees only valid UTF-8 and the 0xC2 test
    // can rely on a second byte.
    std::string clean = SanitizeUtf8(text);
    std::string out;
    out.reserve(clean.size());
    char hex[8];
    for (std::size_t i = 0; i < clean.size(); ++i) {
        auto c = static_cast<unsigned char>(clean[i]);
        if (c == '\\') {
            // Only names double the backslash; status and message text keep a single one.
            out += kind == TextKind::Name ? "\\\\" : "\\";
        } else if (c == '\n' && kind == TextKind::Message) {
            out += '\n';
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7F) {
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else if (c == 0xC2 && i + 1 < clean.size() && static_cast<unsigned char>(clean[i + 1]) < 0xA0) {
            // U+0080..U+009F: a terminal may take U+009B for the start of an escape sequence.
            std::snprintf(hex, sizeof hex, "\\u%04X", static_cast<unsigned char>(clean[++i]));
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string VerdictText(const FileVerdict& v) {
    switch (v.kind) {
        case Verdict::Intact: return "intact";
        case Verdict::Overwritten: return "overwritten: " + BinarySizeText(v.overwrittenBytes) + " of it taken";
        // A damaged verdict without a known position prints byte 0.
        case Verdict::Damaged: return "damaged at byte " + std::to_string(v.damagedAt.value_or(0));
        case Verdict::Partial: return "partial: " + BinarySizeText(v.unreadableBytes) + " unreadable";
        case Verdict::None: break;
    }
    return {};
}

std::string VerdictCountsText(const std::function<std::uint64_t(Verdict)>& count) {
    std::string text;
    // Always the same four kinds in the same order, each count taken from the caller's function.
    for (Verdict v : {Verdict::Intact, Verdict::Overwritten, Verdict::Damaged, Verdict::Partial})
        text += (text.empty() ? "" : ", ") + std::to_string(count(v)) + " " + VerdictName(v);
    return text;
}

// Columns: 'd' or '-', '*' when deleted, the size right-aligned in 12 characters (blank for
// folders), the time padded to 19, then the escaped path, a '/' for folders, and the marks.
std::string EntryTextLine(const EntryInfo& e, const std::string& path, const FileVerdict* verdict) {
    std::string size = e.folder ? "" : BinarySizeText(e.size);
    std::string marks;
    if (e.deleted) marks += "  (deleted)";
    if (e.orphan) marks += "  (orphan)";
    if (!e.note.empty()) marks += "  (" + VisibleText(e.note) + ")";
    if (verdict != nullptr && verdict->kind != Verdict::None) marks += "  " + VerdictText(*verdict);
    // "%c%c %12s  %-19s  ", put together by hand: a listing prints one per row.
    std::string time = ShortTime(e.modified);
    std::string line;
    line.reserve(40 + path.size() + marks.size());
    line += e.folder ? 'd' : '-';
    line += e.deleted ? '*' : ' ';
    line += ' ';
    if (size.size() < 12) line.append(12 - size.size(), ' ');
    line += size;
    line += "  ";
    line += time;
    if (time.size() < 19) line.append(19 - time.size(), ' ');
    line += "  ";
    line += VisibleText(path);
    if (e.folder) line += '/';
    line += marks;
    return line;
}

std::string EntryJsonLine(const EntryInfo& e, const std::string& path, const FileVerdict* verdict) {
    // ordered_json keeps the keys in this order; the id is a string so a 64-bit id keeps its exact
    // value in readers that parse numbers as doubles.
    nlohmann::ordered_json j = {{"path", path},
                                {"type", e.folder ? "dir" : "file"},
                                {"deleted", e.deleted},
                                {"orphan", e.orphan},
                                {"size", e.size},
                                {"created", TimeJson(e.created)},
                                {"modified", TimeJson(e.modified)},
                                {"accessed", TimeJson(e.accessed)},
                                {"changed", TimeJson(e.changed)},
                                {"attributes", e.attributes},
                                {"id", std::to_string(e.id)}};
    if (!e.inode.empty()) j["inode"] = e.inode;
    if (!e.note.empty()) j["note"] = e.note;
    if (verdict != nullptr && verdict->kind != Verdict::None) {
        j["verdict"] = VerdictName(verdict->kind);
        j["evidence"] = VerdictEvidence(*verdict);
    }
    // The path is not escaped here; invalid UTF-8 is replaced instead of making dump throw.
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string EntryBodyfileLine(const EntryInfo& e, const std::string& path) {
    // '|' would split the record and mactime has no escape for it; a control
    // character is a '^' as fls prints it, so a newline cannot split the line.
    std::string name = "/" + path;
    for (char& c : name) {
        if (c == '|') c = '_';
        if (static_cast<unsigned char>(c) < 0x20) c = '^';
    }
    if (e.deleted) name += " (deleted)";
    // Falls back to the numeric id when the file system gives no inode text.
    std::string inode = e.inode.empty() ? std::to_string(e.id) : e.inode;
    char line[160];
    // Fields follow the bodyfile order: inode, mode, uid, gid, size (0 for folders), then atime,
    // mtime, ctime and crtime in Unix seconds.
    std::snprintf(line, sizeof line, "|%s|%s|%u|%u|%llu|%lld|%lld|%lld|%lld", inode.c_str(), BodyfileMode(e).c_str(),
                  e.uid, e.gid, static_cast<unsigned long long>(e.folder ? 0 : e.size), UnixSeconds(e.accessed),
                  UnixSeconds(e.modified), UnixSeconds(e.changed), UnixSeconds(e.created));
    // The leading 0 fills the bodyfile's MD5 field, which is not computed.
    return "0|" + name + line;
}

}  // namespace tarnwell::cli

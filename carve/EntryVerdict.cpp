#include "carve/EntryVerdict.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <vector>

#include "carve/FormatChecks.h"
#include "carve/VolumeCursor.h"
#include "device/MemoryReader.h"

namespace tarnwell {

namespace {

// Keeps the head of a file up to a limit and counts every byte it is given.
class HeadSink final : public FileSink {
public:
    explicit HeadSink(std::uint64_t limit) : limit_(limit) {}
    bool Write(const void* data, std::size_t size) override {
        auto p = static_cast<const std::uint8_t*>(data);
        const std::uint64_t room = limit_ - std::min<std::uint64_t>(limit_, bytes.size());
        bytes.insert(bytes.end(), p, p + std::min<std::uint64_t>(size, room));
        total += size;
        return true;
    }
    bool WriteHole(std::uint64_t size) override {
        const std::uint64_t room = limit_ - std::min<std::uint64_t>(limit_, bytes.size());
        bytes.resize(bytes.size() + std::min(size, room), 0);
        total += size;
        return true;
    }
    std::vector<std::uint8_t> bytes;
    std::uint64_t total = 0;

private:
    std::uint64_t limit_;
};

std::string ExtensionOf(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    std::string e = name.substr(dot + 1);
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return std::tolower(c); });
    return e;
}

// The structure a name promises, by the canonical extension of its format.
const char* StructureByName(const std::string& ext) {
    static const std::pair<const char*, const char*> kNames[] = {
        {"jpg", "jpeg"}, {"jpeg", "jpeg"}, {"jpe", "jpeg"}, {"jfif", "jpeg"}, {"png", "png"},  {"gif", "gif"},
        {"bmp", "bmp"},  {"dib", "bmp"},   {"zip", "zip"},  {"docx", "zip"},  {"xlsx", "zip"}, {"pptx", "zip"},
        {"odt", "zip"},  {"ods", "zip"},   {"odp", "zip"},  {"epub", "zip"},  {"jar", "zip"},  {"apk", "zip"},
        {"pdf", "pdf"},  {"mp3", "mp3"},   {"doc", "ole"},  {"xls", "ole"},   {"ppt", "ole"},  {"msg", "ole"},
    };
    for (const auto& [e, s] : kNames)
        if (ext == e) return s;
    return nullptr;
}

// The format whose signature the head carries, tried through each structure's
// own extension, so that a PNG named .jpg is walked as a PNG.
CarveFormat FormatOfHead(const std::string& ext, const std::vector<std::uint8_t>& head, std::string& structure) {
    if (CarveFormat f = FormatOf(ext, head); f != CarveFormat::None) return f;
    static const std::pair<const char*, const char*> kCanonical[] = {
        {"jpg", "jpeg"}, {"png", "png"}, {"gif", "gif"}, {"bmp", "bmp"},
        {"zip", "zip"},  {"pdf", "pdf"}, {"doc", "ole"}, {"mp3", "mp3"},
    };
    for (const auto& [e, s] : kCanonical)
        if (CarveFormat f = FormatOf(e, head); f != CarveFormat::None) {
            structure = s;
            return f;
        }
    return CarveFormat::None;
}

}  // namespace

FileVerdict EntryJudge::JudgeListed(RowId row) {
    EntryInfo e = p_.Info(row);
    if (e.folder || !e.deleted) return {};
    return Judge(row, e, std::nullopt);
}

std::optional<std::uint64_t> EntryJudge::TrueLength(RowId row) {
    const EntryInfo e = p_.Info(row);
    if (e.folder || !e.deleted) return std::nullopt;
    const DataPlacement place = p_.PlacementOf(row);
    if (!place.known || place.claimedBytes == 0 || place.claimedStretches.empty()) return std::nullopt;
    return Judge(row, e, std::nullopt).trueEnd;
}

void EntryJudge::Attach(SaveSelection& what) {
    what.trueLength = [this](RowId row) { return TrueLength(row); };
    what.judge = [this](RowId row, const SavedFile& saved) { return JudgeSaved(row, saved); };
}

FileVerdict EntryJudge::JudgeSaved(RowId row, const SavedFile& saved) {
    EntryInfo e = p_.Info(row);
    if (e.folder) return {};
    const bool failed = saved.status == SavedStatus::Failed;
    const std::uint64_t missing = failed ? e.size : saved.unreadableBytes;
    if (!e.deleted) {
        FileVerdict v;
        v.unreadableBytes = std::min(missing, e.size);
        v.kind = v.unreadableBytes > 0 ? Verdict::Partial : Verdict::Intact;
        return v;
    }
    // A deleted file whose recovery gave nothing is judged by its placement
    // (a start cluster taken by another file is overwritten, not unreadable);
    // only where no placement is known is all of it missing.
    if (failed && p_.PlacementOf(row).known) return Judge(row, e, std::nullopt);
    return Judge(row, e, missing);
}

FileVerdict EntryJudge::Judge(RowId row, const EntryInfo& e, std::optional<std::uint64_t> savedUnreadable) {
    FileVerdict v;
    const DataPlacement place = p_.PlacementOf(row);
    if (place.known) {
        v.allocationChecked = true;
        v.overwrittenBytes = std::min(place.claimedBytes, e.size);
    }
    const std::string ext = ExtensionOf(e.name);
    const char* promised = StructureByName(ext);
    const bool walk = promised != nullptr && e.size > 0 && e.size <= kWalkLimit;
    // Read the data where it is walked, or where nothing else says whether it
    // can be read at all.
    std::optional<std::uint64_t> unreadable = savedUnreadable;
    if (walk || (!unreadable && !place.known && e.size > 0)) {
        HeadSink sink(walk ? e.size : 0);
        const std::uint64_t before = p_.Links().view ? p_.Links().view.UnreadableBytes() : 0;
        const ExtractStatus status = p_.ExtractData(row, sink);
        const std::uint64_t fromReader = p_.Links().view ? p_.Links().view.UnreadableBytes() - before : 0;
        if (!unreadable && status == ExtractStatus::Failed) {
            // Nothing was read: what is missing is what has no place left (a
            // start cluster another file took is overwritten, not unreadable).
            unreadable = place.known ? std::min(e.size, place.unplacedBytes + fromReader) : e.size;
        } else if (!unreadable) {
            const std::uint64_t got = std::min(sink.total, e.size);
            unreadable = std::min(e.size, e.size - got + fromReader + sink.UnreadableBytes());
        }
        if (walk && status != ExtractStatus::Failed && !sink.bytes.empty()) {
            std::string structure = promised;
            const CarveFormat format = FormatOfHead(ext, sink.bytes, structure);
            v.structure = structure;
            if (format == CarveFormat::None) {
                v.damagedAt = 0;  // it does not even begin as its type does
            } else {
                const std::uint64_t length = sink.bytes.size();
                MemoryReader memory(std::move(sink.bytes));
                VolumeCursor cursor(VolumeView(memory), length);
                const std::optional<MeasuredFile> measured = MeasureFile(format, cursor, 0, length);
                if (!measured) v.damagedAt = 0;
                else if (!measured->complete) v.damagedAt = measured->length;
                // A join over a stretch of other data is a carver's repair; in a
                // file read as it lies, that stretch is damage.
                else if (!measured->pieces.empty()) v.damagedAt = measured->pieces.front().length;
                // Read as one run from its start, a file whose recorded size runs
                // into another file's clusters ends where its structure does.
                else if (measured->length < e.size && v.overwrittenBytes > 0 && !place.claimedStretches.empty() &&
                         place.claimedStretches.front().offset >= measured->length) {
                    v.trueEnd = measured->length;
                    v.overwrittenBytes = 0;
                }
            }
        }
    } else if (place.known && !unreadable) {
        unreadable = std::min(place.unplacedBytes, e.size);
    }
    v.unreadableBytes = unreadable.value_or(0);
    v.kind = v.overwrittenBytes > 0  ? Verdict::Overwritten
             : v.unreadableBytes > 0 ? Verdict::Partial
             : v.damagedAt           ? Verdict::Damaged
                                     : Verdict::Intact;
    return v;
}

}  // namespace tarnwell

/*
 * Reads a file's first bytes the way recovering it would, then labels them as empty, image, text
 * or binary. PreviewOf pulls a parsed file through its parser into a HeadSink capped at headBytes,
 * while PreviewOfCarved copies carved pieces straight from the volume. Both then call Kind, and if
 * the head looks like an image but was cut, they read again up to imageBytes. Kind checks image
 * signatures on the whole buffer but text only on its first headBytes.
 */
#include "scan/FilePreview.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tarnwell {

namespace {

// Keeps a file's first bytes and then refuses more, so that previewing a
// video of several GiB reads its head only: the parser stops at the refusal.
class HeadSink final : public FileSink {
public:
    explicit HeadSink(std::size_t limit) : limit_(limit) {}
    bool Write(const void* data, std::size_t size) override {
        auto p = static_cast<const std::uint8_t*>(data);
        // bytes never grows past limit_, so this cannot wrap: with limit 10, 6 held and an 8-byte
        // write, 4 are taken and cut is set.
        const std::size_t take = std::min(size, limit_ - bytes.size());
        bytes.insert(bytes.end(), p, p + take);
        if (take < size) cut = true;
        // Once cut, every later write is refused too, so the extraction ends with a write failure
        // that PreviewOf turns back into Ok.
        return !cut;
    }
    std::vector<std::uint8_t> bytes;
    bool cut = false;

private:
    std::size_t limit_;
};

bool StartsWith(const std::vector<std::uint8_t>& b, std::initializer_list<std::uint8_t> signature) {
    return b.size() >= signature.size() && std::equal(signature.begin(), signature.end(), b.begin());
}

bool IsImage(const std::vector<std::uint8_t>& b) {
    if (StartsWith(b, {0xFF, 0xD8, 0xFF})) return true;
    if (StartsWith(b, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return true;
    if (StartsWith(b, {'G', 'I', 'F', '8', '7', 'a'}) || StartsWith(b, {'G', 'I', 'F', '8', '9', 'a'})) return true;
    // "BM" alone starts too many texts; the size of the header that follows is one of a few.
    if (StartsWith(b, {'B', 'M'}) && b.size() >= 18) {
        // A little-endian 32-bit field at offset 14; the top byte is widened before the shift by
        // 24 so the result stays unsigned.
        const std::uint32_t header = b[14] | b[15] << 8 | b[16] << 16 | static_cast<std::uint32_t>(b[17]) << 24;
        for (std::uint32_t known : {12u, 40u, 52u, 56u, 64u, 108u, 124u})
            if (header == known) return true;
    }
    return false;
}

// Valid UTF-8 (no overlong forms, surrogates or code points past U+10FFFF),
// no NUL, and control characters other than tab, line and page breaks in no
// more than one byte of a hundred. A sequence cut by the end of a head that
// was cut itself is forgiven.
bool IsText(const std::uint8_t* b, std::size_t n, bool headWasCut) {
    std::size_t controls = 0;
    for (std::size_t i = 0; i < n;) {
        const std::uint8_t c = b[i];
        if (c < 0x80) {
            if (c == 0) return false;
            if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') || c == 0x7F) ++controls;
            ++i;
            continue;
        }
        std::size_t len;
        char32_t cp;
        // Leads 0xC0, 0xC1 and 0xF5 upward fail here, which rules out overlong two-byte forms, and
        // so does a continuation byte met as a lead.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2, cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3, cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4, cp = c & 0x07;
        } else {
            return false;
        }
        // The bytes of a sequence that runs past n must still be continuation bytes, and it passes
        // only when the head was cut. Returning here also skips the control-character ratio below.
        if (i + len > n) {
            for (std::size_t k = i + 1; k < n; ++k)
                if ((b[k] & 0xC0) != 0x80) return false;
            return headWasCut;
        }
        for (std::size_t k = 1; k < len; ++k) {
            if ((b[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (b[i + k] & 0x3F);
        }
        // Catches overlong three- and four-byte forms such as E0 80 80 that the lead ranges let
        // through.
        if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    // At most one control per hundred bytes: 5 in 500 passes, 6 does not.
    return controls * 100 <= n;
}

PreviewKind Kind(const std::vector<std::uint8_t>& bytes, std::size_t headBytes, bool cut) {
    if (bytes.empty()) return PreviewKind::Empty;
    if (IsImage(bytes)) return PreviewKind::Image;
    // Bytes beyond n count as a cut, so a picture read up to imageBytes is judged by its head, and
    // a sequence split at n is forgiven.
    const std::size_t n = std::min(bytes.size(), headBytes);
    return IsText(bytes.data(), n, cut || n < bytes.size()) ? PreviewKind::Text : PreviewKind::Binary;
}

}  // namespace

PreviewKind KindOf(const std::vector<std::uint8_t>& bytes, std::size_t headBytes) {
    return Kind(bytes, headBytes, false);
}

FilePreview PreviewOf(FileSystemParser& parser, RowId row, const PreviewLimits& limits) {
    FilePreview p;
    const EntryInfo info = parser.Info(row);
    p.size = info.size;
    p.deleted = info.deleted;
    // size and deleted are already filled, so a folder or missing row still reports them.
    if (info.id == kNoRow || info.folder) {
        p.status = ExtractStatus::Failed;
        return p;
    }
    const VolumeView& view = parser.Links().view;
    auto read = [&](std::size_t limit) {
        HeadSink sink(limit);
        // Sampled before and after extraction: a rise, or the sink's own count, means some bytes
        // came back as zeros.
        const std::uint64_t unreadableBefore = view ? view.UnreadableBytes() : 0;
        ExtractStatus status = parser.ExtractData(row, sink);
        const bool zeros = sink.UnreadableBytes() > 0 || (view && view.UnreadableBytes() > unreadableBefore);
        // Refused by the sink at the limit: what was read is all there is to say.
        if (status == ExtractStatus::WriteFailed && sink.cut) status = ExtractStatus::Ok;
        // Any other write failure did not come from the sink's limit.
        if (status == ExtractStatus::WriteFailed) status = ExtractStatus::Failed;
        if (status == ExtractStatus::Ok && zeros) status = ExtractStatus::Partial;
        p.status = status;
        p.problem = status == ExtractStatus::Ok ? std::string() : parser.LastProblem();
        p.cut = sink.cut;
        p.bytes = std::move(sink.bytes);
    };
    read(limits.headBytes);
    p.kind = Kind(p.bytes, limits.headBytes, p.cut);
    // The second read replaces bytes, status, problem and cut, so the kind is computed again.
    if (p.kind == PreviewKind::Image && p.cut && limits.imageBytes > limits.headBytes) {
        read(limits.imageBytes);
        p.kind = Kind(p.bytes, limits.headBytes, p.cut);
    }
    // A failed read shows no bytes, even if some arrived.
    if (p.status == ExtractStatus::Failed) {
        p.bytes.clear();
        p.kind = PreviewKind::Empty;
    }
    return p;
}

FilePreview PreviewOfCarved(const VolumeView& volume, const CarvedItem& item, const PreviewLimits& limits) {
    FilePreview p;
    // A copy, so an item without pieces is read as one piece from start for length; zero length
    // then gives size 0 and Empty.
    std::vector<CarvePiece> pieces = item.pieces;
    if (pieces.empty() && item.length > 0)
        pieces.push_back({static_cast<std::uint64_t>(item.start), static_cast<std::uint64_t>(item.length)});
    for (const CarvePiece& piece : pieces) p.size += piece.length;
    if (!volume) {
        p.status = ExtractStatus::Failed;
        return p;
    }
    bool unreadable = false;
    auto read = [&](std::size_t limit) {
        p.bytes.clear();
        for (const CarvePiece& piece : pieces) {
            // Pieces are joined in order up to limit, the last clipped: limit 100 with pieces of
            // 60 and 70 reads 60, then 40.
            if (p.bytes.size() >= limit) break;
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(piece.length, limit - p.bytes.size()));
            const std::size_t at = p.bytes.size();
            p.bytes.resize(at + n);
            // resize zero-fills the room first; any failing piece makes the preview Partial below.
            if (!volume.ReadAt(static_cast<std::int64_t>(piece.start), p.bytes.data() + at, n)) unreadable = true;
        }
        // Cut is judged against the summed piece sizes, not by whether a piece was clipped.
        p.cut = p.bytes.size() < p.size;
    };
    read(limits.headBytes);
    p.kind = Kind(p.bytes, limits.headBytes, p.cut);
    if (p.kind == PreviewKind::Image && p.cut && limits.imageBytes > limits.headBytes) {
        read(limits.imageBytes);
        p.kind = Kind(p.bytes, limits.headBytes, p.cut);
    }
    // Unreadable sectors take precedence over an item found only in part; otherwise the status
    // stays Ok.
    if (unreadable) {
        p.status = ExtractStatus::Partial;
        p.problem = "some of its sectors could not be read";
    } else if (item.partial) {
        p.status = ExtractStatus::Partial;
        p.problem = "only its beginning was found";
    }
    return p;
}

std::string HexView(const std::vector<std::uint8_t>& bytes, std::size_t maxBytes) {
    const std::size_t n = std::min(bytes.size(), maxBytes);
    std::string out;
    out.reserve((n / 16 + 1) * 78);
    char cell[16];
    // Each line holds the offset, 16 cells with an extra space after the eighth, then the
    // character column; a short last line is padded so its column lines up.
    for (std::size_t line = 0; line < n; line += 16) {
        std::snprintf(cell, sizeof cell, "%08zx  ", line);
        out += cell;
        std::string ascii;
        for (std::size_t k = 0; k < 16; ++k) {
            if (line + k < n) {
                const std::uint8_t b = bytes[line + k];
                std::snprintf(cell, sizeof cell, "%02x ", b);
                out += cell;
                // Only 0x20 to 0x7E print as themselves; every other byte, UTF-8 included, shows
                // as a dot.
                ascii += b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '.';
            } else {
                out += "   ";
            }
            if (k == 7) out += ' ';
        }
        out += " |" + ascii + "|\n";
    }
    return out;
}

}  // namespace tarnwell

/*
 * Measures how long a file of a known format is by walking its own structure from a start offset,
 * reading through a VolumeCursor at absolute volume offsets and returning lengths relative to that
 * start. FormatOf picks a check only when the extension and the leading bytes agree, and
 * MeasureFile clamps the limit to the volume's end and dispatches to it. The PNG, GIF, BMP and PDF
 * checks yield a bare length, which MeasureFile wraps as a complete file. The ZIP, MP3 and OLE
 * checks fill a MeasuredFile themselves: they may name a narrower extension and category, or mark
 * the file as cut short at the limit.
 */
#include "carve/FormatChecks.h"

#include "carve/JpegCheck.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace tarnwell {

namespace {
// A sample shorter than the signature never matches. Each expected value is compared with a byte
// promoted to int, so signature values must be written as 0 to 255.
bool StartsWith(const std::vector<std::uint8_t>& s, std::initializer_list<int> bytes) {
    if (s.size() < bytes.size()) return false;
    std::size_t i = 0;
    for (int b : bytes)
        if (s[i++] != b) return false;
    return true;
}

std::string Lower(std::string s) {
    // The cast to unsigned char keeps bytes above 0x7F out of the negative range that std::tolower
    // does not accept.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Signature, then chunks (length, type, data, CRC) from IHDR to IEND.
std::optional<std::uint64_t> Png(VolumeCursor& c, std::uint64_t start, std::uint64_t limit) {
    if (!c.Equals(start, "\x89PNG\r\n\x1A\n", 8)) return std::nullopt;
    std::uint64_t p = start + 8;
    bool first = true;
    // Each chunk takes 12 bytes (length, type, CRC) plus its data. A chain that reaches the limit
    // without IEND gives nothing: PNG never reports a cut file.
    while (p + 12 <= limit) {
        std::uint32_t length = c.Be32(p);
        // A length with its top bit set is rejected.
        if (length > 0x7FFFFFFF) return std::nullopt;
        for (int i = 4; i < 8; ++i)
            if (!std::isalpha(c.At(p + i))) return std::nullopt;
        // Only the first chunk is required to be IHDR.
        if (first && !c.Equals(p + 4, "IHDR", 4)) return std::nullopt;
        first = false;
        bool end = c.Equals(p + 4, "IEND", 4);
        // For example, after the 8-byte signature, an IHDR with 13 data bytes ends at 33, and an
        // empty IEND there ends at 45, which is the returned length.
        p += 12 + std::uint64_t(length);
        if (end) return p <= limit ? std::optional<std::uint64_t>(p - start) : std::nullopt;
    }
    return std::nullopt;
}

// Each sub-block is a size byte followed by that many bytes, and a zero size ends the chain. For
// example, 03 a b c 00 at p returns p + 5. Running past the limit returns the limit, which ends
// the caller's loop.
std::uint64_t SkipSubBlocks(VolumeCursor& c, std::uint64_t p, std::uint64_t limit) {
    while (p < limit) {
        std::uint8_t size = c.At(p);
        p += 1 + size;
        if (size == 0) return p;
    }
    return limit;
}

// Header, screen descriptor and colour table, then extension and image blocks
// up to the trailer 0x3B.
std::optional<std::uint64_t> Gif(VolumeCursor& c, std::uint64_t start, std::uint64_t limit) {
    if (!c.Equals(start, "GIF87a", 6) && !c.Equals(start, "GIF89a", 6)) return std::nullopt;
    // The 6-byte header plus the 7-byte screen descriptor.
    std::uint64_t p = start + 13;
    std::uint8_t flags = c.At(start + 10);
    // The top flag bit announces a colour table of 3 * 2^(n+1) bytes, where n is the low three
    // bits. For example, flags F7 give 768 bytes.
    if (flags & 0x80) p += 3ULL << ((flags & 7) + 1);
    while (p < limit) {
        std::uint8_t kind = c.At(p);
        if (kind == 0x3B) return p + 1 - start;
        if (kind == 0x21) {
            // Skips the introducer and the label byte, then the data sub-blocks.
            p = SkipSubBlocks(c, p + 2, limit);
        } else if (kind == 0x2C) {
            // The image descriptor is 10 bytes, and its packed byte at offset 9 announces a local
            // colour table sized the same way.
            std::uint8_t local = c.At(p + 9);
            p += 10;
            if (local & 0x80) p += 3ULL << ((local & 7) + 1);
            std::uint8_t codeSize = c.At(p);
            // The minimum code size byte before the image data must lie between 2 and 12.
            if (codeSize < 2 || codeSize > 12) return std::nullopt;
            p = SkipSubBlocks(c, p + 1, limit);
        } else {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// "BM", the file size at 2, the pixel offset at 10 and a known header size at 14.
std::optional<std::uint64_t> Bmp(VolumeCursor& c, std::uint64_t start, std::uint64_t limit) {
    // The signature is not checked here. The length is the recorded file size, and the pixel data
    // is not walked.
    std::uint32_t size = c.Le32(start + 2), offset = c.Le32(start + 10), header = c.Le32(start + 14);
    bool knownHeader = header == 12 || header == 40 || header == 52 || header == 56 || header == 64 ||
                       header == 108 || header == 124;
    // The pixel offset must leave room for the 14-byte file header and the DIB header, and must
    // lie inside the file. For example, a 40-byte header needs an offset of at least 54 and a size
    // above that.
    if (!knownHeader || size < 26 || offset < 14 + header || offset >= size) return std::nullopt;
    if (c.Le32(start + 6) != 0) return std::nullopt;  // reserved
    if (start + size > limit) return std::nullopt;
    return size;
}

// Office and e-book formats are zip archives: the names of their members, or
// the "mimetype" member they store first, tell them apart.
void NameZipContent(VolumeCursor& c, std::uint64_t start, std::uint64_t cd, std::uint64_t cdEnd, std::uint32_t count,
                    MeasuredFile& file) {
    // Reads at most 64 bytes, so a longer name is compared only by its first 64 bytes.
    auto nameAt = [&](std::uint64_t pos, std::size_t length) {
        std::string name;
        for (std::size_t i = 0; i < std::min<std::size_t>(length, 64); ++i) name += static_cast<char>(c.At(pos + i));
        return name;
    };
    // The first local header must name "mimetype" (its 8-byte name length is at offset 26) and
    // must be stored uncompressed (method 0 at offset 8).
    if (c.Equals(start + 30, "mimetype", 8) && c.Le16(start + 26) == 8 && c.Le16(start + 8) == 0) {
        const std::uint32_t size = c.Le32(start + 18);
        // The member's data follows the 30-byte header, the 8-byte name and the extra field, whose
        // length is at offset 28. A size over 64 leaves the type empty, which matches no kind.
        const std::string type = size <= 64 ? nameAt(start + 30 + 8 + c.Le16(start + 28), size) : std::string();
        static const std::pair<const char*, const char*> kinds[] = {
            {"application/vnd.oasis.opendocument.text", "odt"},
            {"application/vnd.oasis.opendocument.spreadsheet", "ods"},
            {"application/vnd.oasis.opendocument.presentation", "odp"},
            {"application/vnd.oasis.opendocument.graphics", "odg"},
            {"application/epub+zip", "epub"}};
        // A match returns at once, so the central directory is not read.
        for (const auto& [mime, extension] : kinds)
            if (type == mime) {
                file.extension = extension;
                file.category = "Documents";
                return;
            }
    }
    bool contentTypes = false;
    std::string office;
    std::uint64_t p = cd;
    // Each directory entry has 46 fixed bytes followed by its name, extra field and comment, whose
    // lengths are at offsets 28, 30 and 32. The scan stops at the entry count, at the directory's
    // end, or at the first entry without a valid signature, in which case the archive stays
    // unnamed.
    for (std::uint32_t i = 0; i < count && p + 46 <= cdEnd; ++i) {
        if (c.Le32(p) != 0x02014B50) return;
        const std::size_t nameLength = c.Le16(p + 28);
        const std::string name = nameAt(p + 46, nameLength);
        if (name == "[Content_Types].xml") contentTypes = true;
        // Only the first name that matches one of the office prefixes decides the type.
        if (office.empty()) {
            if (name.rfind("word/", 0) == 0) office = "docx";
            else if (name.rfind("xl/", 0) == 0) office = "xlsx";
            else if (name.rfind("ppt/", 0) == 0) office = "pptx";
        }
        p += 46 + nameLength + c.Le16(p + 30) + c.Le16(p + 32);
    }
    // Both "[Content_Types].xml" and an office prefix are required.
    if (contentTypes && !office.empty()) {
        file.extension = office;
        file.category = "Documents";
    }
}

// Local headers, then the central directory; the end record says where that
// lies, which proves the end record is this archive's.
std::optional<MeasuredFile> Zip(VolumeCursor& c, std::uint64_t start, std::uint64_t limit) {
    static const std::uint8_t eocd[] = {'P', 'K', 5, 6};
    // The search starts past the first local header's signature, and each candidate end record
    // needs 22 bytes before the limit.
    for (std::uint64_t p = start + 4; p + 22 <= limit;) {
        p = c.Find(p, limit, eocd, 4);
        if (p + 22 > limit) return std::nullopt;
        std::uint64_t cdSize = c.Le32(p + 12), cdOffset = c.Le32(p + 16);
        std::uint16_t comment = c.Le16(p + 20);
        // The central directory must end exactly where this record begins. For example, a
        // directory at offset 1000 with 200 bytes needs the record at start + 1200, and the
        // record's comment must also fit before the limit.
        if (cdOffset + cdSize == p - start && p + 22 + comment <= limit) {
            MeasuredFile file;
            file.length = p + 22 + comment - start;
            // The total entry count is read from offset 10 of the end record.
            NameZipContent(c, start, start + cdOffset, p, c.Le16(p + 10), file);
            return file;
        }
        // Otherwise this end record belongs to other data, so the search resumes one byte further
        // on.
        p += 1;
    }
    return std::nullopt;
}

// MPEG audio frame header: the frame's length in bytes, 0 when these four
// bytes are none.
struct MpegFrame {
    std::uint32_t length = 0;
    int version = 0, layer = 0, rate = 0, channelMode = 0;
    bool crc = false;
};

MpegFrame MpegFrameAt(VolumeCursor& c, std::uint64_t p) {
    MpegFrame f;
    const std::uint8_t b1 = c.At(p + 1), b2 = c.At(p + 2), b3 = c.At(p + 3);
    // A frame begins with 11 set sync bits.
    if (c.At(p) != 0xFF || (b1 & 0xE0) != 0xE0) return f;
    const int version = (b1 >> 3) & 3, layer = (b1 >> 1) & 3, bitrate = b2 >> 4, rate = (b2 >> 2) & 3;
    // Rejects a version field of 1, a layer field of 0, bitrate indices 0 and 15, rate index 3,
    // and an emphasis value of 2.
    if (version == 1 || layer == 0 || bitrate == 0 || bitrate == 15 || rate == 3 || (b3 & 3) == 2) return f;
    // kbit/s by [MPEG-1 ?][layer I, II, III][index]
    static const std::uint16_t kbits[2][3][15] = {
        {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
        {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}}};
    static const std::uint32_t rates[3] = {44100, 48000, 32000};
    const bool mpeg1 = version == 3;
    const int layerIndex = 3 - layer;  // 0: layer I
    // The base rate is halved for version 2 and quartered for version 0.
    const std::uint32_t hz = rates[rate] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    const std::uint32_t bps = kbits[mpeg1][layerIndex][bitrate] * 1000u;
    const std::uint32_t padding = (b2 >> 1) & 1;
    if (layerIndex == 0)
        f.length = (12 * bps / hz + padding) * 4;
    else
        f.length = (layerIndex == 2 && !mpeg1 ? 72 : 144) * bps / hz + padding;
    f.version = version;
    f.layer = layer;
    f.rate = rate;
    f.channelMode = b3 >> 6;
    // A protection bit of 0 means a 2-byte CRC follows the header.
    f.crc = (b1 & 1) == 0;
    return f;
}

// An ID3v2 tag, then a chain of MPEG audio frames, then an ID3v1 tag if any.
// A Xing or Info frame first says how many frames follow: fewer means the
// chain was cut by other data.
std::optional<MeasuredFile> Mp3(VolumeCursor& c, std::uint64_t start, std::uint64_t limit) {
    constexpr int kMinFrames = 3;
    std::uint64_t p = start;
    MeasuredFile file;
    if (c.Equals(start, "ID3", 3)) {
        const std::uint8_t major = c.At(start + 3), flags = c.At(start + 5);
        // The ID3v2 version byte must be 2 to 4, the revision byte must not be FF, and the low
        // four flag bits must be clear.
        if (major < 2 || major > 4 || c.At(start + 4) == 0xFF || (flags & 0x0F) != 0) return std::nullopt;
        std::uint32_t size = 0;
        for (int i = 0; i < 4; ++i) {
            const std::uint8_t b = c.At(start + 6 + i);
            if (b & 0x80) return std::nullopt;
            // Four 7-bit bytes: for example, 00 00 02 01 gives 2 << 7 | 1 = 257, so the tag ends
            // 267 bytes after start.
            size = size << 7 | b;
        }
        // Flag 0x10 adds a 10-byte footer.
        p += 10 + size + ((flags & 0x10) ? 10 : 0);
        // Taggers may pad past the size they give.
        for (std::uint64_t padEnd = std::min(limit, p + 4096); p < padEnd && c.At(p) == 0;) ++p;
    }
    if (p + 4 > limit) {
        // Without a tag, or with an empty one, there is no file here. A tag that stops within 4
        // bytes of the limit counts only when the limit is the volume's end, and then it is a cut
        // file.
        if (p <= start + 10 || limit < c.End()) return std::nullopt;
        file.complete = false;  // the end of the volume cut the tag
        file.length = limit - start;
        return file;
    }
    const MpegFrame first = MpegFrameAt(c, p);
    if (first.length == 0) return std::nullopt;
    std::uint64_t announced = 0;
    {
        const bool mono = first.channelMode == 3;
        // The side information is 32 or 17 bytes for MPEG-1 and 17 or 9 bytes otherwise, depending
        // on whether the stream is mono.
        const std::uint64_t side = first.version == 3 ? (mono ? 17 : 32) : (mono ? 9 : 17);
        const std::uint64_t tag = p + 4 + (first.crc ? 2 : 0) + side;
        // Only for layer III (layer field 1), and only when the tag's flags say a frame count is
        // present.
        if (first.layer == 1 && (c.Equals(tag, "Xing", 4) || c.Equals(tag, "Info", 4)) && (c.Be32(tag + 4) & 1))
            announced = c.Be32(tag + 8) + 1;  // the audio frames and this one
    }
    std::uint64_t frames = 0;
    for (;;) {
        const MpegFrame f = MpegFrameAt(c, p);
        // A frame whose version, layer or rate differs from the first frame ends the chain.
        if (f.length == 0 || f.version != first.version || f.layer != first.layer || f.rate != first.rate) break;
        if (p + f.length > limit) {
            // A frame running past the limit gives nothing only when fewer than three frames came
            // before and the limit is the volume's end. Otherwise the file is reported as cut at
            // the limit.
            if (frames < kMinFrames && limit == c.End()) return std::nullopt;
            file.complete = false;
            file.length = limit - start;
            return file;
        }
        p += f.length;
        ++frames;
    }
    if (frames < kMinFrames) return std::nullopt;
    // A 128-byte ID3v1 tag after the last frame is included.
    if (p + 128 <= limit && c.Equals(p, "TAG", 3)) p += 128;
    file.length = p - start;
    // For example, if the tag announces 1000 frames and the chain holds 400, the file is
    // incomplete.
    file.complete = announced == 0 || frames >= announced;
    return file;
}

// A compound file (Word, Excel and PowerPoint before 2007): the header gives
// the allocation table's sectors, directly and through the DIFAT chain; the
// highest sector the table uses is the file's last. The directory's streams
// must lie within it, each with as many sectors as its size needs.
std::optional<MeasuredFile> Ole(VolumeCursor& c, std::uint64_t start, std::uint64_t limit) {
    constexpr std::uint32_t kMaxRegular = 0xFFFFFFFA, kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF;
    if (!c.Equals(start, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)) return std::nullopt;
    // Version 3 requires 512-byte sectors (shift 9), and version 4 requires 4096-byte sectors
    // (shift 12).
    const std::uint16_t major = c.Le16(start + 0x1A), shift = c.Le16(start + 0x1E);
    if (!((major == 3 && shift == 9) || (major == 4 && shift == 12))) return std::nullopt;
    if (c.Le16(start + 0x1C) != 0xFFFE || c.Le16(start + 0x20) != 6) return std::nullopt;
    const std::uint64_t sector = 1ULL << shift, perSector = sector / 4;
    const std::uint64_t maxSectors = (limit - start) / sector;
    const std::uint32_t fatCount = c.Le32(start + 0x2C), difatCount = c.Le32(start + 0x48);
    // Each table sector maps perSector sectors. For example, with 512-byte sectors and 1 MiB to
    // the limit there are 2048 sectors, so at most 17 table sectors are allowed.
    if (fatCount == 0 || fatCount > maxSectors / perSector + 1 || difatCount > fatCount) return std::nullopt;
    // Sector n follows the header, which takes one sector, so sector 0 lies one sector after
    // start.
    auto at = [&](std::uint64_t n) { return start + (n + 1) * sector; };
    MeasuredFile cut;
    cut.complete = false;
    cut.length = limit - start;
    auto readable = [&](std::uint64_t n) { return at(n) + sector <= limit; };

    std::vector<std::uint32_t> fatSectors, difatSectors;
    // The header lists up to 109 table sectors from offset 0x4C.
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(fatCount, 109); ++i) fatSectors.push_back(c.Le32(start + 0x4C + 4 * i));
    // Each DIFAT sector holds perSector - 1 table sector numbers and links to the next DIFAT
    // sector in its last 4 bytes.
    for (std::uint32_t d = c.Le32(start + 0x44), k = 0; fatSectors.size() < fatCount; ++k) {
        if (k >= difatCount || d > kMaxRegular) return std::nullopt;
        // A needed sector past the limit makes this a cut file rather than no file.
        if (!readable(d)) return cut;
        difatSectors.push_back(d);
        for (std::uint64_t i = 0; i + 1 < perSector && fatSectors.size() < fatCount; ++i)
            fatSectors.push_back(c.Le32(at(d) + 4 * i));
        d = c.Le32(at(d) + sector - 4);
    }
    std::vector<std::uint32_t> fat;
    fat.reserve(fatSectors.size() * perSector);
    std::uint64_t last = 0;
    for (std::uint32_t s : fatSectors) {
        if (s > kMaxRegular) return std::nullopt;
        if (!readable(s)) return cut;
        last = std::max<std::uint64_t>(last, s);
        for (std::uint64_t i = 0; i < perSector; ++i) fat.push_back(c.Le32(at(s) + 4 * i));
    }
    for (std::uint32_t d : difatSectors) last = std::max<std::uint64_t>(last, d);
    for (std::uint64_t i = 0; i < fat.size(); ++i) {
        if (fat[i] == kFree) continue;
        // A special value must be one of those at or above 0xFFFFFFFC, and a regular value must
        // point inside the table. Every sector in use raises last.
        if (fat[i] > kMaxRegular ? fat[i] < 0xFFFFFFFC : fat[i] >= fat.size()) return std::nullopt;
        last = std::max(last, i);
    }
    if (last >= fat.size()) return std::nullopt;  // a table sector the table does not cover
    // The header sector plus sectors 0 to last. For example, last = 9 with 512-byte sectors gives
    // 5632 bytes.
    const std::uint64_t length = (last + 2) * sector;
    if (start + length > limit) return cut;

    // The sectors of a chain, or nothing when it leaves the file or loops.
    auto chain = [&](std::uint32_t s, std::uint64_t& count) {
        count = 0;
        for (; s != kEnd; s = fat[s])
            if (s > last || ++count > fat.size()) return false;
        return true;
    };
    std::uint64_t dirSectors = 0;
    const std::uint32_t firstDir = c.Le32(start + 0x30);
    if (!chain(firstDir, dirSectors) || dirSectors == 0) return std::nullopt;
    // Streams smaller than this cutoff are not checked against the table.
    const std::uint32_t cutoff = c.Le32(start + 0x38);
    MeasuredFile file;
    file.length = length;
    std::uint64_t entry = 0;
    for (std::uint32_t s = firstDir; s != kEnd; s = fat[s]) {
        // Each directory sector holds sector / 128 entries.
        for (std::uint64_t e = 0; e < sector / 128; ++e, ++entry) {
            const std::uint64_t pos = at(s) + e * 128;
            const std::uint8_t type = c.At(pos + 0x42);
            if (entry == 0 && type != 5) return std::nullopt;  // the root comes first
            if (type != 2 && type != 5) continue;
            std::uint64_t size = c.Le32(pos + 0x78) | (major == 4 ? std::uint64_t(c.Le32(pos + 0x7C)) << 32 : 0);
            const std::uint32_t first = c.Le32(pos + 0x74);
            // The root entry's chain and every large stream must have exactly the number of
            // sectors their size needs. For example, 1000 bytes in 512-byte sectors need 2. An
            // empty stream needs none.
            if (type == 5 || size >= cutoff) {
                std::uint64_t count = 0;
                if (size > 0 && !chain(first, count)) return std::nullopt;
                if (count != (size + sector - 1) / sector) return std::nullopt;
            }
            std::string name;
            // The name has up to 31 UTF-16 units, and anything outside ASCII becomes '?'.
            for (std::uint64_t i = 0; i < 31 && c.Le16(pos + 2 * i) != 0; ++i) {
                const std::uint16_t ch = c.Le16(pos + 2 * i);
                name += ch < 0x80 ? static_cast<char>(ch) : '?';
            }
            const char* kind = name == "WordDocument"                        ? "doc"
                               : name == "Workbook" || name == "Book"         ? "xls"
                               : name == "PowerPoint Document"                ? "ppt"
                               : name.rfind("__substg1.0_", 0) == 0           ? "msg"
                                                                              : nullptr;
            // The first recognised stream name decides the extension.
            if (kind && file.extension.empty()) {
                file.extension = kind;
                file.category = "Documents";
            }
        }
    }
    return file;
}

// The last "%%EOF" before the next "%PDF" or the limit, with its line end. An
// update appends its revision right after the previous "%%EOF", so the search
// for a further one stops a window's length after the last.
std::optional<std::uint64_t> Pdf(VolumeCursor& c, std::uint64_t start, std::uint64_t limit) {
    static const std::uint8_t next[] = {'%', 'P', 'D', 'F', '-'};
    static const std::uint8_t eof[] = {'%', '%', 'E', 'O', 'F'};
    constexpr std::uint64_t kRevisionWindow = 4 << 20;
    std::optional<std::uint64_t> last;
    for (std::uint64_t p = start + 5; p < limit;) {
        // Once an "%%EOF" has been found, the search is bounded by the window after it.
        std::uint64_t stop = last ? std::min(limit, start + *last + kRevisionWindow) : limit;
        p = c.Find(p, stop, eof, 5);
        if (p >= stop) break;
        // Another file's start before this "%%EOF": it is that file's.
        if (c.Find(last ? start + *last : start + 5, p, next, 5) < p) break;
        std::uint64_t end = p + 5;
        // A CR, an LF, or a CR LF after "%%EOF" is kept.
        if (c.At(end) == '\r') ++end;
        if (c.At(end) == '\n') ++end;
        last = std::min(end, c.End()) - start;
        p += 5;
    }
    // Without any "%%EOF" before the limit, there is no file.
    return last;
}
}  // namespace

CarveFormat FormatOf(const std::string& extension, const std::vector<std::uint8_t>& s) {
    std::string e = Lower(extension);
    // Both checks must hold. For example, "JPG" with FF D8 FF gives Jpeg, while a png extension
    // with other leading bytes gives None.
    if ((e == "jpg" || e == "jpeg" || e == "jpe" || e == "jfif") && StartsWith(s, {0xFF, 0xD8, 0xFF})) return CarveFormat::Jpeg;
    if (e == "png" && StartsWith(s, {0x89, 'P', 'N', 'G'})) return CarveFormat::Png;
    if (e == "gif" && StartsWith(s, {'G', 'I', 'F', '8'})) return CarveFormat::Gif;
    if ((e == "bmp" || e == "dib") && StartsWith(s, {'B', 'M'})) return CarveFormat::Bmp;
    if ((e == "zip" || e == "docx" || e == "xlsx" || e == "pptx" || e == "odt" || e == "ods" || e == "odp" ||
         e == "jar" || e == "apk" || e == "epub") &&
        StartsWith(s, {'P', 'K', 3, 4}))
        return CarveFormat::Zip;
    if (e == "pdf" && StartsWith(s, {'%', 'P', 'D', 'F'})) return CarveFormat::Pdf;
    // Any leading FF is accepted, and the frame walk decides.
    if (e == "mp3" && (StartsWith(s, {'I', 'D', '3'}) || StartsWith(s, {0xFF}))) return CarveFormat::Mp3;
    if ((e == "doc" || e == "xls" || e == "ppt" || e == "msg") && StartsWith(s, {0xD0, 0xCF, 0x11, 0xE0}))
        return CarveFormat::Ole;
    return CarveFormat::None;
}

std::optional<MeasuredFile> MeasureFile(CarveFormat f, VolumeCursor& c, std::uint64_t start, std::uint64_t limit) {
    // Every check reads no further than the volume's end.
    limit = std::min(limit, c.End());
    auto whole = [](std::optional<std::uint64_t> length) -> std::optional<MeasuredFile> {
        if (!length) return std::nullopt;
        MeasuredFile file;
        file.length = *length;
        return file;
    };
    switch (f) {
        // JPEG has its own walk, which may return a file in two pieces.
        case CarveFormat::Jpeg: return MeasureJpeg(c, start, limit);
        case CarveFormat::Png: return whole(Png(c, start, limit));
        case CarveFormat::Gif: return whole(Gif(c, start, limit));
        case CarveFormat::Bmp: return whole(Bmp(c, start, limit));
        case CarveFormat::Zip: return Zip(c, start, limit);
        case CarveFormat::Pdf: return whole(Pdf(c, start, limit));
        case CarveFormat::Mp3: return Mp3(c, start, limit);
        case CarveFormat::Ole: return Ole(c, start, limit);
        case CarveFormat::None: break;
    }
    return std::nullopt;
}

}  // namespace tarnwell

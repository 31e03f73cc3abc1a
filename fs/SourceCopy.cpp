#include "fs/SourceCopy.h"

namespace tarnwell {

CopyResult CopyFromSource(const VolumeView& reader, std::uint64_t offset, std::size_t count,
                          std::vector<std::uint8_t>& buffer, FileSink& sink) {
    CopyResult r;
    if (count == 0) return r;
    // The reader zero-fills and counts whatever it could not deliver (refused
    // sectors, bytes past the source's end, a source that shrank), so the
    // sink gets the bytes in place and nothing is counted twice. The sink
    // reads them itself, so that a file can take them without a copy.
    r.written = sink.Copy(reader, offset, count, buffer, r.complete);
    return r;
}

}  // namespace tarnwell

/*
 * Reads a source through a POSIX file descriptor, whether a regular file, a block device or
 * another kind of file that opens. Open records the length with SetLength and, for a block device,
 * the logical sector size. A failure in Open sets lastError_ to the strerror text and sends a
 * SourceNotOpened event through prompter_. ReadRaw serves reads with pread, CopyInto copies a
 * range from the descriptor to another file inside the kernel, and WillRead passes read-ahead
 * hints. Close resets all this state, and Open calls it first, so the same reader can be opened
 * again.
 */
#include "device/FileReader.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tarnwell {

FileReader::~FileReader() { Close(); }

void FileReader::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    blockDevice_ = false;
    SetLength(0);
    SetReportedSectorSize(0);
}

bool FileReader::Open(const std::string& path) {
    Close();
    path_ = path;
    lastError_.clear();
    // Closes any descriptor opened so far, so a failed fstat or ioctl does not leave it open.
    auto fail = [&](int err) {
        lastError_ = std::strerror(err);
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        prompter_.Inform(Event(Step::SourceNotOpened));
        return false;
    };

    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) return fail(errno);

    struct stat st {};
    if (::fstat(fd_, &st) != 0) return fail(errno);
    if (S_ISDIR(st.st_mode)) return fail(EISDIR);

    std::uint64_t length = 0;
    if (S_ISBLK(st.st_mode)) {
        blockDevice_ = true;
        // A block device's st_size does not give its capacity, so the size comes from
        // BLKGETSIZE64. The sector size is kept only when BLKSSZGET succeeds with a positive
        // value.
        if (::ioctl(fd_, BLKGETSIZE64, &length) != 0) return fail(errno);
        int logical = 0;
        if (::ioctl(fd_, BLKSSZGET, &logical) == 0 && logical > 0) SetReportedSectorSize(static_cast<std::uint32_t>(logical));
    } else if (S_ISREG(st.st_mode)) {
        length = static_cast<std::uint64_t>(st.st_size);
    } else {
        // For any other kind of file, seeking to the end gives the length, and a failed or zero
        // seek gives 0.
        off_t end = ::lseek(fd_, 0, SEEK_END);
        length = end > 0 ? static_cast<std::uint64_t>(end) : 0;
    }
    SetLength(length);
    return true;
}

SectorReader::RawResult FileReader::ReadRaw(std::uint64_t position, void* destination,
                                                    std::size_t count) {
    if (fd_ < 0) return {RawStatus::Error, 0};
    // pread leaves the descriptor's own offset alone. An interrupted read is retried, 0 bytes
    // means past the end, and a short positive count is returned as Ok for the caller to go on
    // from.
    for (;;) {
        ssize_t n = ::pread(fd_, destination, count, static_cast<off_t>(position));
        if (n > 0) return {RawStatus::Ok, static_cast<std::size_t>(n)};
        if (n == 0) return {RawStatus::EndOfData, 0};
        if (errno == EINTR) continue;
        return {RawStatus::Error, 0};
    }
}

std::size_t FileReader::CopyInto(std::uint64_t position, std::size_t count, int outFd, std::uint64_t outOffset) {
    if (fd_ < 0 || position >= fileLength()) return 0;
    // Clipped to the source's length: asking for 100 bytes at 10 bytes before the end copies 10.
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, fileLength() - position));
    std::size_t done = 0;
    // copy_file_range takes only regular files (and may refuse two file
    // systems); sendfile also reads a block device but writes at the output's
    // own offset.
    bool ranged = !blockDevice_;
    while (done < count) {
        ssize_t n;
        if (ranged) {
            loff_t in = static_cast<loff_t>(position + done), out = static_cast<loff_t>(outOffset + done);
            n = ::copy_file_range(fd_, &in, outFd, &out, count - done, 0);
            // Switches to sendfile only when the very first copy_file_range call is refused as
            // unsupported. After some bytes are copied, an error just ends the loop.
            if (n < 0 && done == 0 &&
                (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
                ranged = false;
                continue;
            }
        } else {
            // sendfile writes at outFd's current offset, so that offset is moved to the target
            // first.
            if (::lseek(outFd, static_cast<off_t>(outOffset + done), SEEK_SET) < 0) break;
            off_t in = static_cast<off_t>(position + done);
            n = ::sendfile(outFd, fd_, &in, count - done);
        }
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // an error or the end of a source that shrank: ReadAt tells which
        done += static_cast<std::size_t>(n);
    }
    // The return is the number of bytes copied, which is less than count when an error or an early
    // end stopped the loop.
    return done;
}

void FileReader::WillRead(std::uint64_t position, std::size_t count) {
    // This is only an advisory hint to the kernel, and its result is not checked.
    if (fd_ >= 0 && count > 0)
        ::posix_fadvise(fd_, static_cast<off_t>(position), static_cast<off_t>(count), POSIX_FADV_WILLNEED);
}

}  // namespace tarnwell

/*
 * Unpacks committed xz images into a per-user temporary cache, reads fixture files, checksums
 * files so a test can prove an image was never written, and runs the command-line binary or shell
 * commands, capturing their output. Locations come from TARNWELL_TEST_IMAGES, TARNWELL_FIXTURES
 * and TARNWELL_CLI, and every path or argument these functions put into a shell command passes
 * through Quote.
 */
#include "support/TestImages.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "support/TempDir.h"

namespace tarnwell::test {

namespace fs = std::filesystem;

namespace {
fs::path CacheDir() {
    // The user id in the name gives each user a separate cache folder, created when absent.
    fs::path dir = fs::temp_directory_path() / ("tarnwell-images-" + std::to_string(::getuid()));
    fs::create_directories(dir);
    return dir;
}

std::string Quote(const std::string& s) {
    std::string q = "'";
    // Each embedded quote becomes '\'' (close, escaped quote, reopen), so the shell reads the
    // result as one literal word: it's becomes 'it'\''s'.
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace

std::string Slurp(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Capture(const std::string& command) {
    std::string out;
    // Reads the pipe to its end in 4096-byte chunks; a failed popen gives an empty result, and the
    // exit status is dropped.
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
        ::pclose(p);
    }
    return out;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline drops each newline, and a trailing one adds no empty line: "a\nb\n" gives two lines.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string ImagePath(const std::string& name) {
    fs::path packed = fs::path(TARNWELL_TEST_IMAGES) / (name + ".img.xz");
    if (!fs::exists(packed)) return {};
    // One unpacked copy per version of the packed file.
    std::string stamp = std::to_string(fs::file_size(packed)) + "-" +
                        std::to_string(fs::last_write_time(packed).time_since_epoch().count());
    fs::path target = CacheDir() / (name + "-" + stamp + ".img");
    // A copy with the same size and time stamp is reused without unpacking.
    if (fs::exists(target)) return target.string();
    fs::path partial = target;
    // The process id keeps concurrent unpackers writing separate files before the rename.
    partial += ".part" + std::to_string(::getpid());
    std::string cmd = "xz -dc " + Quote(packed.string()) + " > " + Quote(partial.string());
    // A failed xz leaves no partial file and yields an empty path.
    if (std::system(cmd.c_str()) != 0) {
        fs::remove(partial);
        return {};
    }
    fs::rename(partial, target);  // atomic: parallel tests never see half an image
    return target.string();
}

std::string ReadImageFile(const std::string& fileName) {
    fs::path file = fs::path(TARNWELL_TEST_IMAGES) / fileName;
    return fs::exists(file) ? Slurp(file) : std::string();
}

std::string FixturesRoot() {
    fs::path root = TARNWELL_FIXTURES;
    return fs::is_directory(root) ? root.string() : std::string();
}

std::uint64_t FileChecksum(const fs::path& file) {
    // FNV-1a over every byte: enough to tell that a file changed.
    std::ifstream in(file, std::ios::binary);
    std::uint64_t h = 1469598103934665603ULL;
    std::vector<char> buf(1 << 20);
    // Reads 1 MiB blocks; gcount covers the short last block, and an unreadable file returns the
    // starting value.
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        for (std::streamsize i = 0; i < in.gcount(); ++i) {
            h ^= static_cast<unsigned char>(buf[i]);
            h *= 1099511628211ULL;
        }
    }
    return h;
}

UnchangedGuard::UnchangedGuard(std::string path)
    : path_(std::move(path)), checksum_(FileChecksum(path_)), size_(fs::file_size(path_)) {}

UnchangedGuard::~UnchangedGuard() {
    EXPECT_EQ(fs::file_size(path_), size_) << path_ << " changed size";
    EXPECT_EQ(FileChecksum(path_), checksum_) << path_ << " was written to";
}

std::string CliPath() { return TARNWELL_CLI; }

CommandResult RunCli(const std::vector<std::string>& arguments) {
    TempDir tmp;
    std::string cmd = Quote(CliPath());
    for (const auto& a : arguments) cmd += " " + Quote(a);
    // Output goes to two files rather than a pipe, keeping stdout and stderr apart, and stdin from
    // /dev/null gives any read end of file at once.
    cmd += " >" + Quote((tmp / "out").string()) + " 2>" + Quote((tmp / "err").string()) + " </dev/null";
    int status = std::system(cmd.c_str());
    CommandResult r;
    // -1 when the process did not exit normally, for example when a signal ended it.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = Slurp(tmp / "out");
    r.err = Slurp(tmp / "err");
    return r;
}

}  // namespace tarnwell::test

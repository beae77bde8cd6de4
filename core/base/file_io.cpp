#include "core/base/file_io.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <limits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/base/sys.h"

namespace kestrix {
namespace {

std::error_code last_error() { return std::error_code(errno, std::system_category()); }

std::string temp_suffix(unsigned attempt) {
    static std::atomic<unsigned> counter{0};
    const auto t = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    const unsigned long long mix = t ^ (static_cast<unsigned long long>(::getpid()) << 32) ^
                                   (static_cast<unsigned long long>(counter.fetch_add(1)) << 16) ^ attempt;
    static constexpr char hex[] = "0123456789abcdef";
    std::string s;
    for (int k = 0; k < 12; ++k) s.push_back(hex[(mix >> (k * 4)) & 0xF]);
    return s;
}

// The category of the refusal of a target that is not a regular file.
class FileRefusalCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "kestrix.file"; }
    std::string message(int) const override { return "not a regular file"; }
};

}  // namespace

bool names_non_regular_file(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

std::string not_regular_file_text(const std::filesystem::path& path) {
    return path.string() + " is not a regular file.";
}

std::error_code not_regular_file_error() {
    static const FileRefusalCategory category;
    return std::error_code(1, category);
}

std::string write_error_text(const std::filesystem::path& path, std::error_code error) {
    if (error == not_regular_file_error()) return not_regular_file_text(path);
    return system_error_text(error.value());
}

Result<std::vector<std::uint8_t>, ReadFileError> read_regular_file(const std::filesystem::path& path,
                                                                   std::uint64_t max_bytes) {
    auto failed = [] { return ReadFileError{ReadRefusal::failed, last_error()}; };
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) return fail(failed());
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail(failed());
    if (!S_ISREG(st.st_mode)) return fail(ReadFileError{ReadRefusal::not_regular, {}});
    if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return fail(ReadFileError{ReadRefusal::too_large, {}});
    // Room for one byte past the bound, to notice a file that grows past it while it is
    // read; a bound that leaves no such byte is one below it, so that it never wraps.
    const std::uint64_t room = std::min<std::uint64_t>(max_bytes, std::numeric_limits<std::size_t>::max() - 1) + 1;
    // One byte more than measured, to notice a file that grew meanwhile.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t have = 0;
    for (;;) {
        if (have == bytes.size()) {
            if (bytes.size() >= room) return fail(ReadFileError{ReadRefusal::too_large, {}});
            bytes.resize(static_cast<std::size_t>(
                std::min<std::uint64_t>(std::max<std::uint64_t>(std::uint64_t{2} * bytes.size(), 4096), room)));
        }
        const ssize_t n = ::read(fd.get(), bytes.data() + have, bytes.size() - have);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(failed());
        }
        if (n == 0) break;
        have += static_cast<std::size_t>(n);
    }
    bytes.resize(have);
    return bytes;
}

Result<void, std::error_code> write_file_atomic(const std::filesystem::path& path, std::string_view bytes) {
    return write_file_atomic(path, std::span<const std::string_view>(&bytes, 1));
}

Result<void, std::error_code> write_file_atomic(const std::filesystem::path& path,
                                                std::span<const std::string_view> pieces, SyncToDisk sync) {
    namespace fs = std::filesystem;
    // Write through a link to the file it names, so the link stays a link.
    fs::path target = path;
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(path, ec))) {
        fs::path resolved = fs::weakly_canonical(path, ec);
        if (!ec) target = resolved;
    }
    fs::path dir = target.parent_path();
    if (dir.empty()) dir = ".";

    struct stat existing{};
    const bool keep_mode = ::stat(target.c_str(), &existing) == 0;
    if (keep_mode && !S_ISREG(existing.st_mode)) return fail(not_regular_file_error());

    // Until the old file's permission bits are copied the new one is the owner's alone.
    fs::path temp;
    int raw = -1;
    for (unsigned attempt = 0; attempt < 100 && raw < 0; ++attempt) {
        temp = dir / ("." + target.filename().string() + ".tmp-" + temp_suffix(attempt));
        raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, keep_mode ? 0600 : 0666);
        if (raw < 0 && errno != EEXIST) return fail(last_error());
    }
    if (raw < 0) return fail(std::make_error_code(std::errc::file_exists));
    Fd fd(raw);

    auto abandon = [&](std::error_code e) {
        ::unlink(temp.c_str());
        return e;
    };
    for (std::string_view piece : pieces) {
        if (!write_fully(fd.get(), piece)) return fail(abandon(last_error()));
    }
    // After the writes, which may clear the set-user-ID and set-group-ID bits.
    if (keep_mode && ::fchmod(fd.get(), existing.st_mode & 07777) != 0) return fail(abandon(last_error()));
    if (sync == SyncToDisk::yes && ::fsync(fd.get()) != 0) return fail(abandon(last_error()));
    if (!fd.close()) return fail(abandon(last_error()));
    if (::rename(temp.c_str(), target.c_str()) != 0) return fail(abandon(last_error()));

    if (sync == SyncToDisk::no) return {};
    // Make the rename itself durable; a failure here does not undo the write.
    Fd dfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dfd.get() >= 0) ::fsync(dfd.get());
    return {};
}

Result<void, std::string> save_file(const std::filesystem::path& path, std::string_view bytes) {
    return save_file(path, std::span<const std::string_view>(&bytes, 1));
}

Result<void, std::string> save_file(const std::filesystem::path& path, std::span<const std::string_view> pieces,
                                    SyncToDisk sync) {
    auto written = write_file_atomic(path, pieces, sync);
    if (!written) return fail(write_error_text(path, written.error()));
    return {};
}

Result<Fd, std::string> open_file_for_writing(const std::filesystem::path& path, WriteOpen how) {
    // Refused before the open, which for a FIFO would wait for a reader.
    if (names_non_regular_file(path)) return fail(not_regular_file_text(path));
    int flags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (how != WriteOpen::truncate_or_create) flags |= O_APPEND;
    if (how != WriteOpen::append_existing) flags |= O_CREAT;
    Fd fd(::open(path.c_str(), flags, 0666));
    if (!fd.is_open()) return fail(system_error_text(errno));
    // Checked again on what was opened, which may have replaced what was checked. A
    // FIFO without a reader is not opened at all (ENXIO): the open does not wait.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail(system_error_text(errno));
    if (!S_ISREG(st.st_mode)) return fail(not_regular_file_text(path));
    const int status = ::fcntl(fd.get(), F_GETFL);
    if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) return fail(system_error_text(errno));
    if (how == WriteOpen::truncate_or_create && ::ftruncate(fd.get(), 0) != 0) return fail(system_error_text(errno));
    return fd;
}

}  // namespace kestrix

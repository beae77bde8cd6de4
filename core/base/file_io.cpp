#include "core/base/file_io.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <limits>
#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/base/sys.h"

namespace kestrix {
namespace {

std::error_code last_error() { return std::error_code(errno, std::system_category()); }

// 12 hexadecimal digits for a temporary file's name: random, else (without a random
// source) from the clock, the process and a counter.
std::string temp_suffix() {
    std::uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
        static std::atomic<unsigned> counter{0};
        const auto t = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        bits = t ^ (static_cast<std::uint64_t>(::getpid()) << 32) ^ (std::uint64_t{counter.fetch_add(1)} << 16);
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string s;
    for (int k = 0; k < 12; ++k) s.push_back(hex[(bits >> (k * 4)) & 0xF]);
    return s;
}

bool names_link(const std::filesystem::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The file a write of `path` lands in: `path` itself, or the file a link there leads
// to (through every link on the way), or the error of a link that leads nowhere.
Result<std::filesystem::path, std::error_code> write_target(const std::filesystem::path& path) {
    if (!names_link(path)) return path;
    std::error_code ec;
    std::filesystem::path target = std::filesystem::canonical(path, ec);
    if (ec) return fail(unfollowable_link_error(ec.value()));
    return target;
}

// The category of the refusal of a target that is not a regular file.
class FileRefusalCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "kestrix.file"; }
    std::string message(int) const override { return "not a regular file"; }
};

// The category of the refusal of a link that cannot be followed; the value is the
// system's error number of the attempt.
class LinkRefusalCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "kestrix.link"; }
    std::string message(int err) const override { return "a link that cannot be followed: " + system_error_text(err); }
};
const LinkRefusalCategory& link_refusal_category() {
    static const LinkRefusalCategory category;
    return category;
}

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

std::string unfollowable_link_text(const std::filesystem::path& path, int err) {
    return path.string() + " is a link that cannot be followed: " + system_error_text(err);
}

std::error_code unfollowable_link_error(int err) { return std::error_code(err, link_refusal_category()); }

bool is_write_refusal(std::error_code error) {
    return error == not_regular_file_error() || error.category() == link_refusal_category();
}

std::string write_error_text(const std::filesystem::path& path, std::error_code error) {
    if (error == not_regular_file_error()) return not_regular_file_text(path);
    if (error.category() == link_refusal_category()) return unfollowable_link_text(path, error.value());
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
    // Write through a link to the file it leads to, so the link stays a link.
    auto resolved = write_target(path);
    if (!resolved) return fail(resolved.error());
    const fs::path& target = *resolved;
    fs::path dir = target.parent_path();
    if (dir.empty()) dir = ".";

    struct stat existing{};
    const bool keep_mode = ::stat(target.c_str(), &existing) == 0;
    if (keep_mode && !S_ISREG(existing.st_mode)) return fail(not_regular_file_error());

    // Until the old file's permission bits are copied the new one is the owner's alone.
    fs::path temp;
    int raw = -1;
    for (unsigned attempt = 0; attempt < 100 && raw < 0; ++attempt) {
        temp = dir / (".kestrix-" + temp_suffix());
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
    const int create = how != WriteOpen::append_existing ? O_CREAT : 0;
    // A file is made only in the path's own name. A link there is opened without
    // O_CREAT, so that one leading nowhere fails rather than making a file at its end.
    Fd fd(::open(path.c_str(), flags | create | O_NOFOLLOW, 0666));
    if (!fd.is_open() && errno == ELOOP && names_link(path)) {
        fd = Fd(::open(path.c_str(), flags));
        if (!fd.is_open() && (errno == ENOENT || errno == ELOOP)) return fail(unfollowable_link_text(path, errno));
    }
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

Result<void, std::error_code> write_new_file(const std::filesystem::path& path, std::string_view bytes) {
    // O_EXCL never follows a link: any name taken fails.
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666));
    if (!fd.is_open()) return fail(last_error());
    if (!write_fully(fd.get(), bytes) || ::fsync(fd.get()) != 0 || !fd.close()) {
        const std::error_code error = last_error();
        ::unlink(path.c_str());
        return fail(error);
    }
    return {};
}

Result<void, std::error_code> rename_to_free_name(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS) return fail(last_error());
    // A file system without RENAME_NOREPLACE: a second name, which link() never puts
    // over a taken one, then the first name goes.
    if (::link(from.c_str(), to.c_str()) != 0) return fail(last_error());
    ::unlink(from.c_str());
    return {};
}

}  // namespace kestrix

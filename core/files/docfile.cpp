#include "core/files/docfile.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "core/files/legacy.h"
#include "core/files/mbp.h"
#include "core/files/text_codec.h"
#include "core/sys.h"

namespace kestrix {

namespace {

std::string folder_of(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

Result<std::vector<std::uint8_t>, FileError> read_document_file(const std::string& path) {
    // Non-blocking, so that a FIFO cannot stall the open before it is refused.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) return fail(FileError::message(system_error_text(errno)));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail(FileError::message(system_error_text(errno)));
    if (!S_ISREG(st.st_mode)) return fail(FileError::message(path + " is not a regular file."));
    if (static_cast<std::uint64_t>(st.st_size) > kMaxDocumentFileBytes) {
        return fail(FileError::message(path + " is larger than 64 MiB."));
    }
    // One byte more than measured, to notice a file that grew meanwhile.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t have = 0;
    while (true) {
        if (have == bytes.size()) {
            if (bytes.size() > kMaxDocumentFileBytes) return fail(FileError::message(path + " is larger than 64 MiB."));
            bytes.resize(static_cast<std::size_t>(
                std::min<std::uint64_t>(std::max<std::size_t>(2 * bytes.size(), 4096), kMaxDocumentFileBytes + 1)));
        }
        ssize_t n = ::read(fd.get(), bytes.data() + have, bytes.size() - have);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(FileError::message(system_error_text(errno)));
        }
        if (n == 0) break;
        have += static_cast<std::size_t>(n);
    }
    bytes.resize(have);
    return bytes;
}

bool is_xml_form(std::span<const std::uint8_t> bytes) { return !bytes.empty() && bytes[0] == '<'; }

std::string document_text(std::span<const std::uint8_t> bytes) { return utf8_lossy(bytes); }

Result<LoadedPollDocument, FileError> read_poll_document_bytes(std::span<const std::uint8_t> bytes) {
    if (is_xml_form(bytes)) {
        auto w = read_poll_document(document_text(bytes));
        if (!w) return fail(std::move(w.error()));
        return LoadedPollDocument{std::move(w).value(), false};
    }
    auto w = read_legacy_document(bytes);
    if (!w) return fail(std::move(w.error()));
    return LoadedPollDocument{std::move(w).value(), true};
}

Result<Workspace, FileError> read_workspace_bytes(std::span<const std::uint8_t> bytes) {
    if (is_xml_form(bytes)) return read_workspace_xml(document_text(bytes));
    return read_legacy_workspace(bytes);
}

Result<void, std::string> write_document_file(const std::string& path, std::string_view content) {
    // Write through a link to the file it names, so the link stays a link.
    std::string target = path;
    mode_t mode = 0666;
    bool keep_mode = false;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return fail(path + " is not a regular file.");
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
        mode = st.st_mode & 07777;
        keep_mode = true;
    }
    static std::atomic<unsigned> counter{0};
    const std::string dir = folder_of(target);
    std::string temp;
    int raw = -1;
    for (int attempt = 0; attempt < 100 && raw < 0; ++attempt) {
        temp = dir + "/.kestrix-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp";
        raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, keep_mode ? 0600 : 0666);
        if (raw < 0 && errno != EEXIST) return fail(system_error_text(errno));
    }
    if (raw < 0) return fail(system_error_text(EEXIST));
    Fd fd(raw);
    auto abandon = [&](int err) -> Result<void, std::string> {
        ::unlink(temp.c_str());
        return fail(system_error_text(err));
    };
    const char* p = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        ssize_t n = ::write(fd.get(), p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return abandon(errno);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (keep_mode && ::fchmod(fd.get(), mode) != 0) return abandon(errno);
    if (::fsync(fd.get()) != 0) return abandon(errno);
    if (::close(fd.release()) != 0) return abandon(errno);
    if (::rename(temp.c_str(), target.c_str()) != 0) return abandon(errno);
    // Make the rename itself durable.
    Fd dfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dfd.get() >= 0) ::fsync(dfd.get());
    return {};
}

}  // namespace kestrix

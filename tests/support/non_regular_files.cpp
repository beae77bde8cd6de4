/*
 * Creates FIFOs, device nodes, folders and device links at a path, and checks whether such a thing
 * is still there. make_non_regular_file and is_non_regular_file take the same kind, so a test can
 * make one, run code on the path and then see whether it was replaced. FifoWatch keeps a FIFO from
 * blocking a test for good: its thread opens the FIFO once the deadline passes. mutex_ guards
 * done_ and released_, which that thread shares with the owner.
 */
#include "tests/support/non_regular_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace kestrix::test {

namespace {

const dev_t kNullDevice = makedev(1, 3);

// The device node a link points to, beside the link.
std::string link_device_path(const std::string& path) { return path + ".device"; }

// Without follow, a link to the null device does not count, only the node itself.
bool is_null_device(const std::string& path, bool follow) {
    struct stat st {};
    const int r = follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    return r == 0 && S_ISCHR(st.st_mode) && st.st_rdev == kNullDevice;
}

}  // namespace

std::string non_regular_file_name(NonRegularFile kind) {
    switch (kind) {
        case NonRegularFile::fifo: return "a FIFO";
        case NonRegularFile::device: return "a device node";
        case NonRegularFile::folder: return "a folder";
        case NonRegularFile::device_link: return "a link to a device";
    }
    return "?";
}

// Returns nothing on success and the failed call with its error text otherwise. The path must
// still be free, since each of these calls fails on an existing name.
std::optional<std::string> make_non_regular_file(const std::string& path, NonRegularFile kind) {
    auto failed = [](const char* what) { return std::string(what) + ": " + std::strerror(errno); };
    switch (kind) {
        case NonRegularFile::fifo:
            if (::mkfifo(path.c_str(), 0600) != 0) return failed("mkfifo");
            return std::nullopt;
        case NonRegularFile::device:
            if (::mknod(path.c_str(), S_IFCHR | 0666, kNullDevice) != 0) return failed("mknod");
            return std::nullopt;
        case NonRegularFile::folder:
            if (::mkdir(path.c_str(), 0700) != 0) return failed("mkdir");
            return std::nullopt;
        case NonRegularFile::device_link: {
            std::string device = link_device_path(path);
            if (::mknod(device.c_str(), S_IFCHR | 0666, kNullDevice) != 0) {
                // Code that replaced what a link names must never get near /dev/null as root.
                if (::geteuid() == 0) return failed("mknod");
                // Making a device node normally takes root, so an ordinary user gets a link to the
                // system's own node instead.
                device = "/dev/null";
            }
            if (::symlink(device.c_str(), path.c_str()) != 0) return failed("symlink");
            return std::nullopt;
        }
    }
    return "unknown kind";
}

bool is_non_regular_file(const std::string& path, NonRegularFile kind) {
    struct stat st {};
    switch (kind) {
        case NonRegularFile::fifo: return ::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
        case NonRegularFile::device: return is_null_device(path, false);
        case NonRegularFile::folder: {
            std::error_code ec;
            // The folder must also be empty, so a file written into it counts as a change. If it
            // cannot be read, is_empty returns false.
            return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && std::filesystem::is_empty(path, ec);
        }
        case NonRegularFile::device_link: {
            if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
            std::error_code ec;
            const auto target = std::filesystem::read_symlink(path, ec);
            // The target is checked as well as the link, because code that follows the link could
            // replace the node and leave the link intact. Not following further also rejects a
            // target that has itself become a link.
            return !ec && is_null_device(target.string(), false);
        }
    }
    return false;
}

FifoWatch::FifoWatch(std::string path, std::chrono::milliseconds deadline) : path_(std::move(path)) {
    thread_ = std::thread([this, deadline] {
        std::unique_lock lock(mutex_);
        // Returns early once the destructor sets done_. The predicate also covers a done_ set
        // before this thread began to wait, and wake-ups without cause.
        if (cv_.wait_for(lock, deadline, [this] { return done_; })) return;
        released_ = true;
        ::signal(SIGPIPE, SIG_IGN);
        // Both ends at once: a reader or a writer waiting in open() goes on. Closed at
        // once, so a released reader sees the end of the data.
        const int fd = ::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
    });
}

FifoWatch::~FifoWatch() {
    {
        // Setting done_ under the lock keeps the notification from falling between the thread's
        // check and its sleep, which would delay the join until the deadline.
        std::lock_guard lock(mutex_);
        done_ = true;
    }
    cv_.notify_all();
    // The thread uses the members through this, so it must have ended before they are destroyed.
    thread_.join();
}

bool FifoWatch::released() {
    std::lock_guard lock(mutex_);
    return released_;
}

}  // namespace kestrix::test

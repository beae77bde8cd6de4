// Targets that are not regular files (a FIFO, a device node, a folder, a link to a
// device), made in a test's own folder, for tests that every reader and writer refuses
// them and leaves them as they were; and a watch that keeps a FIFO from holding a test.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace kestrix::test {

enum class NonRegularFile { fifo, device, folder, device_link };

inline constexpr NonRegularFile kNonRegularFiles[] = {NonRegularFile::fifo, NonRegularFile::device,
                                                      NonRegularFile::folder, NonRegularFile::device_link};

// "a FIFO", "a device node", "a folder", "a link to a device".
std::string non_regular_file_name(NonRegularFile kind);

// Makes the kind at `path` (an empty folder; a device node or a link to one is a null
// device, 1:3, made beside `path`). Nothing when made; otherwise why the system does not
// permit it (a device node needs the right to make one), for the test to skip the case.
// Without that right a link to a device is a link to /dev/null only when this process
// could not replace /dev/null anyway (it is not root).
std::optional<std::string> make_non_regular_file(const std::string& path, NonRegularFile kind);

// True while `path` is still what make_non_regular_file made: not replaced, not followed.
bool is_non_regular_file(const std::string& path, NonRegularFile kind);

// While it lives, opens the FIFO at `path` itself once `deadline` has passed, which
// releases an open() waiting there for the other end: a test of code that would block on
// the FIFO then fails (released() is true) instead of hanging. SIGPIPE is ignored from
// then on, so that the released writer gets an error rather than ending the test.
class FifoWatch {
public:
    explicit FifoWatch(std::string path, std::chrono::milliseconds deadline = std::chrono::seconds(10));
    ~FifoWatch();
    FifoWatch(const FifoWatch&) = delete;
    FifoWatch& operator=(const FifoWatch&) = delete;

    // True when the deadline passed before the watch ended.
    bool released();

private:
    std::string path_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    bool released_ = false;
    std::thread thread_;
};

}  // namespace kestrix::test

// Makes file writes fail part way through: a file size limit for the test process,
// with SIGXFSZ ignored so that a write past the limit fails with EFBIG instead.
#pragma once

#include <sys/resource.h>

namespace kestrix::test {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();  // restores the limit and the signal's handler
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool ok() const { return ok_; }

private:
    rlimit old_{};
    void (*old_handler_)(int) = nullptr;
    bool ok_ = false;
};

}  // namespace kestrix::test

/*
 * Lowers the process's soft file size limit for the object's lifetime; the hard limit stays put,
 * so the destructor can raise the soft one back without privileges.
 */
#include "tests/support/file_limit.h"

#include <csignal>

namespace kestrix::test {

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
    if (getrlimit(RLIMIT_FSIZE, &old_) != 0) return;
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old_;
    small.rlim_cur = bytes;
    ok_ = setrlimit(RLIMIT_FSIZE, &small) == 0;
}

FileSizeLimit::~FileSizeLimit() {
    if (ok_) setrlimit(RLIMIT_FSIZE, &old_);
    if (old_handler_ != SIG_ERR) std::signal(SIGXFSZ, old_handler_);
}

}  // namespace kestrix::test

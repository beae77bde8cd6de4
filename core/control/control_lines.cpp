#include "core/control/control_lines.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/base/json.h"
#include "core/base/sys.h"

namespace kestrix {

namespace {

bool is_socket(int fd) {
    struct stat st{};
    return ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// Collects the bytes of one line, refusing it once it grows past the limit.
class LineAssembler {
public:
    // Takes bytes up to and including the next line feed; gives true when a
    // line is complete (it is then in `out`).
    bool take(const char*& p, const char* end, ControlLine& out) {
        while (p < end) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            const char* stop = nl ? nl : end;
            append(p, stop);
            p = stop;
            if (nl) {
                ++p;
                finish(out);
                return true;
            }
        }
        return false;
    }
    bool pending() const { return !line_.empty() || overflow_; }
    void finish(ControlLine& out) {
        if (!overflow_ && !line_.empty() && line_.back() == '\r') line_.pop_back();
        if (overflow_ || line_.size() > kMaxControlLine) {
            out = ControlLine{ControlLine::Kind::too_long, {}};
        } else if (!is_valid_utf8(line_)) {
            out = ControlLine{ControlLine::Kind::not_utf8, {}};
        } else {
            out = ControlLine{ControlLine::Kind::text, std::move(line_)};
        }
        line_.clear();
        overflow_ = false;
    }

private:
    void append(const char* from, const char* to) {
        if (overflow_) return;
        // One byte more than the limit may still be a carriage return to drop.
        const std::size_t room = kMaxControlLine + 1 - line_.size();
        const auto n = static_cast<std::size_t>(to - from);
        if (n > room) {
            overflow_ = true;
            line_.clear();
            line_.shrink_to_fit();
            return;
        }
        line_.append(from, n);
    }

    std::string line_;
    bool overflow_ = false;
};

}  // namespace

void control_line_reader(int fd, bool owns_fd, LineSender sender) {
    const bool socket = is_socket(fd);
    char buffer[8192];
    LineAssembler assembler;
    ControlLine line;
    bool open = true;
    while (open) {
        ssize_t n = socket ? ::recv(fd, buffer, sizeof buffer, 0) : ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // At the end of input (a closed descriptor included), what was
            // gathered since the last line feed is the last line.
            if ((n == 0 || errno == EBADF) && assembler.pending()) {
                assembler.finish(line);
                sender.send(std::move(line));
            }
            break;
        }
        const char* p = buffer;
        const char* end = buffer + n;
        while (p < end) {
            if (!assembler.take(p, end, line)) break;
            if (!sender.send(std::move(line))) {
                open = false;
                break;
            }
        }
    }
    if (owns_fd) ::close(fd);
    // The sender goes with this frame.
}

bool write_all(int fd, std::string_view bytes) {
    if (!is_socket(fd)) return write_fully(fd, bytes);
    // MSG_NOSIGNAL: a peer that has gone gives an error, not SIGPIPE.
    while (!bytes.empty()) {
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool SocketLineWriter::write(std::string_view text) { return write_all(fd_, text); }

bool StreamLineWriter::write(std::string_view text) {
    buffer_.append(text);
    return true;
}

bool StreamLineWriter::flush() {
    const bool ok = write_all(fd_, buffer_);
    buffer_.clear();
    return ok;
}

}  // namespace kestrix

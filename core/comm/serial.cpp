/*
 * Opening proceeds in steps, and a failed one gives the descriptor back: check the path against
 * the kernel's tty list, open, compare the device again, claim it, set raw mode, then apply the
 * line format and speed. The descriptor is non-blocking for its whole life, so writes and reads
 * try the system call and wait in wait_ready against a deadline fixed once per call.
 * SerialTransport puts this port behind the Transport interface, giving each send one budget for
 * writing and draining and raising RTS around it when asked. open_serial_transport turns a
 * connection record into such a transport and its errors into user-facing text.
 */
#include "core/comm/serial.h"

// termios2 comes from the kernel headers; <termios.h> must not be included beside them.
#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/comm/conn.h"
#include "core/base/sys.h"

namespace kestrix {

namespace {

using namespace std::chrono;


// A negative duration, as from a deadline already passed, becomes zero because ppoll rejects
// negative times with EINVAL. 1.5 s splits into tv_sec 1 and tv_nsec 500000000.
timespec to_timespec(nanoseconds d) {
    if (d < nanoseconds::zero()) d = nanoseconds::zero();
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(duration_cast<seconds>(d).count());
    ts.tv_nsec = static_cast<long>((d - seconds(ts.tv_sec)).count());
    return ts;
}

// Waits for the events until the deadline. True when the descriptor became ready.
bool wait_ready(int fd, short events, SerialPort::Clock::time_point deadline) {
    // The time left is worked out again on every pass, so signals that interrupt the poll cannot
    // stretch the wait. With the deadline already passed the descriptor is still polled once,
    // without waiting.
    for (;;) {
        pollfd p{fd, events, 0};
        timespec ts = to_timespec(deadline - SerialPort::Clock::now());
        int r = ppoll(&p, 1, &ts, nullptr);
        if (r > 0) return true;
        if (r == 0) return false;
        if (errno != EINTR) return true;  // let the following call report the error
    }
}

// Serial devices are the tty drivers of type "serial" and pseudo-terminal slaves, as the
// kernel lists them. Unknown when the list cannot be read.
enum class TtyCheck { serial, not_serial, unknown };

// The first entry whose major number and minor range cover the device decides. With an entry of
// major 4, range 64-95 and type serial, device 4:65 is serial, while 4:10 moves on to the
// following entries.
TtyCheck check_tty_driver(dev_t rdev) {
    std::ifstream in("/proc/tty/drivers");
    if (!in) return TtyCheck::unknown;
    unsigned maj = major(rdev), min = minor(rdev);
    std::string line;
    bool any = false;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name, node, range, type;
        unsigned drv_major = 0;
        if (!(fields >> name >> node >> drv_major >> range >> type)) continue;
        any = true;
        if (drv_major != maj) continue;
        unsigned lo = 0, hi = 0;
        auto dash = range.find('-');
        try {
            // The range is either two numbers or a single one: "64-95" gives 64 and 95, "5" gives
            // 5 for both. Without a dash, substr(0, npos) takes the whole text.
            lo = static_cast<unsigned>(std::stoul(range.substr(0, dash)));
            hi = dash == std::string::npos ? lo : static_cast<unsigned>(std::stoul(range.substr(dash + 1)));
        } catch (...) {
            continue;
        }
        if (min < lo || min > hi) continue;
        return (type == "serial" || type == "pty:slave") ? TtyCheck::serial : TtyCheck::not_serial;
    }
    // A list with at least one readable entry but no match is a definite no; a list with none
    // proves nothing.
    return any ? TtyCheck::not_serial : TtyCheck::unknown;
}

SerialError not_available(const std::string& why) { return {SerialErrorKind::no_device, why}; }

// Exclusive mode belongs to the terminal, not to this descriptor, so it is cleared before closing;
// otherwise it would outlast this port while another descriptor keeps the terminal open.
void close_port(int fd) {
    ioctl(fd, TIOCNXCL);
    ::close(fd);
}

}  // namespace

Result<SerialPort, SerialError> SerialPort::open(const std::string& path, const SerialLine& line) {
    // Refuse anything but a serial device before opening it: opening other files or devices
    // can have effects of its own.
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return fail(SerialError{SerialErrorKind::other, system_error_text(errno)});
    // An unknown answer passes here, so a system without a readable driver list can still open
    // ports; isatty below then has to confirm the device.
    if (!S_ISCHR(st.st_mode) || check_tty_driver(st.st_rdev) == TtyCheck::not_serial)
        return fail(not_available("not a serial device"));

    // O_NONBLOCK also keeps the open from waiting for a carrier signal, and O_NOCTTY keeps the
    // device from becoming the controlling terminal of the process.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        if (err == EBUSY) return fail(not_available(system_error_text(err)));
        return fail(SerialError{SerialErrorKind::other, system_error_text(err)});
    }
    struct stat fst{};
    // The path may lead to another device by the time it is opened, so the device number is
    // compared with the one checked above. A plain close is enough, as exclusive mode has not been
    // set yet.
    if (fstat(fd, &fst) != 0 || !S_ISCHR(fst.st_mode) || fst.st_rdev != st.st_rdev || !isatty(fd)) {
        ::close(fd);
        return fail(not_available("not a serial device"));
    }
    // The error passed in is built before the call, so its errno text is taken before close_port
    // can change errno.
    auto failure = [fd](SerialError e) {
        close_port(fd);
        return e;
    };

    if (ioctl(fd, TIOCEXCL) != 0) return fail(failure({SerialErrorKind::other, system_error_text(errno)}));
    // TIOCEXCL only turns away later opens; the lock also detects a process that already holds the
    // device open, provided it takes the same kind of lock.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        if (err == EWOULDBLOCK) return fail(failure(not_available(kSerialLockText)));
        return fail(failure({SerialErrorKind::other, system_error_text(err)}));
    }

    // Raw mode, receiver on, modem-control lines ignored; read back and compared.
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0) return fail(failure({SerialErrorKind::other, system_error_text(errno)}));
    t.c_cflag |= CREAD | CLOCAL;
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    t.c_cflag |= CS8;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (ioctl(fd, TCSETS2, &t) != 0) return fail(failure({SerialErrorKind::other, system_error_text(errno)}));
    termios2 back{};
    if (ioctl(fd, TCGETS2, &back) != 0) return fail(failure({SerialErrorKind::other, system_error_text(errno)}));
    // TCSETS2 can succeed although the driver applied only part of the request, hence the
    // comparison of all four flag words.
    if (back.c_iflag != t.c_iflag || back.c_oflag != t.c_oflag || back.c_lflag != t.c_lflag ||
        back.c_cflag != t.c_cflag)
        return fail(failure({SerialErrorKind::other, kSerialSettingsText}));

    // The line: character format, parity, flow control and the speed as an arbitrary rate.
    // The descriptor stays non-blocking: every wait is a poll with its own time limit.
    t = back;
    // With INPCK on and both IGNPAR and PARMRK off, a byte with a parity error is read as a zero
    // byte instead of disappearing, so the bytes after it keep their positions.
    if (line.parity != Parity::none) {
        t.c_iflag |= INPCK;
        t.c_iflag &= ~static_cast<tcflag_t>(IGNPAR);
    } else {
        t.c_iflag &= ~static_cast<tcflag_t>(INPCK);
        t.c_iflag |= IGNPAR;
    }
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // The old speed codes for output and input must be cleared first, since BOTHER is ORed into
    // the same bits below. BOTHER makes the kernel take the rates from c_ispeed and c_ospeed.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS | CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= line.data_bits == 7 ? CS7 : CS8;
    if (line.stop_bits == 2) t.c_cflag |= CSTOPB;
    if (line.parity != Parity::none) t.c_cflag |= PARENB;
    if (line.parity == Parity::odd) t.c_cflag |= PARODD;
    if (line.hardware_flow) t.c_cflag |= CRTSCTS;
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = line.speed;
    t.c_ospeed = line.speed;
    if (ioctl(fd, TCSETS2, &t) != 0) return fail(failure({SerialErrorKind::other, system_error_text(errno)}));
    return SerialPort(fd);
}

SerialPort& SerialPort::operator=(SerialPort&& o) noexcept {
    if (this != &o) {
        // The port held so far is released before the new one is taken over; the source is left
        // with -1, which its destructor skips.
        if (fd_ >= 0) close_port(fd_);
        fd_ = o.fd_;
        o.fd_ = -1;
    }
    return *this;
}

SerialPort::~SerialPort() {
    if (fd_ >= 0) close_port(fd_);
}

bool SerialPort::set_dtr(bool on) {
    int bits = TIOCM_DTR;
    return ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bits) == 0;
}

bool SerialPort::set_rts(bool on) {
    int bits = TIOCM_RTS;
    return ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bits) == 0;
}

bool SerialPort::discard_input() { return ioctl(fd_, TCFLSH, TCIFLUSH) == 0; }

Result<void, LinkError> SerialPort::write_all(ByteView bytes, Clock::time_point deadline) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes = bytes.subspan(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return fail(LinkError{errno});
        // Reached when the device takes nothing for now. The clock is checked as well because
        // wait_ready can still report a ready descriptor after the deadline.
        if (Clock::now() >= deadline || !wait_ready(fd_, POLLOUT, deadline)) return fail(LinkError{ETIMEDOUT});
    }
    return {};
}

Result<void, LinkError> SerialPort::drain(Clock::time_point deadline) {
    // The driver's output queue is watched with a time limit; only then does the blocking
    // drain wait for what the hardware still holds.
    for (;;) {
        int queued = 0;
        // If the queue length cannot be read, the loop ends and the blocking drain does all the
        // waiting.
        if (ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued <= 0) break;
        auto now = Clock::now();
        if (now >= deadline) return fail(LinkError{ETIMEDOUT});
        std::this_thread::sleep_for(std::min<Clock::duration>(deadline - now, milliseconds(1)));
    }
    // With a non-zero argument TCSBRK sends no break but waits for the output to finish, as
    // tcdrain does.
    while (ioctl(fd_, TCSBRK, 1) != 0) {
        if (errno != EINTR) return fail(LinkError{errno});
    }
    return {};
}

ReadOutcome SerialPort::read(std::span<std::uint8_t> buffer, nanoseconds timeout) {
    auto deadline = Clock::now() + timeout;
    for (;;) {
        if (!wait_ready(fd_, POLLIN, deadline)) return {ReadKind::timed_out, 0};
        ssize_t n = ::read(fd_, buffer.data(), buffer.size());
        if (n > 0) return {ReadKind::data, static_cast<std::size_t>(n)};
        // An empty read counts as a time-out, so this port never reports ReadKind::closed.
        if (n == 0) return {ReadKind::timed_out, 0};
        if (errno == EINTR || errno == EAGAIN) {
            if (Clock::now() >= deadline) return {ReadKind::timed_out, 0};
            continue;
        }
        return {ReadKind::failed, 0};
    }
}

Result<SerialLine, std::string> SerialPort::line() const {
    termios2 t{};
    if (ioctl(fd_, TCGETS2, &t) != 0) return fail(system_error_text(errno));
    SerialLine l;
    l.speed = t.c_ospeed;
    l.data_bits = (t.c_cflag & CSIZE) == CS7 ? 7 : 8;
    l.parity = (t.c_cflag & PARENB) ? ((t.c_cflag & PARODD) ? Parity::odd : Parity::even) : Parity::none;
    l.stop_bits = (t.c_cflag & CSTOPB) ? 2 : 1;
    l.hardware_flow = (t.c_cflag & CRTSCTS) != 0;
    return l;
}

bool SerialPort::same_device(const std::string& path) const {
    struct stat a{}, b{};
    if (fd_ < 0 || ::stat(path.c_str(), &a) != 0 || fstat(fd_, &b) != 0) return false;
    // Comparing device numbers rather than paths makes a symbolic link or a second node of the
    // same device match.
    return S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode) && a.st_rdev == b.st_rdev;
}

std::chrono::microseconds serial_send_budget(const ConnSettings& s, std::size_t n) {
    std::uint64_t bits = 1u + s.data_bits + (s.parity != Parity::none ? 1u : 0u) + s.stop_bits;
    std::uint64_t baud = std::max<std::uint64_t>(effective_baud(s), 1);
    // The division rounds up. Eight bytes at 9600 baud with 8 data bits, no parity and 1 stop bit
    // are 80 bits, or 8334 µs; a response time-out of 1000 ms brings the budget to 1008334 µs.
    std::uint64_t air_us = (n * bits * 1'000'000 + baud - 1) / baud;
    return microseconds(air_us) + milliseconds(s.response_timeout_ms);
}

SerialLine serial_line_for(const ConnSettings& s) {
    SerialLine line;
    line.speed = effective_baud(s);
    line.data_bits = s.data_bits;
    line.parity = s.parity;
    line.stop_bits = s.stop_bits;
    line.hardware_flow = s.dsr || s.cts;
    return line;
}

SerialTransport::SerialTransport(SerialPort port, const ConnSettings& normalised)
    : port_(std::move(port)), settings_(normalised) {}

// A failed discard is not reported: the outcome is flushed either way.
FlushOutcome SerialTransport::flush_input() {
    (void)port_.discard_input();
    return FlushOutcome::flushed;
}

Result<void, LinkError> SerialTransport::write_all(ByteView frame) {
    // Writing and draining share this one deadline, so time spent writing is no longer there for
    // the drain.
    auto deadline = SerialPort::Clock::now() + serial_send_budget(settings_, frame.size());
    if (!settings_.rts_toggle) {
        auto written = port_.write_all(frame, deadline);
        if (!written) return written;
        return port_.drain(deadline);
    }
    (void)port_.set_rts(true);
    auto result = port_.write_all(frame, deadline);
    // The first error is the one returned. The drain that follows also runs after a failed write,
    // so that bytes already queued can leave, within the deadline, before RTS drops.
    if (result) result = port_.drain(deadline);
    (void)port_.drain(deadline);
    // The delay counts from the end of the drain and holds RTS up that much longer after the last
    // byte.
    if (settings_.rts_delay_ms > 0) std::this_thread::sleep_for(milliseconds(settings_.rts_delay_ms));
    (void)port_.set_rts(false);
    return result;
}

ReadOutcome SerialTransport::read(std::span<std::uint8_t> buffer, nanoseconds timeout) {
    return port_.read(buffer, timeout);
}

Result<std::unique_ptr<Transport>, std::string> open_serial_transport(const ConnSettings& s) {
    auto port = SerialPort::open(s.serial_port, serial_line_for(s));
    if (!port) {
        if (port.error().kind == SerialErrorKind::no_device)
            return fail("Port " + s.serial_port + " is not available.");
        return fail("Setting port parameters failed (" + port.error().description + "). Check that baud rate " +
                    std::to_string(effective_baud(s)) +
                    " is supported and that the device driver is working.");
    }
    (void)port->set_dtr(s.dtr);
    // With toggling on, RTS is left alone here, as write_all raises and lowers it around each
    // frame.
    if (!s.rts_toggle) (void)port->set_rts(true);
    return std::unique_ptr<Transport>(std::make_unique<SerialTransport>(std::move(*port), s));
}

}  // namespace kestrix

// Capture of the frames sent and received: a bounded ring, sequence numbers and a capture file.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/comm/frame.h"
#include "core/base/result.h"
#include "core/base/sys.h"

namespace kestrix {

inline constexpr std::uint8_t kTrafficRx = 0;
inline constexpr std::uint8_t kTrafficTx = 1;
// The ring never holds more entries than this.
inline constexpr std::size_t kTrafficRingSize = 129;

struct TrafficEntry {
    // Wall-clock instant with the UTC offset that was in force at that instant.
    struct LocalTime {
        std::chrono::sys_time<std::chrono::nanoseconds> utc{};
        std::int32_t utc_offset_s = 0;
        bool operator==(const LocalTime&) const = default;
    };

    Bytes bytes;
    LocalTime time;
    std::uint64_t seq = 0;
    std::uint8_t dir = kTrafficRx;  // kTrafficTx or kTrafficRx
    bool operator==(const TrafficEntry&) const = default;
};

// The current local time (system time zone).
TrafficEntry::LocalTime local_time_now();

// An open capture file; closed when dropped, written with write_fully.
using CaptureFile = Fd;

// Opens a file for appending, creating it (mode 0666 before the umask); existing content stays.
// As open_file_for_writing opens it: never waits, refuses a FIFO, device or folder with
// "{path} is not a regular file." and a link that leads nowhere with "{path} is a link
// that cannot be followed: {reason}"; otherwise the error is the system's text.
Result<CaptureFile, std::string> open_capture_file(const std::string& path);

class TrafficLog {
public:
    using Clock = std::function<TrafficEntry::LocalTime()>;
    TrafficLog();
    explicit TrafficLog(Clock clock);

private:
    friend void traffic_record(TrafficLog&, std::uint8_t, ByteView);
    friend std::vector<TrafficEntry> traffic_snapshot(const TrafficLog&);
    friend void set_traffic_frozen(TrafficLog&, bool);
    friend bool traffic_frozen(const TrafficLog&);
    friend bool traffic_stop_on_error(const TrafficLog&);
    friend void set_traffic_stop_on_error(TrafficLog&, bool);
    friend void set_capture_file(TrafficLog&, std::optional<CaptureFile>);
    friend bool traffic_capturing(const TrafficLog&);
    friend void clear_traffic(TrafficLog&);
    friend std::uint64_t traffic_sequence(const TrafficLog&);
    friend std::optional<std::string> take_capture_failure(TrafficLog&);

    mutable std::mutex mutex_;
    std::deque<TrafficEntry> entries_;
    std::uint64_t sequence_ = 0;
    std::optional<CaptureFile> capture_file_;
    std::optional<std::string> capture_failure_;  // why the last capture stopped, until taken
    bool frozen_ = false;
    bool stop_on_error_ = false;
    Clock clock_;
};

// Numbers the frame, stamps it with the local time, writes it to the capture file when one is
// open and, unless the log is frozen, appends it to the ring. A capture file that cannot be
// written (a full disk, a device gone) is closed, and the system's text is kept for
// take_capture_failure.
void traffic_record(TrafficLog& log, std::uint8_t dir, ByteView bytes);

// A copy of the ring, oldest first.
std::vector<TrafficEntry> traffic_snapshot(const TrafficLog& log);

void set_traffic_frozen(TrafficLog& log, bool frozen);
bool traffic_frozen(const TrafficLog& log);
bool traffic_stop_on_error(const TrafficLog& log);
void set_traffic_stop_on_error(TrafficLog& log, bool on);
// Closes the current capture file, if any, and keeps the given one (none stops capturing).
void set_capture_file(TrafficLog& log, std::optional<CaptureFile> file);
bool traffic_capturing(const TrafficLog& log);
// Why the capture file stopped since the last call (the system's text), once; none while
// every line was written.
std::optional<std::string> take_capture_failure(TrafficLog& log);
// Empties the ring; the numbering goes on.
void clear_traffic(TrafficLog& log);
// The last sequence number given.
std::uint64_t traffic_sequence(const TrafficLog& log);

// "Tx:12-14:03:27.512-01 03 00 " (no line end).
std::string format_traffic_line(const TrafficEntry& entry);
// "%H:%M:%S" and milliseconds of the entry's local time: "14:03:27.512".
std::string time_of_day_text(const TrafficEntry& entry);
// Two upper-case hex digits and a space per byte; empty for no bytes.
std::string hex_bytes_text(ByteView bytes);

}  // namespace kestrix

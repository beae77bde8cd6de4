/*
 * Records the frames that pass over a link, numbering and time-stamping each one. traffic_record
 * is the way in: it writes a text line to the capture file, if one is open, and then adds the
 * entry to a ring that drops its oldest entry when full. The other functions that take a log read
 * or change its state under the same mutex, so several threads may share one. The formatting
 * functions take no lock and work on an entry or its bytes alone.
 */
#include "core/comm/traffic.h"

#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <utility>

#include "core/base/file_io.h"

namespace kestrix {

TrafficEntry::LocalTime local_time_now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    TrafficEntry::LocalTime t;
    t.utc = std::chrono::sys_time<std::chrono::nanoseconds>(std::chrono::seconds(ts.tv_sec) +
                                                            std::chrono::nanoseconds(ts.tv_nsec));
    std::tm tm{};
    time_t secs = ts.tv_sec;
    // If the zone lookup fails, the offset stays 0 and the time reads as UTC.
    if (localtime_r(&secs, &tm)) t.utc_offset_s = static_cast<std::int32_t>(tm.tm_gmtoff);
    return t;
}

Result<CaptureFile, std::string> open_capture_file(const std::string& path) {
    return open_file_for_writing(path, WriteOpen::append_or_create);
}

TrafficLog::TrafficLog() : clock_(local_time_now) {}
TrafficLog::TrafficLog(Clock clock) : clock_(std::move(clock)) {}

void traffic_record(TrafficLog& log, std::uint8_t dir, ByteView bytes) {
    // The lock is held across numbering, clock and file write, so lines in the file follow the
    // sequence numbers. The clock must not call back into the log, as the mutex is not recursive.
    std::lock_guard lock(log.mutex_);
    TrafficEntry entry;
    entry.seq = ++log.sequence_;
    entry.time = log.clock_();
    entry.bytes.assign(bytes.begin(), bytes.end());
    entry.dir = dir;
    if (log.capture_file_) {
        std::string line = format_traffic_line(entry);
        line.push_back('\n');
        if (!write_fully(log.capture_file_->get(), line)) {
            // Lines must not go missing unnoticed: the capture stops and says why.
            log.capture_failure_ = system_error_text(errno);
            // Closed only after errno was read, as closing may change it.
            log.capture_file_.reset();
        }
    }
    // Freezing stops only the ring: numbers and capture lines go on, so the entries show a gap in
    // seq after a thaw.
    if (log.frozen_) return;
    if (log.entries_.size() >= kTrafficRingSize) log.entries_.pop_front();
    log.entries_.push_back(std::move(entry));
}

std::optional<std::string> take_capture_failure(TrafficLog& log) {
    std::lock_guard lock(log.mutex_);
    return std::exchange(log.capture_failure_, std::nullopt);
}

std::vector<TrafficEntry> traffic_snapshot(const TrafficLog& log) {
    std::lock_guard lock(log.mutex_);
    return {log.entries_.begin(), log.entries_.end()};
}

void set_traffic_frozen(TrafficLog& log, bool frozen) {
    std::lock_guard lock(log.mutex_);
    log.frozen_ = frozen;
}

bool traffic_frozen(const TrafficLog& log) {
    std::lock_guard lock(log.mutex_);
    return log.frozen_;
}

bool traffic_stop_on_error(const TrafficLog& log) {
    std::lock_guard lock(log.mutex_);
    return log.stop_on_error_;
}

void set_traffic_stop_on_error(TrafficLog& log, bool on) {
    std::lock_guard lock(log.mutex_);
    log.stop_on_error_ = on;
}

void set_capture_file(TrafficLog& log, std::optional<CaptureFile> file) {
    std::lock_guard lock(log.mutex_);
    log.capture_file_.reset();
    if (file && file->is_open()) log.capture_file_ = std::move(file);
}

bool traffic_capturing(const TrafficLog& log) {
    std::lock_guard lock(log.mutex_);
    return log.capture_file_.has_value();
}

void clear_traffic(TrafficLog& log) {
    std::lock_guard lock(log.mutex_);
    log.entries_.clear();
}

std::uint64_t traffic_sequence(const TrafficLog& log) {
    std::lock_guard lock(log.mutex_);
    return log.sequence_;
}

std::string time_of_day_text(const TrafficEntry& entry) {
    using namespace std::chrono;
    // The offset is added first so that midnight is the local one, and floor also holds for times
    // before 1970. 14:03:27.512 is 50,607,512 ms: 14 whole hours, 843 minutes leaving 3, 50,607
    // seconds leaving 27.
    auto local = entry.time.utc + seconds(entry.time.utc_offset_s);
    auto day = floor<days>(local);
    auto since_midnight = duration_cast<milliseconds>(local - day).count();
    auto h = since_midnight / 3'600'000;
    auto m = since_midnight / 60'000 % 60;
    auto s = since_midnight / 1000 % 60;
    auto ms = since_midnight % 1000;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", static_cast<int>(h), static_cast<int>(m),
                  static_cast<int>(s), static_cast<int>(ms));
    return buf;
}

std::string hex_bytes_text(ByteView bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * 3);
    for (std::uint8_t b : bytes) {
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 0x0F]);
        text.push_back(' ');
    }
    return text;
}

std::string format_traffic_line(const TrafficEntry& entry) {
    std::string line = entry.dir == kTrafficTx ? "Tx:" : "Rx:";
    line += std::to_string(entry.seq);
    line += '-';
    line += time_of_day_text(entry);
    line += '-';
    line += hex_bytes_text(entry.bytes);
    return line;
}

}  // namespace kestrix

// Traffic entries with a chosen local time, for the tests of the capture and its window.
#pragma once

#include <chrono>
#include <cstdint>

#include "core/comm/traffic.h"

namespace kestrix::test {

// 2024-03-10, local time of day h:m:s.ms, with the given UTC offset.
inline TrafficEntry::LocalTime traffic_time(int h, int m, int s, int ms, int offset_s = 0) {
    using namespace std::chrono;
    auto local = sys_days{year{2024} / 3 / 10} + hours(h) + minutes(m) + seconds(s) + milliseconds(ms);
    return {local - seconds(offset_s), static_cast<std::int32_t>(offset_s)};
}

inline TrafficEntry traffic_entry(std::uint8_t dir, std::uint64_t seq, TrafficEntry::LocalTime t, Bytes bytes) {
    TrafficEntry e;
    e.dir = dir;
    e.seq = seq;
    e.time = t;
    e.bytes = std::move(bytes);
    return e;
}

}  // namespace kestrix::test

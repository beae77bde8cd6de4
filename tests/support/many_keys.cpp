#include "tests/support/many_keys.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "core/base/json.h"

namespace kestrix::test {

namespace {

// libstdc++ hashes a string with a 64-bit Murmur variant, seeded with this value; every
// step of it is invertible for a text of eight bytes.
constexpr std::uint64_t kMurmurMul = 0xc6a4a7935bd1e995ULL;
constexpr std::uint64_t kStringHashSeed = 0xc70f6907ULL;

std::uint64_t murmur_shift_mix(std::uint64_t v) { return v ^ (v >> 47); }  // its own inverse

std::uint64_t odd_inverse(std::uint64_t a) {
    std::uint64_t x = a;  // Newton's steps, each doubling the correct low bits
    for (int i = 0; i < 6; ++i) x *= 2 - a * x;
    return x;
}

// The eight bytes (little-endian) whose hash is `hash`.
std::uint64_t eight_bytes_hashing_to(std::uint64_t hash) {
    static const std::uint64_t inverse = odd_inverse(kMurmurMul);
    const std::uint64_t start = kStringHashSeed ^ (8 * kMurmurMul);
    const std::uint64_t before_final = murmur_shift_mix(murmur_shift_mix(hash) * inverse);
    const std::uint64_t data = (before_final * inverse) ^ start;
    return murmur_shift_mix(data * inverse) * inverse;
}

// The bucket counts of a string table that takes in `count` keys, one after another.
std::vector<std::uint64_t> bucket_counts(std::size_t count) {
    std::vector<std::uint64_t> counts;
    std::unordered_map<std::string, std::size_t> table;
    for (std::size_t i = 0; i < count; ++i) {
        table.try_emplace(std::to_string(i), i);
        if (counts.empty() || counts.back() != table.bucket_count()) counts.push_back(table.bucket_count());
    }
    return counts;
}

}  // namespace

std::vector<std::string> colliding_keys(std::size_t count) {
    // Alike modulo the last two bucket counts (the table spends the most time at those).
    const std::vector<std::uint64_t> counts = bucket_counts(count);
    std::uint64_t modulus = counts.empty() ? 1 : counts.back();
    if (counts.size() > 1) modulus *= counts[counts.size() - 2];
    std::vector<std::string> keys;
    keys.reserve(count);
    // Every hash 1 + k * modulus gives a different text; one in 256 of them is ASCII.
    for (std::uint64_t k = 0; keys.size() < count; ++k) {
        const std::uint64_t bytes = eight_bytes_hashing_to(1 + k * modulus);
        if (bytes & 0x8080808080808080ULL) continue;
        char text[8];
        std::memcpy(text, &bytes, sizeof text);
        keys.emplace_back(text, sizeof text);
    }
    return keys;
}

std::vector<std::string> spread_keys(const std::vector<std::string>& keys) {
    std::vector<std::string> out = keys;
    for (std::string& k : out) {
        k[0] = static_cast<char>(k[0] ^ 0x01);
        k[5] = static_cast<char>(k[5] ^ 0x02);
    }
    return out;
}

std::string json_members(const std::vector<std::string>& keys) {
    std::string out;
    for (const std::string& k : keys) {
        append_json_string(out, k);
        out += ":0,";
    }
    return out;
}

double cost_ratio(const std::function<void()>& slower, const std::function<void()>& faster, double enough,
                  int rounds) {
    using Clock = std::chrono::steady_clock;
    const auto time = [](const std::function<void()>& f) {
        const auto start = Clock::now();
        f();
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    double least_slower = 0, least_faster = 0, ratio = 0;
    for (int r = 0; r < rounds; ++r) {
        const double f = time(faster);
        const double s = time(slower);
        least_faster = r == 0 ? f : std::min(least_faster, f);
        least_slower = r == 0 ? s : std::min(least_slower, s);
        ratio = least_slower / std::max(least_faster, 1e-9);
        if (ratio <= enough) break;
    }
    return ratio;
}

}  // namespace kestrix::test

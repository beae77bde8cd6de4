// Objects of many keys for the tests of the repeated-key check of the JSON reader: keys
// chosen so that the standard library's hash table of strings puts them all into one
// bucket, keys of the same shape that spread as chance has it, and a way to compare the
// costs of two readings within one run.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace kestrix::test {

// `count` distinct keys of eight ASCII bytes whose std::hash<std::string> values are all
// alike modulo the bucket counts that a std::unordered_map<std::string, ...> has while it
// takes in `count` keys (found by inverting libstdc++'s hash of eight bytes). With another
// standard library they are merely distinct keys of the same shape.
std::vector<std::string> colliding_keys(std::size_t count);

// Distinct keys of the same shape and nearly the same JSON length as `keys`, which do not
// collide (each key with two of its bits flipped).
std::vector<std::string> spread_keys(const std::vector<std::string>& keys);

// The members "KEY":0 of each key, each followed by a comma, keys as JSON strings.
std::string json_members(const std::vector<std::string>& keys);

// How many times `slower` costs what `faster` costs: each is timed up to `rounds` times,
// in turns, and the least time of each counts; it stops early once the ratio is at most
// `enough`. A ratio, not a time, so that a loaded machine slows both alike.
double cost_ratio(const std::function<void()>& slower, const std::function<void()>& faster, double enough,
                  int rounds = 3);

}  // namespace kestrix::test

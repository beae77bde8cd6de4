/*
 * Builds, converts, searches and edits JSON values held in one variant, whose active alternative
 * is the value's kind. A null value turns into an object or array on its first set or push_back;
 * on any other wrong kind std::get throws std::bad_variant_access. Objects are plain vectors, so
 * lookups are linear and member order survives edits.
 */
#include "core/base/json.h"

#include <bit>
#include <limits>

namespace kestrix {

Json::Json(JsonArray a) : v_(std::move(a)) {}
Json::Json(JsonObject o) : v_(std::move(o)) {}

Json Json::array() { return Json(JsonArray{}); }
Json Json::object() { return Json(JsonObject{}); }

Json Json::signed_integer(std::int64_t v) {
    // Assigned directly, since the integer constructor would store 0 or more as unsigned.
    Json j;
    j.v_ = v;
    return j;
}

const JsonArray& Json::as_array() const { return std::get<JsonArray>(v_); }
JsonArray& Json::as_array() { return std::get<JsonArray>(v_); }
const JsonObject& Json::as_object() const { return std::get<JsonObject>(v_); }
JsonObject& Json::as_object() { return std::get<JsonObject>(v_); }

std::optional<std::int64_t> Json::to_i64() const {
    if (const auto* s = std::get_if<std::int64_t>(&v_)) return *s;
    if (const auto* u = std::get_if<std::uint64_t>(&v_)) {
        // 2^63 - 1 still converts; 2^63 would turn negative in the cast, so it gives nothing.
        if (*u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(*u);
    }
    return std::nullopt;
}

std::optional<std::uint64_t> Json::to_u64() const {
    // A signed kind gives nothing even at 0, as read from "-0".
    if (const auto* u = std::get_if<std::uint64_t>(&v_)) return *u;
    return std::nullopt;
}

std::optional<double> Json::to_double() const {
    switch (kind()) {
    case Kind::signed_int: return static_cast<double>(std::get<std::int64_t>(v_));
    case Kind::unsigned_int: return static_cast<double>(std::get<std::uint64_t>(v_));
    case Kind::floating: return std::get<double>(v_);
    default: return std::nullopt;
    }
}

const Json* Json::find(std::string_view key) const {
    const auto* o = std::get_if<JsonObject>(&v_);
    if (!o) return nullptr;
    // Backwards, so that the last of repeated keys is met first.
    for (auto it = o->rbegin(); it != o->rend(); ++it) {
        if (it->key == key) return &it->value;
    }
    return nullptr;
}

Json* Json::find(std::string_view key) {
    return const_cast<Json*>(static_cast<const Json&>(*this).find(key));
}

Json& Json::set(std::string key, Json value) {
    if (is_null()) v_ = JsonObject{};
    auto& o = as_object();
    for (auto& m : o) {
        if (m.key == key) {
            m.value = std::move(value);
            return m.value;
        }
    }
    o.push_back(JsonMember{std::move(key), std::move(value)});
    // The reference holds only until a later append moves the vector's storage.
    return o.back().value;
}

Json& Json::push_back(Json value) {
    if (is_null()) v_ = JsonArray{};
    auto& a = as_array();
    a.push_back(std::move(value));
    return a.back();
}

bool operator==(const Json& a, const Json& b) {
    if (a.kind() != b.kind()) return false;
    // By bits a NaN equals an identical NaN, which == on doubles would deny.
    if (a.is_float())
        return std::bit_cast<std::uint64_t>(a.as_double()) == std::bit_cast<std::uint64_t>(b.as_double());
    return a.v_ == b.v_;
}

Json Json::wide_integer(double d) {
    Json j(d);
    j.wide_ = true;
    return j;
}

Json json_safe_integer(std::int64_t value) {
    constexpr std::int64_t limit = std::int64_t{1} << 53;
    // 9007199254740991 stays a number; 9007199254740992 becomes text, as a double cannot tell it
    // from 9007199254740993. Testing both bounds avoids negating the minimum, which would
    // overflow.
    if (value >= limit || value <= -limit) return Json(std::to_string(value));
    return Json(value);
}

Json json_safe_integer(std::uint64_t value) {
    constexpr std::uint64_t limit = std::uint64_t{1} << 53;
    if (value >= limit) return Json(std::to_string(value));
    return Json(value);
}

}  // namespace kestrix

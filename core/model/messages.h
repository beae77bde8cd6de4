// The user-facing message catalogue (ids V-, C-, F-, T-) and the dialog help texts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

namespace kestrix {

struct MessageEntry {
    std::string_view id;
    std::string_view text;
};

// The catalogue in table order.
const std::vector<MessageEntry>& message_catalogue();

// The text of the id (exact, case-sensitive), or the id itself when it is unknown.
std::string message_text(std::string_view id);

// A value whose display text fills a placeholder.
class MessageArg {
public:
    MessageArg(std::string_view s) : text_(s) {}
    MessageArg(const std::string& s) : text_(s) {}
    MessageArg(const char* s) : text_(s) {}
    template <class T, class = std::enable_if_t<std::is_arithmetic_v<T> && !std::is_same_v<T, bool>>>
    MessageArg(T v) : text_(number_text(v)) {}

    const std::string& text() const { return text_; }

private:
    static std::string int_text(std::int64_t v);
    static std::string uint_text(std::uint64_t v);
    static std::string float_text(double v);
    template <class T>
    static std::string number_text(T v) {
        if constexpr (std::is_floating_point_v<T>) return float_text(static_cast<double>(v));
        else if constexpr (std::is_signed_v<T>) return int_text(static_cast<std::int64_t>(v));
        else return uint_text(static_cast<std::uint64_t>(v));
    }
    std::string text_;
};

// The message of the id with "{0}", "{1}", ... replaced by the values' texts. The
// text is scanned once, so placeholders inside an inserted value stay as they are.
std::string fill_placeholders(std::string_view id, const std::vector<MessageArg>& values);

// The text of an export that could not be written: F-7 ("File open error."), followed,
// when write_file_atomic refused the target (not a regular file, or a link that cannot
// be followed), by the refusal's text naming the path. The system's own error text is
// not shown otherwise.
std::string export_failure_text(const std::filesystem::path& path, std::error_code error);

// Help text of a dialog topic ("definition", "connection", "testcenter", "function",
// "scan", "chart", "colors", "scaling"), or nothing.
std::optional<std::string_view> help_text(std::string_view topic);

}  // namespace kestrix

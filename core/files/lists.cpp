/*
 * Splits text into lines, checks key=value lines and reads decimal numbers and hexadecimal byte
 * lists. Both line checks end in one shared helper, so a line pulled from the splitter and one
 * held by the caller fail with the same message. The splitter hands out views into the caller's
 * text, which must outlive them, while extracted values are copies.
 */
#include "core/files/lists.h"

#include "core/files/xml.h"
#include "core/files/xml_values.h"
#include "core/base/number_text.h"
#include "core/base/utf8.h"

namespace kestrix {

std::optional<std::string_view> ValueFileLines::next() {
    if (pos_ >= text_.size()) return std::nullopt;
    std::size_t nl = text_.find('\n', pos_);
    std::string_view line;
    if (nl == std::string_view::npos) {
        line = text_.substr(pos_);
        pos_ = text_.size();
    } else {
        line = text_.substr(pos_, nl - pos_);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        pos_ = nl + 1;
    }
    return line;
}

namespace {

Result<std::string, FileError> key_value(std::string_view line, std::string_view key) {
    // The length test comes first because it makes the index at key.size() valid. An empty value
    // passes: "a=" for key "a" gives an empty string.
    if (line.size() <= key.size() || !line.starts_with(key) || line[key.size()] != '=') {
        return fail(FileError::corrupted("Expected '" + std::string(key) + "=' but found '" + std::string(line) + "'"));
    }
    return std::string(line.substr(key.size() + 1));
}

}  // namespace

Result<std::string, FileError> expect_key_value(ValueFileLines& lines, std::string_view key) {
    return key_value(lines.next().value_or(std::string_view{}), key);
}

Result<std::string, FileError> expect_key_value_line(std::optional<std::string>& held, std::string_view key) {
    std::string line = held ? std::move(*held) : std::string();
    // Moving the string out leaves the optional filled, so it is emptied explicitly.
    held.reset();
    return key_value(line, key);
}

Result<std::uint32_t, FileError> parse_u32_text(std::string_view text) {
    auto v = parse_u32_trimmed(text);
    if (!v) return fail(FileError::corrupted("'" + std::string(text) + "' is not a number"));
    return *v;
}

Result<std::vector<std::uint8_t>, std::size_t> parse_byte_list(std::string_view text) {
    if (auto cut = text.find("//"); cut != std::string_view::npos) text = text.substr(0, cut);
    std::size_t lead = 0;
    while (std::size_t n = white_space_at(text, lead)) lead += n;
    text.remove_prefix(lead);
    // Every character before a failing position is a hex digit or a separator, so
    // byte positions and character positions agree.
    std::vector<std::uint8_t> out;
    std::size_t k = 0;
    while (k < text.size()) {
        // A lone last digit fails at its own position: "12 3" gives 3. One separator is skipped
        // after a pair, so "12, 34" also fails at 3, on the space.
        if (text.size() - k < 2) return fail(k);
        int hi = hex_digit_value(text[k]);
        int lo = hex_digit_value(text[k + 1]);
        if (hi < 0 || lo < 0) return fail(k);
        out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
        std::size_t next = k + 2;
        if (next < text.size() && (text[next] == ' ' || text[next] == ',' || text[next] == '.')) ++next;
        k = next;
    }
    return out;
}

}  // namespace kestrix

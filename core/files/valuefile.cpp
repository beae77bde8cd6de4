/*
 * Writes a set of values as key=value lines under a title, and reads such a file back, or a binary
 * one holding raw registers. read_value_file tries the text form first and falls back to the
 * binary layout when parsing fails. The text parser takes the header lines in the order
 * value_file_text writes them, through one line cursor. Binary content comes back as registers,
 * which binary_value_texts turns into display texts once a format is chosen.
 */
#include "core/files/valuefile.h"

#include <algorithm>

#include "core/base/utf8.h"
#include "core/files/lists.h"

namespace kestrix {

namespace {

constexpr std::string_view kVersionKey = "File Version";
constexpr std::string_view kSlaveKey = "Slave ID";
constexpr std::string_view kAddressKey = "Address";
constexpr std::string_view kQuantityKey = "Quantity";
constexpr std::string_view kFormatKey = "Display format";
constexpr std::string_view kReadAddressKey = "Read Address";
constexpr std::string_view kReadQuantityKey = "Read Quantity";

void add_line(std::string& out, std::string_view key, std::string_view value) {
    out.append(key).append("=").append(value).append("\n");
}

// Passes on either the error of the key lookup or the outcome of the number parse, so callers have
// one result to test.
Result<std::uint32_t, FileError> number_line(ValueFileLines& lines, std::string_view key) {
    auto value = expect_key_value(lines, key);
    if (!value) return fail(std::move(value.error()));
    return parse_u32_text(*value);
}

}  // namespace

std::string value_file_text(const ValueFile& file) {
    std::string out = file.title + "\n";
    add_line(out, kVersionKey, "1");
    add_line(out, kSlaveKey, std::to_string(file.slave_id));
    add_line(out, kAddressKey, std::to_string(file.address));
    add_line(out, kQuantityKey, std::to_string(file.quantity));
    add_line(out, kFormatKey, file.format_name);
    // Nothing earlier in the text announces these two lines, so a reader has to be told through
    // its read_range argument whether to expect them.
    if (file.read_range) {
        add_line(out, kReadAddressKey, std::to_string(file.read_range->address));
        add_line(out, kReadQuantityKey, std::to_string(file.read_range->quantity));
    }
    // Keys count up from 0 in step with the position, which the parser relies on.
    for (std::size_t i = 0; i < file.values.size(); ++i) add_line(out, std::to_string(i), file.values[i]);
    return out;
}

Result<ValueFile, FileError> parse_value_file_text(std::string_view text, bool read_range) {
    ValueFileLines lines(text);
    ValueFile file;
    file.title = std::string(lines.next().value_or(std::string_view{}));

    auto version = number_line(lines, kVersionKey);
    if (!version) return fail(std::move(version.error()));
    // Both versions are read by the same steps below; the writer produces only 1.
    if (*version != 1 && *version != 2) {
        return fail(FileError::corrupted("Unknown file version " + std::to_string(*version)));
    }
    // Each key is paired with the member it fills, in file order; the first failure ends the
    // parse.
    for (auto [key, field] : {std::pair{kSlaveKey, &file.slave_id}, std::pair{kAddressKey, &file.address},
                              std::pair{kQuantityKey, &file.quantity}}) {
        auto n = number_line(lines, key);
        if (!n) return fail(std::move(n.error()));
        *field = *n;
    }
    if (file.quantity < 1 || file.quantity > kValueFileMaxQuantity) {
        return fail(FileError::corrupted("Quantity " + std::to_string(file.quantity) + " is not within 1 to " +
                                         std::to_string(kValueFileMaxQuantity)));
    }
    auto format = expect_key_value(lines, kFormatKey);
    if (!format) return fail(std::move(format.error()));
    file.format_name = std::move(*format);
    if (read_range) {
        auto address = number_line(lines, kReadAddressKey);
        if (!address) return fail(std::move(address.error()));
        auto quantity = number_line(lines, kReadQuantityKey);
        if (!quantity) return fail(std::move(quantity.error()));
        file.read_range = ValueFileReadRange{*address, *quantity};
    }
    while (auto line = lines.next()) {
        // Blank lines add no value, so they leave the next expected key unchanged.
        if (trim_white_space(*line).empty()) continue;
        std::optional<std::string> held{std::string(*line)};
        // The expected key is the count of values read so far: after two values the next line is
        // asked for as key 2.
        auto value = expect_key_value_line(held, std::to_string(file.values.size()));
        if (!value) return fail(std::move(value.error()));
        file.values.push_back(std::move(*value));
    }
    return file;
}

std::vector<std::string> binary_value_texts(const BinaryValueRegisters& registers, DisplayFormat format,
                                            std::uint32_t quantity) {
    const std::size_t r = register_count(format);
    // Division drops an incomplete last value: quantity 5 at two registers each gives 2 texts. The
    // register limit keeps each slice inside the array, and at least one text results even when
    // quantity is smaller than r.
    const std::size_t count = std::max<std::size_t>(1, std::min<std::size_t>(kBinaryValueRegisters / r, quantity / r));
    std::vector<std::string> texts;
    texts.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        texts.push_back(entry_value_text(format, std::span(registers).subspan(i * r, r)));
    }
    return texts;
}

Result<ValueFileContent, ValueFileReadError> read_value_file(std::string_view bytes, std::string_view title,
                                                             bool read_range) {
    // Decides whether the text form is tried and, at the end, which error is reported.
    const bool text = is_valid_utf8(bytes);
    if (text) {
        // A parse error is dropped on purpose of the fallback: binary data can happen to be valid
        // UTF-8, so the layout test below still gets its turn.
        if (auto file = parse_value_file_text(bytes, read_range)) {
            // A file that parses but carries another title fails at once and is not tried as
            // binary.
            if (file->title != title) return fail(ValueFileReadError::format);
            return ValueFileContent{std::move(*file)};
        }
    }
    const std::string_view head = bytes.substr(0, 3);
    // A file starting with one of these prefixes is not taken for registers however large it is,
    // so a damaged text of that kind ends in an error rather than in meaningless values.
    if (bytes.size() >= kBinaryValueFileSize && head != "15:" && head != "16:" && head != "23:") {
        BinaryValueRegisters registers{};
        for (std::size_t i = 0; i < kBinaryValueRegisters; ++i) {
            // Registers start at byte 4, low byte first: 34 12 gives 0x1234. The casts to unsigned
            // keep a byte of 80 or more from being sign-extended into the other half.
            const auto lo = static_cast<std::uint8_t>(bytes[4 + 2 * i]);
            const auto hi = static_cast<std::uint8_t>(bytes[5 + 2 * i]);
            registers[i] = static_cast<std::uint16_t>(hi << 8 | lo);
        }
        return ValueFileContent{registers};
    }
    return fail(text ? ValueFileReadError::format : ValueFileReadError::not_text);
}

}  // namespace kestrix

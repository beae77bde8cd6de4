/*
 * Decodes little-endian numbers, raw views and archive strings from a borrowed byte span, and
 * appends the same forms to a byte vector. Each read first asks has() whether enough bytes remain
 * and only then lets le() or a subspan advance the position. The archive string reader consumes
 * several pieces, so it remembers its start and rewinds there on failure. The writers build on
 * put_u8 and put_u64 or shift the bytes out themselves, low byte first.
 */
#include "core/files/bin.h"

#include <bit>

#include "core/base/text_codec.h"

namespace kestrix {

FileError ByteCursor::end_of_data(std::string_view what, std::uint64_t offset) {
    return FileError::corrupted("unexpected end of data reading " + std::string(what) + " at offset " +
                                std::to_string(offset));
}

// Does no bounds check, so the caller must have tested has(n), and n must not exceed 8 or the
// shift leaves the 64-bit range. Bytes 34 12 give 0x1234.
std::uint64_t ByteCursor::le(std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= std::uint64_t{data_[position_ + i]} << (8 * i);
    position_ += n;
    return v;
}

Result<std::uint8_t, FileError> ByteCursor::read_uint8() {
    if (!has(1)) return fail(end_of_data("bytes", position_));
    return static_cast<std::uint8_t>(le(1));
}

Result<std::uint16_t, FileError> ByteCursor::read_uint16() {
    if (!has(2)) return fail(end_of_data("bytes", position_));
    return static_cast<std::uint16_t>(le(2));
}

Result<std::uint32_t, FileError> ByteCursor::read_uint32() {
    if (!has(4)) return fail(end_of_data("bytes", position_));
    return static_cast<std::uint32_t>(le(4));
}

Result<std::uint64_t, FileError> ByteCursor::read_uint64() {
    if (!has(8)) return fail(end_of_data("bytes", position_));
    return le(8);
}

Result<double, FileError> ByteCursor::read_f64() {
    if (!has(8)) return fail(end_of_data("bytes", position_));
    return std::bit_cast<double>(le(8));
}

Result<void, FileError> ByteCursor::skip(std::uint64_t n) {
    // has() compares n with what remains instead of adding it to the position, so a huge n cannot
    // wrap around. It also makes the narrowing cast below lossless.
    if (!has(n)) return fail(end_of_data("bytes", position_));
    position_ += static_cast<std::size_t>(n);
    return {};
}

Result<std::span<const std::uint8_t>, FileError> ByteCursor::take(std::uint64_t n) {
    if (!has(n)) return fail(end_of_data("bytes", position_));
    // The view points into the caller's data and is valid only while those bytes are.
    auto view = data_.subspan(position_, static_cast<std::size_t>(n));
    position_ += static_cast<std::size_t>(n);
    return view;
}

Result<std::string, FileError> ByteCursor::read_archive_string() {
    const std::size_t start = position_;
    auto at = [&](std::size_t i) { return data_[position_ + i]; };
    bool utf16 = false;
    // Both markers begin with FF, which is also the escape for a longer count, so they must be
    // tested before the count is read.
    if (has(3) && at(0) == 0xFF && at(1) == 0xFE && at(2) == 0xFF) {
        utf16 = true;
        position_ += 3;
    } else if (has(4) && at(0) == 0xFF && at(1) == 0xFF && at(2) == 0xFE && at(3) == 0xFF) {
        utf16 = true;
        position_ += 4;
    }
    auto short_length = [&]() -> Result<std::string, FileError> {
        // The error is built before the rewind so that it names the offset where the count broke
        // off.
        auto e = end_of_data("bytes", position_);
        position_ = start;
        return fail(std::move(e));
    };
    if (!has(1)) return short_length();
    std::uint64_t count = le(1);
    // FF means a 2-byte count follows, and FFFF there means a 4-byte one. A count of 300 is stored
    // as FF 2C 01.
    if (count == 0xFF) {
        if (!has(2)) return short_length();
        count = le(2);
        if (count == 0xFFFF) {
            if (!has(4)) return short_length();
            count = le(4);
        }
    }
    // The count is checked against the data before anything is allocated for it.
    const std::uint64_t bytes = utf16 ? 2 * count : count;
    if (!has(bytes)) {
        position_ = start;
        return fail(end_of_data("string", start));
    }
    auto raw = data_.subspan(position_, static_cast<std::size_t>(bytes));
    position_ += static_cast<std::size_t>(bytes);
    if (!utf16) return latin1_to_utf8(raw);
    std::u16string units(static_cast<std::size_t>(count), u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(raw[2 * i] | raw[2 * i + 1] << 8);
    }
    return utf16_to_utf8(units);
}

void put_u8(std::vector<std::uint8_t>& out, std::uint8_t v) { out.push_back(v); }

void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    // Lowest byte first: 0x01020304 is appended as 04 03 02 01.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put_u64(std::vector<std::uint8_t>& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put_f64(std::vector<std::uint8_t>& out, double v) { put_u64(out, std::bit_cast<std::uint64_t>(v)); }

void write_archive_string(std::vector<std::uint8_t>& out, std::string_view text) {
    std::u16string units = utf8_to_utf16(text);
    // Counts UTF-16 units, so a character outside the basic plane counts as two.
    const std::uint64_t n = units.size();
    out.insert(out.end(), {0xFF, 0xFE, 0xFF});
    // The comparisons are strict because FF and FFFF are escapes. Exactly 255 units must therefore
    // be written as FF FF 00, or the reader would take the count for an escape.
    if (n < 0xFF) {
        put_u8(out, static_cast<std::uint8_t>(n));
    } else if (n < 0xFFFF) {
        put_u8(out, 0xFF);
        put_u16(out, static_cast<std::uint16_t>(n));
    } else {
        put_u8(out, 0xFF);
        put_u16(out, 0xFFFF);
        put_u32(out, static_cast<std::uint32_t>(n));
    }
    for (char16_t u : units) put_u16(out, static_cast<std::uint16_t>(u));
}

}  // namespace kestrix

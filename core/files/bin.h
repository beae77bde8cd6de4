// Reading primitives of the binary file forms: a little-endian cursor and the
// length-prefixed archive string.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/files/file_error.h"
#include "core/base/result.h"

namespace kestrix {

// Reads a byte sequence from the front. Running out of data is a Corrupted error
// "unexpected end of data reading {what} at offset {offset}"; a failed read does not
// move the cursor (a short archive string moves it back to its first byte).
class ByteCursor {
public:
    explicit ByteCursor(std::span<const std::uint8_t> data) : data_(data) {}

    std::size_t position() const { return position_; }
    std::size_t remaining() const { return data_.size() - position_; }
    std::span<const std::uint8_t> data() const { return data_; }

    Result<std::uint8_t, FileError> read_uint8();
    Result<std::uint16_t, FileError> read_uint16();
    Result<std::uint32_t, FileError> read_uint32();
    Result<std::uint64_t, FileError> read_uint64();
    // The bits of a little-endian IEEE 754 double.
    Result<double, FileError> read_f64();
    Result<void, FileError> skip(std::uint64_t n);
    // A view of the next n bytes; the caller copies what it keeps.
    Result<std::span<const std::uint8_t>, FileError> take(std::uint64_t n);
    // An archive string: an optional UTF-16 marker, a 1-, 3- or 7-byte count, then
    // single-byte (ISO 8859-1) or UTF-16LE text; decoded to UTF-8.
    Result<std::string, FileError> read_archive_string();

    // The end-of-data error for an item of kind `what` ("bytes" or "string").
    static FileError end_of_data(std::string_view what, std::uint64_t offset);

private:
    bool has(std::uint64_t n) const { return n <= remaining(); }
    std::uint64_t le(std::size_t n);

    std::span<const std::uint8_t> data_;
    std::size_t position_ = 0;
};

// Appends the text in the UTF-16 form: FF FE FF, the count of units, the units.
void write_archive_string(std::vector<std::uint8_t>& out, std::string_view text);

// Little-endian appenders for the binary writers.
void put_u8(std::vector<std::uint8_t>& out, std::uint8_t v);
void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v);
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v);
void put_u64(std::vector<std::uint8_t>& out, std::uint64_t v);
void put_f64(std::vector<std::uint8_t>& out, double v);

}  // namespace kestrix

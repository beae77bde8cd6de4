// The register-value commands: typed reading and writing of document registers
// and of the staging registers, the byte order of typed access, and the
// one-shot writes built from the staging registers.
#include "core/control/control_values.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <utility>
#include <string>

#include "core/control/control_args.h"
#include "core/control/control_commands.h"
#include "core/control/control_results.h"

namespace kestrix {

namespace {

// Ties the name a client writes in "type" to the number class and formats used to encode and
// decode it.
struct NamedType {
    std::string_view name;
    ValueType type;
};

// Each type carries four format numbers, as many as doc.byte_order has settings (0 to 3). The
// types coil, s16 and u16 repeat one number in all four places. A row added here becomes known to
// doc.get, doc.set and doc.stage at once, as they all look names up through value_type_named.
constexpr NamedType kValueTypes[] = {
    {"coil", {NumberClass::coil, {0, 0, 0, 0}}},
    {"s16", {NumberClass::signed_int, {0, 0, 0, 0}}},
    {"u16", {NumberClass::unsigned_int, {1, 1, 1, 1}}},
    {"i32", {NumberClass::signed_int, {9, 8, 15, 14}}},
    {"u32", {NumberClass::unsigned_int, {17, 18, 19, 20}}},
    {"i64", {NumberClass::signed_int, {21, 22, 23, 24}}},
    {"u64", {NumberClass::unsigned_int, {25, 26, 27, 28}}},
    {"f32", {NumberClass::floating, {5, 4, 11, 10}}},
    {"f64", {NumberClass::floating, {7, 6, 13, 12}}},
};

// The shift is done unsigned because 2^127 itself does not fit the signed type; taking 1 off
// brings it back into range.
constexpr __int128 kInt128Max = static_cast<__int128>((static_cast<unsigned __int128>(1) << 127) - 1);
// Written as -max - 1 because the lowest value has no positive counterpart to negate.
constexpr __int128 kInt128Min = -kInt128Max - 1;

// Digits are taken from the lowest place upwards and inserted in front.
std::string int128_text(__int128 v) {
    // Zero needs its own answer, since the loop below would produce no digit for it.
    if (v == 0) return "0";
    const bool negative = v < 0;
    // Negating the lowest value directly would overflow. Adding 1 first keeps the negation in
    // range, and the 1 is put back after the change to unsigned: for -5 this is -(-4) + 1 = 5.
    unsigned __int128 u = negative ? static_cast<unsigned __int128>(-(v + 1)) + 1 : static_cast<unsigned __int128>(v);
    std::string digits;
    while (u != 0) {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(u % 10)));
        u /= 10;
    }
    return negative ? "-" + digits : digits;
}

// An optional sign and decimal digits within the signed 128-bit range.
std::optional<__int128> parse_int128_text(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Catches a lone sign as well as an empty text.
    if (text.empty()) return std::nullopt;
    // Accumulated as a negative number, which reaches one further.
    __int128 v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const int d = c - '0';
        // Tests before the step whether v * 10 - d would pass the lowest value. The division
        // rounds towards zero, which makes the limit exact. On an 8-bit scale with lowest -128 and
        // v at -12, digit 8 gives (-128 + 8) / 10 = -12 and passes, while digit 9 gives -119 / 10
        // = -11 and is refused.
        if (v < (kInt128Min + d) / 10) return std::nullopt;
        v = v * 10 - d;
    }
    if (negative) return v;
    // Without a minus sign this would be 2^127, one more than the type holds, so negating it would
    // overflow.
    if (v == kInt128Min) return std::nullopt;
    return -v;
}

// Builds texts such as "value must be between 0 and 65535". The limits come as text because they
// may be 128-bit integers or floats.
ControlError range_error(std::string_view key, const std::string& lowest, const std::string& highest) {
    // Appended in place: g++ 12 misreads the temporaries of a chain of + as out of bounds.
    std::string message(key);
    message.append(" must be between ").append(lowest).append(" and ").append(highest);
    return {"bad_argument", std::move(message)};
}

}  // namespace

// Names must match exactly, letter case included: "U16" is unknown.
std::optional<ValueType> value_type_named(std::string_view name) {
    for (const NamedType& t : kValueTypes)
        if (t.name == name) return t.type;
    return std::nullopt;
}

NumberClass format_number_class(DisplayFormat format) {
    // A continuation row on its own is written as one signed register.
    if (format == kContinuationFormat) return NumberClass::signed_int;
    // Class and format have to agree, because format_value_arg picks its way of reading the value
    // by the class but takes the width from the format.
    switch (format_info(format).kind) {
        case CellNumber::Kind::Float: return NumberClass::floating;
        case CellNumber::Kind::Int: return NumberClass::signed_int;
        case CellNumber::Kind::UInt: return NumberClass::unsigned_int;
    }
    return NumberClass::unsigned_int;
}

// Reads an integer from a JSON integer, float or text and widens it to 128 bits, so that the
// caller's range check sees the real size of a value too large for 64 bits. Other JSON types, such
// as true or null, are answered like a missing argument.
Result<__int128, ControlError> register_value_arg(const Json& args, std::string_view key) {
    const Json* v = find_arg(args, key);
    if (!v) return fail(missing_argument(key));
    if (v->is_integer()) {
        // An integer that does not fit the signed 64 bits lies above them, as with
        // 18446744073709551615, and is read as unsigned instead.
        if (auto i = v->to_i64()) return static_cast<__int128>(*i);
        return static_cast<__int128>(*v->to_u64());
    }
    if (v->is_float()) {
        const double d = v->as_double();
        // Must come before the comparisons: they are all false for NaN, which would then reach a
        // cast with undefined behaviour.
        if (std::isnan(d)) return static_cast<__int128>(0);
        constexpr double kTwo127 = 0x1p127;
        // Converting a double outside the 128-bit range is undefined, so such values are set to
        // the nearest end. Both ends lie far outside any 64-bit register value, so
        // format_value_arg still refuses them.
        if (d >= kTwo127) return kInt128Max;
        if (d <= -kTwo127) return kInt128Min;
        // The fraction is dropped towards zero: 3.9 becomes 3 and -0.5 becomes 0, which even an
        // unsigned type accepts.
        const auto t = static_cast<__int128>(std::trunc(d));
        // An integer written with more digits than 64 bits hold lies beyond
        // the 64-bit range even where its nearest double does not
        // (-9223372036854775809 reads as -2^63).
        if (v->is_wide_integer()) {
            constexpr __int128 kBelowI64 = -(static_cast<__int128>(1) << 63) - 1;
            constexpr __int128 kAboveU64 = static_cast<__int128>(1) << 64;
            // For the number in the comment above, t is -2^63 and the result -2^63 - 1, one below
            // what i64 holds. The write is therefore refused instead of storing a neighbouring
            // value.
            return d < 0 ? std::min(t, kBelowI64) : std::max(t, kAboveU64);
        }
        return t;
    }
    if (v->is_string()) {
        // Text lets a client whose numbers are doubles pass a 64-bit value exactly. Only decimal
        // digits with an optional sign count, so "1.5" is refused although the number 1.5 is cut
        // to 1.
        if (auto i = parse_int128_text(trim_white_space(v->as_string()))) return *i;
        return fail(ControlError{"bad_argument", std::string(key) + " must be an integer"});
    }
    return fail(missing_argument(key));
}

// Turns the "value" argument into a number that fits the format, or names the allowed range in the
// error. The narrowing casts below lose nothing only because the range has been checked just
// before them.
Result<CellNumber, ControlError> format_value_arg(const Json& args, DisplayFormat format, NumberClass number_class) {
    constexpr std::string_view key = "value";
    if (number_class == NumberClass::floating || number_class == NumberClass::coil) {
        auto d = number_arg(args, key);
        if (!d) return fail(d.error());
        // Past the largest 32-bit float (and half a step beyond, where rounding
        // would still reach it) a value would become an infinity.
        constexpr double kFloat32Overflow = 0x1.ffffffp127;
        // Only finite values are refused here; an infinity or NaN that number_arg lets through is
        // passed on as it is.
        if (number_class == NumberClass::floating && format_is_float32(format) && std::isfinite(*d) &&
            std::fabs(*d) >= kFloat32Overflow) {
            const std::string highest = float_text(std::numeric_limits<float>::max(), 9);
            return fail(range_error(key, "-" + highest, highest));
        }
        return CellNumber::from_float(*d);
    }
    auto v = register_value_arg(args, key);
    if (!v) return fail(v.error());
    // One register gives 16 bits, four give 64.
    const unsigned bits = 16 * register_count(format);
    if (number_class == NumberClass::signed_int) {
        // For 16 bits this is 2^15 - 1 = 32767, with -32768 as the lowest. The 128-bit type keeps
        // the sum from overflowing when bits is 64.
        const __int128 highest = (static_cast<__int128>(1) << (bits - 1)) - 1;
        const __int128 lowest = -highest - 1;
        if (*v < lowest || *v > highest) return fail(range_error(key, int128_text(lowest), int128_text(highest)));
        return CellNumber::from_int(static_cast<std::int64_t>(*v));
    }
    // With 64 bits the shift reaches 2^64, which no 64-bit type could hold; for 16 bits the limit
    // is 65535.
    const __int128 highest = (static_cast<__int128>(1) << bits) - 1;
    if (*v < 0 || *v > highest) return fail(range_error(key, "0", int128_text(highest)));
    return CellNumber::from_uint(static_cast<std::uint64_t>(*v));
}

Json cell_number_json(const CellNumber& number) {
    switch (number.kind()) {
        case CellNumber::Kind::Int: return json_safe_integer(number.as_int());
        case CellNumber::Kind::UInt: return json_safe_integer(number.as_uint());
        case CellNumber::Kind::Float: {
            const double d = number.as_float();
            // JSON has no way to write NaN or an infinity, so the client gets null.
            if (!std::isfinite(d)) return Json(nullptr);
            // A 32-bit float is widened exactly and written in the shortest
            // form that reads back to that double (0.1f: 0.10000000149011612).
            return Json(d);
        }
    }
    return Json(nullptr);
}

namespace {

// The `type` argument: "u16" when absent or not a text. `given` tells whether
// the client named one.
struct TypeArg {
    ValueType type;
    bool given = false;
};

// A "type" that is not a text counts as absent and leaves `given` false, which in doc_set lets the
// row's own format decide.
Result<TypeArg, ControlError> type_arg(const Json& args) {
    const Json* t = find_arg(args, "type");
    const bool given = t && t->is_string();
    const std::string name = given ? t->as_string() : "u16";
    auto type = value_type_named(name);
    if (!type) return fail(ControlError{"bad_argument", "unknown type " + name});
    return TypeArg{*type, given};
}

Result<Json, ControlError> doc_byte_order(ControlApi& api, const Json& args) {
    // Without "value" the command only reads; either way it returns the order now in force. A
    // change affects later typed reads and writes but does not rearrange registers already stored.
    if (find_arg(args, "value")) {
        auto v = ranged_int_arg(args, "value", 0, 3);
        if (!v) return fail(v.error());
        api.set_byte_order(static_cast<std::uint8_t>(*v));
    }
    return Json(api.byte_order());
}

Result<Json, ControlError> doc_get(ControlApi& api, const Json& args) {
    auto type = type_arg(args);
    if (!type) return fail(type.error());
    auto index_arg = ranged_int_arg(args, "index", 0, 1000000);
    if (!index_arg) return fail(index_arg.error());
    const auto index = static_cast<std::size_t>(*index_arg);
    const bool window = flag_arg(args, "window", false);
    const bool staging = flag_arg(args, "staging", false);

    // The staging registers are the default; a document's values take their place below. The table
    // pointer stays null for staging, so "window" has no effect there.
    std::span<const std::uint16_t> regs = std::as_const(api).staging();
    const ValueTable* table = nullptr;
    if (!staging) {
        auto found = api.find_control_doc(args);
        if (!found) return fail(found.error());
        table = &found->doc->window.table;
        regs = table->values;
    }
    // A window read decodes the row by the table's own settings. The type is still checked for a
    // known name but does not shape the result.
    if (table && window) {
        if (index >= table->rows) return fail(index_out_of_range());
        return cell_number_json(cell_number(*table, index));
    }
    if (type->type.number_class == NumberClass::coil) {
        if (index >= regs.size()) return fail(index_out_of_range());
        // Only the lowest bit counts: a register holding 3 reads as 1, one holding 2 as 0. The
        // reply is a number, not true or false.
        return Json(regs[index] & 1);
    }
    const DisplayFormat format = value_type_format(type->type, api.byte_order());
    const std::size_t count = register_count(format);
    // The first test keeps the unsigned subtraction from wrapping round. With 10 registers and a
    // value of 4, index 6 just fits, while index 8 leaves 2 and is refused.
    if (index >= regs.size() || regs.size() - index < count) return fail(index_out_of_range());
    return cell_number_json(decode_registers(format, regs.subspan(index, count)));
}

// Stores a value into the registers from the index on; nothing changes when
// the value or its room is refused.
Result<void, ControlError> store_value(std::span<std::uint16_t> regs, std::size_t index, const Json& args,
                                       DisplayFormat format, NumberClass number_class) {
    // A coil takes up a whole register: any number other than 0, such as 0.5 or -1, overwrites it
    // with 1.
    if (number_class == NumberClass::coil) {
        auto v = number_arg(args, "value");
        if (!v) return fail(v.error());
        if (index >= regs.size()) return fail(index_out_of_range());
        regs[index] = *v != 0 ? 1 : 0;
        return {};
    }
    auto number = format_value_arg(args, format, number_class);
    if (!number) return fail(number.error());
    // Encoded into a separate vector first, because its length decides whether the value fits; the
    // registers are touched only by the copy at the end.
    const std::vector<std::uint16_t> encoded = encode_value(format, *number);
    if (index >= regs.size() || regs.size() - index < encoded.size()) return fail(index_out_of_range());
    std::copy(encoded.begin(), encoded.end(), regs.begin() + static_cast<std::ptrdiff_t>(index));
    return {};
}

Result<Json, ControlError> doc_set(ControlApi& api, const Json& args) {
    auto type = type_arg(args);
    if (!type) return fail(type.error());
    auto index_arg = ranged_int_arg(args, "index", 0, 1000000);
    if (!index_arg) return fail(index_arg.error());
    const auto index = static_cast<std::size_t>(*index_arg);
    const bool staging = flag_arg(args, "staging", false);
    // A null document marks the staging registers as the target for the rest of the function.
    ControlApi::FoundDoc target{0, nullptr};
    bool window = false;
    if (!staging) {
        // Writing goes by the row's format unless told otherwise, whereas doc_get takes "window"
        // as false by default.
        window = flag_arg(args, "window", true);
        auto found = api.find_control_doc(args);
        if (!found) return fail(found.error());
        target = *found;
    }
    const std::span<std::uint16_t> regs = target.doc ? std::span(target.doc->window.table.values) : api.staging();

    // These two hold for staging, for a named type and for "window" false; the block below
    // replaces them when the row decides.
    DisplayFormat format = value_type_format(type->type, api.byte_order());
    NumberClass number_class = type->type.number_class;
    // A type the client names wins over the row's format, so that a write of
    // one type never reaches into the registers of a wider value shown there.
    if (window && !type->given && number_class != NumberClass::coil) {
        const ValueTable& table = target.doc->window.table;
        if (is_bit_function(table.function)) {
            // A coil or discrete input holds 0 or 1, as the grid shows it.
            number_class = NumberClass::coil;
        } else if (index < table.formats.size()) {
            // A row shown as a 32-bit float thus takes a float and fills two registers. On a
            // continuation row, format_number_class gives the signed class.
            format = table.formats[index];
            number_class = format_number_class(format);
        } else {
            // A row without a format is written with the format number s16 has in kValueTypes.
            // store_value still checks the index against the registers.
            format = 0;
            number_class = NumberClass::signed_int;
        }
    }
    auto stored = store_value(regs, index, args, format, number_class);
    if (!stored) return fail(stored.error());
    // After a change the engine is given the document's whole register array, not just the changed
    // part. Without a poll id only the document's own copy changes, and staging registers have no
    // document and wait for a write command.
    if (target.doc && target.doc->poll_id)
        set_write_data(api.engine(), *target.doc->poll_id, target.doc->window.table.values);
    return Json(nullptr);
}

// Unlike doc.set with "staging", the type is required here, so a forgotten one is an error rather
// than u16.
Result<Json, ControlError> doc_stage(ControlApi& api, const Json& args) {
    auto name = text_arg(args, "type");
    if (!name) return fail(name.error());
    auto type = value_type_named(*name);
    if (!type) return fail(ControlError{"bad_argument", "unknown type " + *name});
    // Bounds only the first register; store_value checks that the rest of a wider value has room
    // behind it.
    auto index = ranged_int_arg(args, "index", 0, 255);
    if (!index) return fail(index.error());
    auto stored = store_value(api.staging(), static_cast<std::size_t>(*index), args,
                              value_type_format(*type, api.byte_order()), type->number_class);
    if (!stored) return fail(stored.error());
    return Json(nullptr);
}

// ---- one-shot writes from the staging registers ----

struct WriteTarget {
    std::uint8_t slave;
    std::uint16_t address;
};

// Shared by the four write commands. The ranges match the 8-bit and 16-bit fields exactly, so the
// casts keep the value.
Result<WriteTarget, ControlError> write_target(const Json& args) {
    auto slave = ranged_int_arg(args, "slave", 0, 255);
    if (!slave) return fail(slave.error());
    auto address = ranged_int_arg(args, "address", 0, 65535);
    if (!address) return fail(address.error());
    return WriteTarget{static_cast<std::uint8_t>(*slave), static_cast<std::uint16_t>(*address)};
}

// The true in the reply means that the request was accepted for sending. How the device answered
// is asked for with doc.write_result.
Result<Json, ControlError> submit_write(ControlApi& api, std::uint8_t slave, ModbusRequest request) {
    auto sent = api.control_one_shot(slave, std::move(request));
    if (!sent) return fail(sent.error());
    return Json(true);
}

// The first `quantity` staging registers; past the last of them, zeros (a
// coil write may reach beyond, and those coils go out off).
std::vector<std::uint16_t> staged(const ControlApi& api, std::size_t quantity) {
    // The count is cut to the size first, because asking a span for more elements than it has is
    // undefined.
    const auto registers = api.staging().first(std::min(quantity, api.staging().size()));
    std::vector<std::uint16_t> values(registers.begin(), registers.end());
    values.resize(quantity, 0);
    return values;
}

Result<Json, ControlError> doc_write_coil(ControlApi& api, const Json& args) {
    auto t = write_target(args);
    if (!t) return fail(t.error());
    // Only the lowest bit of the first staging register decides, the same rule by which doc_get
    // reads a coil.
    return submit_write(api, t->slave, ModbusRequest::WriteSingleCoil{t->address, (api.staging()[0] & 1) != 0});
}

Result<Json, ControlError> doc_write_register(ControlApi& api, const Json& args) {
    auto t = write_target(args);
    if (!t) return fail(t.error());
    return submit_write(api, t->slave, ModbusRequest::WriteSingleRegister{t->address, api.staging()[0]});
}

// The quantity of a multiple write: 1 up to what one request carries,
// whatever the address.
Result<std::size_t, ControlError> write_quantity(const Json& args, std::int64_t protocol_max) {
    auto q = ranged_int_arg(args, "quantity", 1, protocol_max);
    if (!q) return fail(q.error());
    return static_cast<std::size_t>(*q);
}

Result<Json, ControlError> doc_write_coils(ControlApi& api, const Json& args) {
    auto t = write_target(args);
    if (!t) return fail(t.error());
    // The most coils one Modbus request may write: 1968 / 8 = 246 data bytes. Each coil takes one
    // staging register, not one bit of it.
    auto quantity = write_quantity(args, 1968);
    if (!quantity) return fail(quantity.error());
    return submit_write(api, t->slave, ModbusRequest::WriteMultipleCoils{t->address, staged(api, *quantity)});
}

Result<Json, ControlError> doc_write_registers(ControlApi& api, const Json& args) {
    auto t = write_target(args);
    if (!t) return fail(t.error());
    // The Modbus limit for registers, which comes to the same 123 * 2 = 246 data bytes.
    auto quantity = write_quantity(args, 123);
    if (!quantity) return fail(quantity.error());
    return submit_write(api, t->slave, ModbusRequest::WriteMultipleRegisters{t->address, staged(api, *quantity)});
}

Result<Json, ControlError> doc_write_result(ControlApi& api, const Json& args) {
    auto wait = optional_int_arg(args, "wait_ms");
    if (!wait) return fail(wait.error());
    // Without "wait_ms" the state is reported at once. The wait comes before the pump so that a
    // reply arriving during it is applied before the status is read.
    if (*wait) api.wait_one_shot_reply(**wait);
    api.pump_engine_results();
    return status_report(api.one_shot_status(), api.one_shot_exception());
}

// The names here are what a client sends as "cmd"; a handler without a row cannot be called.
constexpr ControlCommand kValueCommands[] = {
    {"doc.byte_order", doc_byte_order},
    {"doc.get", doc_get},
    {"doc.set", doc_set},
    {"doc.stage", doc_stage},
    {"doc.write_coil", doc_write_coil},
    {"doc.write_register", doc_write_register},
    {"doc.write_coils", doc_write_coils},
    {"doc.write_registers", doc_write_registers},
    {"doc.write_result", doc_write_result},
};

}  // namespace

ControlCommandTable value_commands() { return kValueCommands; }

}  // namespace kestrix

// The settings records as JSON: one table of fields per record drives both
// directions, so key names and key order are written down once.
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <type_traits>
#include <unordered_set>

#include "core/settings/settings.h"

namespace kestrix {
namespace {

// One row of a record's table. The two function pointers hide the member's type, so members of
// different types fit in one array that read_record and record_to_json can loop over.
template <class R>
struct Field {
    const char* key;
    // Stores into the record only when the value was read without error.
    Result<void, SettingsError> (*read)(const Json&, R&);
    Json (*write)(const R&);
};

// The general template stays undefined, so reading or writing a type that has no table does not
// compile.
template <class R>
struct Record;  // name and fields of each record, defined below

// A new record type has to be added here as well as given a table: read_value refuses an unlisted
// type at compile time, and write_value would hand it to the plain Json constructor.
template <class T>
constexpr bool is_record_v = std::is_same_v<T, Settings> || std::is_same_v<T, ConnSettings> ||
                             std::is_same_v<T, ServerSettings> || std::is_same_v<T, ChartSettingsSer> ||
                             std::is_same_v<T, DefaultWindow> || std::is_same_v<T, PageSetup>;

const char* kind_name(const Json& v) {
    switch (v.kind()) {
    case Json::Kind::null: return "null";
    case Json::Kind::boolean: return "boolean";
    case Json::Kind::signed_int: return "negative integer";
    case Json::Kind::unsigned_int: return "integer";
    case Json::Kind::floating: return "floating point";
    case Json::Kind::string: return "string";
    case Json::Kind::array: return "sequence";
    case Json::Kind::object: return "map";
    }
    return "value";
}

// A string where a 16-bit number belongs gives "invalid type: string, expected u16".
SettingsError type_error(const Json& v, const std::string& expected) {
    return SettingsError{"invalid type: " + std::string(kind_name(v)) + ", expected " + expected};
}

// Declared ahead because the calls are mutual: read_value calls read_record for a nested record,
// and read_record gets back to read_value through the field table.
template <class R>
Result<R, SettingsError> read_record(const Json& v);
template <class R>
Json record_to_json(const R& r);

// Floats read as the nearest 32-bit value; magnitudes beyond its range stay finite.
float to_float32(double d) {
    // The range is tested before the cast, since converting a double outside float's range is
    // undefined. 1e39 therefore becomes the largest float, about 3.4e38.
    constexpr double max = std::numeric_limits<float>::max();
    if (d > max) return std::numeric_limits<float>::max();
    if (d < -max) return -std::numeric_limits<float>::max();
    return static_cast<float>(d);
}

// Non-finite values cannot be written as JSON numbers; write the nearest
// finite value so the file always reads back.
template <class F>
F finite(F f) {
    // NaN has no nearest finite value, so it is written as 0.
    if (std::isnan(f)) return F(0);
    if (std::isinf(f)) return f > 0 ? std::numeric_limits<F>::max() : -std::numeric_limits<F>::max();
    return f;
}

// Picks the conversion from the member's type at compile time. The bool branch must stay ahead of
// the integral one: bool counts as an unsigned integral type and would otherwise pass the
// assertion there and be read as a number.
template <class T>
Result<T, SettingsError> read_value(const Json& v) {
    if constexpr (std::is_same_v<T, bool>) {
        if (!v.is_bool()) return fail(type_error(v, "a boolean"));
        return v.as_bool();
    } else if constexpr (std::is_enum_v<T>) {
        // An enumeration is held as its code, which may lie outside the named values.
        auto code = read_value<std::underlying_type_t<T>>(v);
        if (!code) return fail(std::move(code.error()));
        return static_cast<T>(*code);
    } else if constexpr (std::is_integral_v<T>) {
        static_assert(std::is_unsigned_v<T>);
        // Only a number without sign, fraction or exponent; nothing is clamped.
        const auto u = v.to_u64();
        if (!u) return fail(type_error(v, "u" + std::to_string(sizeof(T) * 8)));
        // For an 8-bit member, 300 is above 255 and gives "invalid value: integer `300`, expected
        // u8". The test must come before the cast, which would quietly wrap 300 to 44.
        if (*u > std::numeric_limits<T>::max())
            return fail(SettingsError{"invalid value: integer `" + std::to_string(*u) + "`, expected u" +
                                      std::to_string(sizeof(T) * 8)});
        return static_cast<T>(*u);
    } else if constexpr (std::is_same_v<T, double>) {
        const auto d = v.to_double();
        if (!d) return fail(type_error(v, "f64"));
        return *d;
    } else if constexpr (std::is_same_v<T, float>) {
        const auto d = v.to_double();
        if (!d) return fail(type_error(v, "f32"));
        return to_float32(*d);
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!v.is_string()) return fail(type_error(v, "a string"));
        return v.as_string();
    } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
        if (!v.is_array()) return fail(type_error(v, "a sequence"));
        std::vector<std::string> out;
        out.reserve(v.as_array().size());
        for (const auto& e : v.as_array()) {
            // One entry that is not a string fails the whole list; entries are never dropped one
            // by one.
            if (!e.is_string()) return fail(type_error(e, "a string"));
            out.push_back(e.as_string());
        }
        return out;
    } else if constexpr (std::is_same_v<T, std::array<float, 4>>) {
        if (!v.is_array()) return fail(type_error(v, "an array of length 4"));
        const auto& a = v.as_array();
        // The length must match exactly, unlike the array form of a record, which may be shorter
        // than its table.
        if (a.size() != 4)
            return fail(SettingsError{"invalid length " + std::to_string(a.size()) + ", expected an array of length 4"});
        std::array<float, 4> out{};
        for (std::size_t k = 0; k < 4; ++k) {
            // Going through the float branch gives each element the same range limit as a single
            // float member.
            auto f = read_value<float>(a[k]);
            if (!f) return fail(f.error());
            out[k] = *f;
        }
        return out;
    } else {
        static_assert(is_record_v<T>);
        return read_record<T>(v);
    }
}

// The counterpart of read_value, and it has to write each type in a form that read_value accepts.
// Writing has no error path, which is why floating-point values pass through finite first.
template <class T>
Json write_value(const T& x) {
    if constexpr (std::is_same_v<T, double> || std::is_same_v<T, float>) {
        return Json(finite(x));
    } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
        JsonArray a;
        a.reserve(x.size());
        for (const auto& s : x) a.emplace_back(s);
        return Json(std::move(a));
    } else if constexpr (std::is_same_v<T, std::array<float, 4>>) {
        JsonArray a;
        for (float f : x) a.emplace_back(finite(f));
        return Json(std::move(a));
    } else if constexpr (is_record_v<T>) {
        return record_to_json(x);
    } else if constexpr (std::is_enum_v<T>) {
        return Json(code_of(x));
    } else {
        return Json(x);
    }
}

// The member pointer is a template argument, so each member gets its own plain function whose
// address fits Field::read. The assignment comes after the error check, so a failed read leaves
// the member as it was.
template <class R, class T, T R::*M>
Result<void, SettingsError> read_field(const Json& v, R& r) {
    auto x = read_value<T>(v);
    if (!x) return fail(std::move(x.error()));
    r.*M = std::move(*x);
    return {};
}

template <class R, class T, T R::*M>
Json write_field(const R& r) {
    return write_value<T>(r.*M);
}

// The member's own name becomes the JSON key. Renaming a member thus changes the file format: the
// old key would be skipped as unknown and the member would keep its default.
#define KESTRIX_FIELD(R, name) \
    Field<R> { #name, &read_field<R, decltype(R::name), &R::name>, &write_field<R, decltype(R::name), &R::name> }

template <>
struct Record<ConnSettings> {
    static constexpr const char* name = "struct ConnSettings";
    using R = ConnSettings;
    // The order here is both the order of the written keys and the meaning of positions in the
    // array form, where the third item is baud. Inserting a field anywhere but at the end shifts
    // the later positions.
    static constexpr Field<R> fields[] = {
        KESTRIX_FIELD(R, conn_type),          KESTRIX_FIELD(R, serial_port),
        KESTRIX_FIELD(R, baud),               KESTRIX_FIELD(R, data_bits),
        KESTRIX_FIELD(R, parity),             KESTRIX_FIELD(R, stop_bits),
        KESTRIX_FIELD(R, custom_baud),        KESTRIX_FIELD(R, custom_baud_value),
        KESTRIX_FIELD(R, dsr),                KESTRIX_FIELD(R, cts),
        KESTRIX_FIELD(R, dtr),                KESTRIX_FIELD(R, rts_toggle),
        KESTRIX_FIELD(R, rts_delay_ms),       KESTRIX_FIELD(R, remove_echo),
        KESTRIX_FIELD(R, mode),               KESTRIX_FIELD(R, response_timeout_ms),
        KESTRIX_FIELD(R, delay_between_polls_ms), KESTRIX_FIELD(R, host),
        KESTRIX_FIELD(R, port),               KESTRIX_FIELD(R, connect_timeout_ms),
        KESTRIX_FIELD(R, ipv6),               KESTRIX_FIELD(R, cert_file),
        KESTRIX_FIELD(R, key_file),           KESTRIX_FIELD(R, ca_file),
        KESTRIX_FIELD(R, tls_no_verify),      KESTRIX_FIELD(R, extra_gap_ms),
    };
};

// The order differs from ConnSettings, so their array forms are not interchangeable: data_bits is
// the sixth item here and the fourth there.
template <>
struct Record<ServerSettings> {
    static constexpr const char* name = "struct ServerSettings";
    using R = ServerSettings;
    static constexpr Field<R> fields[] = {
        KESTRIX_FIELD(R, conn_type),      KESTRIX_FIELD(R, serial_port),
        KESTRIX_FIELD(R, baud),           KESTRIX_FIELD(R, custom_baud),
        KESTRIX_FIELD(R, custom_baud_value), KESTRIX_FIELD(R, data_bits),
        KESTRIX_FIELD(R, parity),         KESTRIX_FIELD(R, stop_bits),
        KESTRIX_FIELD(R, mode),           KESTRIX_FIELD(R, dsr),
        KESTRIX_FIELD(R, cts),            KESTRIX_FIELD(R, rts_toggle),
        KESTRIX_FIELD(R, rts_delay_ms),   KESTRIX_FIELD(R, ip),
        KESTRIX_FIELD(R, any_address),    KESTRIX_FIELD(R, ignore_unit_id),
        KESTRIX_FIELD(R, port),           KESTRIX_FIELD(R, ipv6),
        KESTRIX_FIELD(R, extra_gap_ms),   KESTRIX_FIELD(R, max_clients),
        KESTRIX_FIELD(R, idle_timeout_s),
    };
};

template <>
struct Record<ChartSettingsSer> {
    static constexpr const char* name = "struct ChartSettingsSer";
    using R = ChartSettingsSer;
    // action, legend_position and time_unit are plain 32-bit numbers, so codes without a name are
    // read and written back unchanged.
    static constexpr Field<R> fields[] = {
        KESTRIX_FIELD(R, x_axis_max),  KESTRIX_FIELD(R, y_left_min),      KESTRIX_FIELD(R, y_left_max),
        KESTRIX_FIELD(R, y_right_min), KESTRIX_FIELD(R, y_right_max),     KESTRIX_FIELD(R, action),
        KESTRIX_FIELD(R, legend_position), KESTRIX_FIELD(R, time_unit),   KESTRIX_FIELD(R, white_background),
    };
};

template <>
struct Record<DefaultWindow> {
    static constexpr const char* name = "struct DefaultWindow";
    using R = DefaultWindow;
    // Only the width of each member's type limits its value here: function accepts 0 to 255,
    // whether or not it is a usable function code.
    static constexpr Field<R> fields[] = {
        KESTRIX_FIELD(R, slave_id),   KESTRIX_FIELD(R, function),      KESTRIX_FIELD(R, address),
        KESTRIX_FIELD(R, quantity),   KESTRIX_FIELD(R, scan_rate),     KESTRIX_FIELD(R, enabled),
        KESTRIX_FIELD(R, stop_on_error), KESTRIX_FIELD(R, one_based),  KESTRIX_FIELD(R, hide_names),
        KESTRIX_FIELD(R, rows_mode),  KESTRIX_FIELD(R, hex_mode),      KESTRIX_FIELD(R, enron),
        KESTRIX_FIELD(R, response_delay),
    };
};

template <>
struct Record<PageSetup> {
    static constexpr const char* name = "struct PageSetup";
    using R = PageSetup;
    // margins_mm is the one member in the tables here that takes the four-element array branch of
    // read_value.
    static constexpr Field<R> fields[] = {
        KESTRIX_FIELD(R, paper),      KESTRIX_FIELD(R, landscape),  KESTRIX_FIELD(R, margins_mm),
        KESTRIX_FIELD(R, font_pt),    KESTRIX_FIELD(R, grid_lines), KESTRIX_FIELD(R, show_title),
        KESTRIX_FIELD(R, header),     KESTRIX_FIELD(R, footer),     KESTRIX_FIELD(R, page_numbers),
    };
};

template <>
struct Record<Settings> {
    // Used only in error messages.
    static constexpr const char* name = "struct Settings";
    using R = Settings;
    // The nested records come back to read_record through read_value, so each may be written as an
    // object or as an array, independently of the outer form.
    static constexpr Field<R> fields[] = {
        KESTRIX_FIELD(R, conn),             KESTRIX_FIELD(R, server),
        KESTRIX_FIELD(R, auto_connect),     KESTRIX_FIELD(R, host_history),
        KESTRIX_FIELD(R, recent_files),     KESTRIX_FIELD(R, always_on_top),
        KESTRIX_FIELD(R, show_hints),       KESTRIX_FIELD(R, hints_seen),
        KESTRIX_FIELD(R, hints_suppressed), KESTRIX_FIELD(R, chart),
        KESTRIX_FIELD(R, default_window),   KESTRIX_FIELD(R, control_port),
        KESTRIX_FIELD(R, csv_decimal_comma), KESTRIX_FIELD(R, theme),
        KESTRIX_FIELD(R, page_setup),
    };
};

#undef KESTRIX_FIELD

// Each level of nesting puts its key in front as the error travels outwards, giving for example
// "default_window: slave_id: invalid value: integer `300`, expected u8".
SettingsError in_field(const char* key, SettingsError e) {
    e.message = std::string(key) + ": " + e.message;
    return e;
}

// Fills a record that starts from its member defaults, so keys or trailing items that are absent
// keep them. The first error abandons the whole record, including fields already read.
template <class R>
Result<R, SettingsError> read_record(const Json& v) {
    const auto& fields = Record<R>::fields;
    R r{};
    if (v.is_object()) {
        const auto& members = v.as_object();
        // Holds views of the keys inside v, not copies, so it must not outlive the members being
        // looped over.
        std::unordered_set<std::string_view> seen;
        seen.reserve(members.size());
        for (const auto& m : members) {
            // Checked before the field lookup, so a repeated key is refused even when it belongs
            // to no field.
            if (!seen.insert(m.key).second) return fail(SettingsError{"duplicate field `" + m.key + "`"});
            for (const auto& f : fields) {
                if (m.key == f.key) {
                    auto ok = f.read(m.value, r);
                    if (!ok) return fail(in_field(f.key, std::move(ok.error())));
                    break;
                }
            }
            // Members of no field are skipped; the reader has already checked them.
        }
        return r;
    }
    if (v.is_array()) {
        const auto& items = v.as_array();
        constexpr std::size_t n = std::size(fields);
        // Too many items are refused, too few are fine: [5, 4] read as a DefaultWindow sets
        // slave_id to 5 and function to 4 and leaves the rest at their defaults.
        if (items.size() > n)
            return fail(SettingsError{"invalid length " + std::to_string(items.size()) + ", expected " +
                                      Record<R>::name + " with " + std::to_string(n) + " elements"});
        for (std::size_t k = 0; k < items.size(); ++k) {
            auto ok = fields[k].read(items[k], r);
            if (!ok) return fail(in_field(fields[k].key, std::move(ok.error())));
        }
        return r;
    }
    // Null ends up here too; it is an error and does not stand for a record of defaults.
    return fail(type_error(v, Record<R>::name));
}

// Writes every field, also those equal to their default, so a later change of a default in the
// code does not alter the settings in a file already saved.
template <class R>
Json record_to_json(const R& r) {
    JsonObject o;
    o.reserve(std::size(Record<R>::fields));
    for (const auto& f : Record<R>::fields) o.push_back(JsonMember{f.key, f.write(r)});
    return Json(std::move(o));
}

}  // namespace

// The same starting value as in read_record, so an empty object or array reads as exactly these
// settings.
Settings default_settings() { return Settings{}; }

// These functions give the templates above, which are local to this source file, a name that other
// sources can call for each record.
Result<Settings, SettingsError> settings_from_json(const Json& v) { return read_record<Settings>(v); }
Result<ConnSettings, SettingsError> conn_settings_from_json(const Json& v) { return read_record<ConnSettings>(v); }
Result<ServerSettings, SettingsError> server_settings_from_json(const Json& v) {
    return read_record<ServerSettings>(v);
}
Result<ChartSettingsSer, SettingsError> chart_settings_from_json(const Json& v) {
    return read_record<ChartSettingsSer>(v);
}
Result<DefaultWindow, SettingsError> default_window_from_json(const Json& v) {
    return read_record<DefaultWindow>(v);
}
Result<PageSetup, SettingsError> page_setup_from_json(const Json& v) { return read_record<PageSetup>(v); }

Json settings_to_json(const Settings& s) { return record_to_json(s); }
Json conn_settings_to_json(const ConnSettings& s) { return record_to_json(s); }
Json server_settings_to_json(const ServerSettings& s) { return record_to_json(s); }
Json chart_settings_to_json(const ChartSettingsSer& s) { return record_to_json(s); }
Json default_window_to_json(const DefaultWindow& s) { return record_to_json(s); }
Json page_setup_to_json(const PageSetup& s) { return record_to_json(s); }

Result<Settings, SettingsError> settings_from_text(std::string_view text) {
    // Tested on the raw bytes before parsing, so such a file is reported as an encoding error and
    // not as a syntax error.
    if (!is_valid_utf8(text)) return fail(SettingsError{"the file is not valid UTF-8"});
    auto parsed = parse_json(text);
    if (!parsed) return fail(SettingsError{parsed.error().description()});
    // Parsing alone is not enough: valid JSON of the wrong shape, such as a bare number, fails in
    // this step.
    return settings_from_json(*parsed);
}

std::string settings_to_text(const Settings& s) { return to_json_pretty(settings_to_json(s)); }

}  // namespace kestrix

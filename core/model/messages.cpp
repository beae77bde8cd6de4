/*
 * Keeps the program's message and help texts in fixed tables and finds them by exact string key. A
 * message id goes through message_text to its template, and fill_placeholders then puts the
 * argument texts into the numbered places. An unknown message id comes back as its own text, while
 * an unknown help topic gives nothing, so callers handle the two cases differently.
 */
#include "core/model/messages.h"

#include <charconv>

#include "core/base/file_io.h"
#include "core/model/format.h"

namespace kestrix {

namespace {

// Lookup runs from the top and stops at the first equal id, so a repeated id would hide the later
// entry. Ids match as whole strings: V-16 and V-16B are separate messages, and the order of
// entries carries no meaning. Placeholders count from 0, and renumbering them changes which
// argument each one takes. The vector is built during static initialization, so initializers in
// other source files must not rely on it being ready.
const std::vector<MessageEntry> kCatalogue{
    {"V-1", "Enter an integer between {0} and {1}."},
    {"V-2", "Enter a number between {0} and {1}."},
    {"V-3", "Enter a hex number."},
    {"V-4", "Enter a number. Error at: {0}"},
    {"V-5", "Valid values are 0x0000 or 0xFF00 for sub-function 01."},
    {"V-6", "Invalid value for sub-function 03."},
    {"V-7", "Press '0', '1' or space to toggle the value."},
    {"V-8", "Scaling is only allowed for 16-bit and 32-bit integers."},
    {"V-9", "Value names are only allowed for 16-bit integers."},
    {"V-10", "Conditional colors cannot be changed when different data types are selected."},
    {"V-11", "Charting is not possible with hex or binary format."},
    {"V-12", "Address {0} is already linked to series {1}."},
    {"V-13", "There was no series linked to this cell."},
    {"V-14", "No value cell(s) selected."},
    {"V-15", "No cell with binary format selected."},
    {"V-16", "Disable Read/Write for the window before using Read/Write once."},
    {"V-17", "Only read functions are supported."},
    {"V-16B", "Check \"Disable Read/Write\" before Read/Write once."},
    {"V-18", "No connection."},
    {"V-21", "Settings cannot be changed while logging to Excel."},
    {"V-22", "On serial-line connections the slave ID must be 1…247 (0 is broadcast, 248…255 are reserved)."},
    {"V-23", "Slave windows with an ID outside 1…247 are never answered on a serial-line connection: {0}"},
    {"V-1E", "Enter an integer between {0} and {1} (end ≥ start)."},
    {"C-1", "Port {0} is not available."},
    {"C-8", "Server certificate is not verified"},
    {"C-9", "Connection closed by server."},
    {"F-1", "Save changes to {0}?"},
    {"F-2", "Failed to open document. {0}"},
    {"F-3", "Failed to save document. {0}"},
    {"F-4", "{0} was not found."},
    {"F-5", "This file needs a newer version of the program."},
    {"F-6W", "Failed to save workspace. {0}"},
    {"F-7", "File open error."},
    {"F-22", "Excel log done."},
    {"F-9", "You are about to overwrite the old version; older program versions will not be able to open the new file. Continue?"},
    {"F-10", "No more resources. Close a window to release one."},
    {"F-10S", "No more data resources. Close a window to release a resource."},
    {"F-11", "Nothing to export."},
    {"F-12", "Only function codes 01, 02, 03 and 04 can be exported to a Slave file."},
    {"F-13", "Old-format value-list file opened; save it in the new format."},
    {"F-14", "Scan results will be lost. Exit?"},
    {"F-17", "Number of points exceeds 1,000,000; the chart was stopped."},
    {"F-18A", "No values are linked to any series — select a cell and use Display ▸ Link to Chart."},
    {"F-18B", "No series is visible."},
    {"F-19", "No log entries selected."},
    {"F-20", "No string selected."},
    {"T-1", "Max length 900"},
    {"T-2", "Error in string (position {0})"},
    {"T-3", "This file is not a test center file"},
};

// Both views point at string literals, which live as long as the program, so they can be handed
// out without a copy.
struct HelpEntry {
    std::string_view topic;
    std::string_view text;
};

// Adjacent literals join into one string, so a line break appears only where \n is written. The
// limits quoted here are plain prose, not computed from any constant, and have to be edited by
// hand when the rules they describe change.
constexpr HelpEntry kHelp[] = {
    {"definition",
     "Read/Write definition\n"
     "Slave ID: 1…247 on serial-line connections (0 = broadcast, write functions only); 0…255 on TCP/UDP.\n"
     "Address: notation such as 40007 or 4x0007 means function 03, address 6. The Address box holds protocol addresses; tick PLC addresses (Base 1) to type 1-based numbers.\n"
     "Quantity: how many registers or coils (limits: 2000 coils, 125 registers, 123 for writes).\n"
     "Scan rate: time between requests of this window; a value below the transaction time has no effect.\n"
     "Read/Write Disabled: the window stops polling, but Read/Write once (F6) still works."},
    {"connection",
     "Connection\n"
     "Serial: RTU needs 8 data bits (7 data bits are for ASCII). Without parity the Modbus specification asks for 2 stop bits.\n"
     "Response timeout: how long the line may stay silent before a request fails. Delay between polls: pause after every request (at least 250 ms after a write or read error).\n"
     "TCP security: certificate and key files (PEM); add a CA file to verify the server. 'Do not verify' is insecure."},
    {"testcenter",
     "Test Center\n"
     "Enter hex bytes separated by a comma, a period or a space; // starts a comment. 'Add check' appends a CRC (or an LRC for ASCII frames). The bytes are sent exactly as typed, so on TCP type the 6-byte MBAP header too."},
    {"function",
     "Function dialogs send a single request. The RTU and ASCII boxes show the exact frame; the CRC is not used on TCP/UDP.\n"
     "Limits follow the Modbus protocol: FC 3/4 up to 125 registers, FC 16 up to 123, FC 23 read 125 / write 121, FC 15 up to 1968 coils."},
    {"scan",
     "Scans list every probe, successful or not. Address Scan reads one register or coil at each address; Slave Scan reads address 0 of each slave ID. Stop pauses; Continue resumes."},
    {"chart",
     "Chart\n"
     "Left-drag zooms to a rectangle, right-drag pans. 'At end' chooses between stopping, restarting, continuing and auto panning. Up to 12 series, each linked to one cell with Display ▸ Link to Chart."},
    {"colors",
     "Colors\n"
     "Rule 1 wins over rule 2. Operators compare the displayed (scaled) value; AND tests bits of a 16-bit value and takes its mask in hex."},
    {"scaling",
     "Scaling\n"
     "The displayed value is (Y2−Y1)/(X2−X1)·(x−X1)+Y1. Typing a value in a scaled cell enters a scaled value. Only 16- and 32-bit integers and float32 can be scaled."},
};

}  // namespace

// Hands out the table itself, not a copy; the reference stays good until static objects are
// destroyed at exit.
const std::vector<MessageEntry>& message_catalogue() { return kCatalogue; }

// Falling back to the id means a missing entry shows up as, say, "V-99" instead of an empty
// message. It also lets a caller of fill_placeholders pass a literal template, since text that is
// no id comes back unchanged.
std::string message_text(std::string_view id) {
    for (const MessageEntry& e : kCatalogue)
        if (e.id == id) return std::string(e.text);
    return std::string(id);
}

std::string export_failure_text(const std::filesystem::path& path, std::error_code error) {
    std::string text = message_text("F-7");
    // The reason is added only for errors classed as a refused write; for others the general
    // sentence stands alone.
    if (is_write_refusal(error)) text += " " + write_error_text(path, error);
    return text;
}

std::string MessageArg::int_text(std::int64_t v) { return int_to_decimal(v); }

std::string MessageArg::uint_text(std::uint64_t v) {
    // The largest 64-bit value has 20 digits, so 24 characters suffice and to_chars cannot run out
    // of room. It writes no terminating zero, so the string is built from the returned end
    // pointer.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string MessageArg::float_text(double v) { return plain_decimal(v); }

// Makes one pass from left to right and never rescans inserted text, so an argument that itself
// contains "{1}" appears literally. For V-1 with 1 and 247 the result is "Enter an integer between
// 1 and 247."
std::string fill_placeholders(std::string_view id, const std::vector<MessageArg>& values) {
    // An owned copy that must outlive the loop, because the digits view below points into it.
    const std::string text = message_text(id);
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '{') {
            std::size_t close = text.find('}', i + 1);
            // An opening brace without a closing one, or an empty "{}", is ordinary text.
            if (close != std::string::npos && close > i + 1) {
                std::string_view digits(text.data() + i + 1, close - i - 1);
                std::size_t index = 0;
                // Parsing into an unsigned type rejects a minus sign, and from_chars accepts
                // neither a plus sign nor leading spaces. An index too large for size_t sets an
                // error code, so it fails the check below as well.
                auto r = std::from_chars(digits.data(), digits.data() + digits.size(), index);
                // "{0}", "{1}", ...: decimal without sign or leading zeros.
                bool canonical = r.ec == std::errc{} && r.ptr == digits.data() + digits.size() &&
                                 (digits.size() == 1 || digits[0] != '0');
                // A placeholder without a matching argument stays visible: with one value, "{1}"
                // is printed as it is.
                if (canonical && index < values.size()) {
                    out += values[index].text();
                    i = close + 1;
                    continue;
                }
            }
        }
        // After a failed match only the brace is copied and the scan goes on with the next
        // character, so in "{x{0}" the inner "{0}" is still filled.
        out += text[i++];
    }
    return out;
}

// Topics match exactly, including case. The returned view refers to static text and needs no copy
// to outlast the call.
std::optional<std::string_view> help_text(std::string_view topic) {
    for (const HelpEntry& h : kHelp)
        if (h.topic == topic) return h.text;
    return std::nullopt;
}

}  // namespace kestrix

// The function dialog's handling of its one-shot reply and the decoded reply texts.
#include <array>

#include "app/master_func/function_dialog.h"
#include "core/base/number_text.h"
#include "core/base/utf8.h"
#include "core/comm/status.h"
#include "core/comm/traffic.h"

namespace kestrix {

namespace {

// Big-endian word at i, the Modbus byte order: 01 2C gives 300. There is no bounds check, so
// callers first make sure that p holds i + 2 bytes.
std::uint16_t word_at(std::span<const std::uint8_t> p, std::size_t i) {
    return static_cast<std::uint16_t>(p[i] << 8 | p[i + 1]);
}

// A register the reply did not deliver reads as 0, so a short list for FC 8 or 11 still gives a
// text.
std::uint16_t value_at(std::span<const std::uint16_t> v, std::size_t i) { return i < v.size() ? v[i] : 0; }

std::string dec(std::uint64_t v) { return std::to_string(v); }

// Bytes 32..126 as their characters, every other byte as ".".
std::string printable(std::span<const std::uint8_t> bytes) {
    std::string text;
    for (std::uint8_t b : bytes) text += b >= 32 && b <= 126 ? static_cast<char>(b) : '.';
    return text;
}

std::string_view device_object_name(std::uint8_t id) {
    static constexpr std::array<std::string_view, 7> kNames{
        "VendorName", "ProductCode", "MajorMinorRevision", "VendorUrl", "ProductName", "ModelName",
        "UserApplicationName"};
    return id < kNames.size() ? kNames[id] : "private";
}

// Walks the object list of an FC 43 reply. Bytes 3 to 6 are read unchecked, so the caller must
// pass at least 7 bytes; byte 6 is the object count, and the objects start at byte 7, each as ID,
// length and data.
std::string device_identification_text(std::span<const std::uint8_t> p) {
    std::string text = "Conformity: " + upper_hex(p[3], 2) + "  More follows: " + upper_hex(p[4], 2) +
                       "  Next object: " + dec(p[5]) + "\n";
    std::size_t j = 7;
    // Both limits are needed: the count comes from the device and may promise more objects than
    // the reply holds, and j + 2 keeps the ID and length bytes in range.
    for (unsigned k = 0; k < p[6] && j + 2 <= p.size(); ++k) {
        const std::uint8_t id = p[j];
        // The stated length is cut at the end of the reply. With 00 03 41 42 43 at j = 7, end is
        // 12, the line reads "0 (VendorName): ABC" and j moves on to 12.
        const std::size_t end = std::min(p.size(), j + 2 + p[j + 1]);
        text += dec(id) + " (" + std::string(device_object_name(id)) + "): ";
        // Each byte is the character of the same code (Latin-1).
        for (std::size_t i = j + 2; i < end; ++i) append_utf8(text, p[i]);
        text += '\n';
        j += 2 + p[j + 1];
    }
    return text;
}

}  // namespace

// The layout follows p[0]. FC 5, 6, 15, 16, 17, 22 and 43 are read from the raw bytes after a
// length check, while FC 8, 11 and 23 use the registers in v. A reply that is too short or of
// another code gives an empty text.
std::string function_reply_text(std::span<const std::uint8_t> p, std::span<const std::uint16_t> v,
                                DisplayFormat data_format) {
    if (p.empty()) return {};
    switch (p[0]) {
        case 5:
            if (p.size() < 5) return {};
            return "Address " + dec(word_at(p, 1)) + ": coil " + (p[3] == 0xFF && p[4] == 0x00 ? "On" : "Off");
        case 6:
            if (p.size() < 5) return {};
            return "Address " + dec(word_at(p, 1)) + ": value " + dec(word_at(p, 3)) + " (0x" +
                   upper_hex(word_at(p, 3), 4) + ")";
        case 8: return upper_hex(value_at(v, 0), 4);
        case 11: return "Status: " + upper_hex(value_at(v, 0), 4) + "  Event count: " + dec(value_at(v, 1));
        case 15:
        case 16:
            if (p.size() < 5) return {};
            return "Address " + dec(word_at(p, 1)) + ", quantity " + dec(word_at(p, 3)) + " written";
        case 17:
            if (p.size() < 2) return {};
            return hex_bytes_text(p.subspan(2)) + "\n" + printable(p.subspan(2));
        case 22:
            if (p.size() < 7) return {};
            return "Address " + dec(word_at(p, 1)) + ": AND mask 0x" + upper_hex(word_at(p, 3), 4) + " (" +
                   dec(word_at(p, 3)) + "), OR mask 0x" + upper_hex(word_at(p, 5), 4) + " (" + dec(word_at(p, 5)) +
                   ")";
        case 23: {
            // Each register on its own, as a one-register value of the format.
            std::string text;
            for (std::size_t i = 0; i < v.size(); ++i) {
                if (i) text += '\n';
                text += entry_value_text(data_format, v.subspan(i, 1));
            }
            return text;
        }
        case 43:
            if (p.size() < 7) return {};
            return device_identification_text(p);
        default: return {};
    }
}

void function_dialog_reply(FunctionDialog& d, const EngineEvent& event) {
    d.pending = false;
    d.result_text = status_text(event.status, event.exception);
    // Cleared on failure too, so that the text of an earlier reply does not stand beside the new
    // status.
    d.reply_text.clear();
    d.reply_pdu = event.response_pdu;
    if (event.status == PollStatus::ok) {
        // Tests the dialog's own code, not that of the response, so an FC 06 dialog answered as FC
        // 16 closes as well.
        if (d.close_on_ok && (d.function_code == 5 || d.function_code == 6)) d.close_requested = true;
        const std::vector<std::uint16_t> none;
        const auto& values = event.values ? *event.values : none;
        // Decoded by the function code of the response: an FC 06 dialog whose value spans
        // several registers was answered as FC 16.
        d.reply_text = function_reply_text(event.response_pdu, values, d.data_format);
    } else if (d.function_code == 8 && d.diagnostic_row == kForceListenOnlyRow && event.status == PollStatus::timeout) {
        d.result_text = "No response (expected for listen only)";
    }
}

}  // namespace kestrix

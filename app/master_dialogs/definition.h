// Read/Write Definition: the dialog's texts and flags copied from a poll window, the
// function table with its quantity limits, the address texts in decimal or hexadecimal,
// the hints, the request-frame preview and the checks of OK, Apply and Read/Write
// Once. Nothing here draws; the window is definition_window.h.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/master_app/dialog.h"
#include "core/base/result.h"
#include "core/comm/conn_settings.h"
#include "core/model/pollwin.h"

namespace kestrix {

// The state of the Read/Write Definition entry (kind 4).
struct DefinitionDialog final : DialogState {
    std::uint32_t window_id = 0;
    std::string slave_text;
    std::string address_text;  // with the base-1 offset, in hex digits while hex_mode
    std::string quantity_text;
    std::string scan_rate_text;
    std::uint8_t function = 3;
    std::int32_t rows_mode = 0;  // 0..3 rows per column, 4 fit to quantity
    bool hex_mode = false;
    bool one_based = false;
    bool enron = false;
    bool disabled = false;  // the inverse of the window's Enable
    bool stop_on_error = false;
    bool hide_names = false;
    bool address_in_cell = false;
};

// The dialog's state from a window.
DefinitionDialog new_definition_state(std::uint32_t window_id, const PollWindow& window);

// One function the dialog offers.
struct DefinitionFunction {
    std::uint8_t code;
    std::string_view name;          // "03 Read Holding Registers"
    std::uint32_t max_quantity;
    std::uint32_t max_quantity_enron;  // inside an Enron address range
};

// The eight functions in code order: 1, 2, 3, 4, 5, 6, 15, 16.
std::span<const DefinitionFunction> definition_functions();
// The name of a code; "?" for a code the dialog does not offer.
std::string_view definition_function_name(std::uint8_t function);
// The digit of the PLC address hint; 3 for a code the dialog does not offer.
char definition_plc_digit(std::uint8_t function);

// The zero-based addresses 4999..5999 and 6999..7999.
bool in_enron_range(std::uint32_t zero_based_address);
// The largest quantity: the function's limit (the Enron one while `enron` and the
// address lies in an Enron range), lowered to 65536 - address when that is smaller;
// 0 for a code the dialog does not offer.
std::uint32_t quantity_limit(std::uint8_t function, bool enron, std::uint32_t zero_based_address);

// Reads an address text: white space removed at both ends, then a signed 64-bit
// decimal number, or in hex mode, after every leading "0x", a signed 64-bit number in
// hexadecimal digits of either case. Nothing when it does not read.
std::optional<std::int64_t> parse_address_text(std::string_view text, bool hex_mode);

// The Dec/Hex switch: the address text is rewritten in the new base when it reads in
// the old one (upper-case hex digits without prefix, or decimal), else left as typed.
void set_address_mode(DefinitionDialog& dialog, bool hex_mode);

// "PLC address = 40001" and the like while the address reads and lies in the base
// range, "PLC address = ?" when it reads outside it, nothing when it does not read.
std::optional<std::string> plc_address_hint(const DefinitionDialog& dialog);

// "(0…255)" on the MBAP transports, else the serial-line rule.
std::string_view slave_id_hint(ConnType conn_type);

// The label of a rows choice: "10", "20", "50", "100" (hex: "16", "32", "64", "128")
// for 0..3, "Fit to quantity" for 4.
std::string_view rows_label(std::int32_t rows_mode, bool hex_mode);

inline constexpr std::string_view kPreviewWriteFunctions = "RTU / ASCII: Only read functions";

// The two monospace lines of the frame preview ("RTU:   " and "ASCII: " followed by
// the frame bytes in hex) for a read function whose slave, address and quantity texts
// read; nothing otherwise (a write function shows kPreviewWriteFunctions instead).
struct FramePreview {
    std::string rtu;
    std::string ascii;
};
std::optional<FramePreview> frame_preview(const DefinitionDialog& dialog);

// What OK, Apply and Read/Write Once hand to the window.
struct WindowDefinition {
    std::uint8_t slave_id = 1;
    std::uint8_t function = 3;
    std::uint16_t address = 0;  // zero-based
    std::uint16_t quantity = 1;  // 1 for functions 5 and 6
    bool enron = false;
    std::uint32_t scan_rate_ms = 1000;
    bool enabled = true;
    bool stop_on_error = false;
};

// The checks, in order (slave ID by the connection type's rule, address, quantity, scan
// rate); the first failure is the text of the "Definition" message box.
Result<WindowDefinition, std::string> validate_definition(const DefinitionDialog& dialog,
                                                          ConnType conn_type);

// The view flags that the buttons write into the window directly.
void apply_view_flags(const DefinitionDialog& dialog, PollWindow& window);

}  // namespace kestrix

// The function dialog: one Modbus request of a chosen function code (05, 06, 08, 11,
// 15, 16, 17, 22, 23 or 43/14), typed into text entries, checked and built into a
// request, previewed as RTU and ASCII frames, and the reply shown as texts. Also the
// write variant opened from a cell of a read window.
//
// Everything here is plain state and pure functions: no window, no engine. The
// window draws from a FunctionDialog every frame (function_dialog_ui.h); Send and the
// reply go through the application's one-shot owner (ToolHost).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/master_app/dialog.h"
#include "app/master_func/tool_host.h"
#include "core/base/result.h"
#include "core/comm/engine.h"
#include "core/comm/engine_event.h"
#include "core/model/table.h"  // DisplayFormat, Scale

namespace kestrix {

struct FunctionDialog;
std::string function_dialog_title(const FunctionDialog& dialog);

// The state of one open function dialog, the state of its dialog entry (kind 7). Entries
// are texts as the user typed them; they are read only when the dialog builds its request.
struct FunctionDialog final : DialogState {
    // Worked out anew every frame: it follows the function and the data format.
    std::string title() const override { return function_dialog_title(*this); }

    std::string slave_text = "1";
    std::string address_text = "0";     // the write address for FC 23
    std::string quantity_text = "1";    // "2" for FC 15, 16 and 23; the write quantity for FC 23
    std::string value_text = "0";       // FC 06, in data_format
    std::string and_mask_text = "FFFF"; // FC 22, hexadecimal
    std::string or_mask_text = "0000";  // FC 22, hexadecimal
    std::string diag_data_text = "0000";  // FC 08 request data, hexadecimal
    std::string object_id_text = "0";   // FC 43
    std::vector<std::string> value_texts;  // FC 16 and 23: one text per value of data_format
    std::vector<bool> coil_values;         // FC 15
    std::string read_address_text = "0";   // FC 23
    std::string read_quantity_text = "1";  // FC 23
    std::string result_text = "N/A";       // the result line
    std::string reply_text;                // the decoded reply; shown when not empty
    std::vector<std::uint8_t> reply_pdu;   // the response PDU of the last reply
    std::uint64_t diagnostic_row = 0;      // FC 08: row of diagnostic_sub_functions()
    bool serial_framing = false;  // is_serial_line of the connection (slave ID bounds)
    bool hex_address = false;     // address entries are hexadecimal
    bool coil_on = true;          // FC 05 value
    bool pending = false;         // a request of this dialog waits for its reply
    bool close_on_ok = true;      // "Close dialog on Response OK" (FC 05 and 06)
    bool close_requested = false; // the host closes the dialog after this frame
    bool enron_mode = false;      // FC 16: Enron/Daniel mode
    bool from_cell = false;       // opened from a grid cell
    bool value_focused = false;   // from a cell: the value field has had the keyboard
    bool value_typed = false;     // from a cell: value_text is what the user typed
    std::uint8_t function_code = 5;
    std::uint8_t device_id_code = 1;  // FC 43: 1 to 4
    DisplayFormat data_format = 0;    // FC 06, 16 and 23 values and the FC 23 read-back
    // The scale of the cell the dialog was opened from (off for a dialog of the menu): the
    // values of a scalable data_format are typed in the cell's units, as on the cell.
    Scale scale;
};

// The function codes the dialog offers, in menu order.
inline constexpr std::uint8_t kFunctionDialogCodes[] = {5, 6, 8, 11, 15, 16, 17, 22, 23, 43};

// A fresh dialog for the function code with the defaults above.
FunctionDialog new_function_dialog(std::uint8_t function_code, bool serial_framing);

// The window title: "16: Write Multiple Registers", or for a dialog opened from a cell
// "16 (0x10) Write Multiple Registers Signed" (see the source for the table).
std::string function_dialog_title(const FunctionDialog& dialog);

// ---- Parsing helpers. Every entry is read with the white space at both ends removed;
// decimal numbers within bounds are read with read_int_field (master_dialogs/fields.h).

// An address 0..65535 with an optional "+": decimal, or hexadecimal digits without prefix
// when `hex` is set; otherwise "Enter an integer between 0 and 65535.".
Result<std::uint16_t, std::string> parse_address_text(bool hex, std::string_view text);
// One to any number of hexadecimal digits with an optional "+" whose value fits 16 bits.
std::optional<std::uint16_t> parse_hex_word(std::string_view text);
// The first min(count, coils) coils as words 1 (on) or 0 (off).
std::vector<std::uint16_t> coils_to_words(const std::vector<bool>& coils, std::size_t count);

inline constexpr std::string_view kEnterHexNumber = "Enter a hex number.";

// ---- Requests.

// Checks the entries of the dialog's function code and builds the request, or gives the
// text of the first entry that fails. Slave ID 0 (broadcast) only for the writes; FC 06
// with a 2- or 4-register format goes out as FC 16; FC 16 in Enron/Daniel mode within
// the addresses 4999..5999 and 6999..8000 states the number of 32-bit values.
Result<OneShotRequest::Modbus, std::string> build_function_request(const FunctionDialog& dialog);

// Fits coil_values (FC 15) or value_texts (FC 16, 23) to the quantity entry, read
// leniently (not a number: 0): at most 1968 coils, at most 125 values; new entries are
// off or "0". Other function codes: nothing.
void sync_value_lists(FunctionDialog& dialog);

// The preview of the request's frame: "RTU:   " and "ASCII: " with the frame bytes as
// hexadecimal text and the note on MBAP, or the bare "RTU:" and "ASCII:" when the
// entries do not build.
std::vector<std::string> frame_preview_lines(const FunctionDialog& dialog);

// Send: without a connection a "Function" message box "No connection." (before any
// check); entries that do not build a "Function" message box with the first error;
// while another request owns the one-shot place, or the engine refuses it, the result
// line "Busy; try again." and nothing is sent or queued; otherwise the request is sent
// as this dialog's, which then waits (pending, result line "…").
void send_function_request(FunctionDialog& dialog, ToolHost& host, std::uint32_t dialog_id);

// ---- Entry edits the window makes.

// The Hex/Dec toggle: turns hex_address over and converts address_text when it reads as
// a number of the old base. read_address_text is never converted.
void toggle_hex_address(FunctionDialog& dialog);

// Sets the data format; when the registers per value change, every value text becomes "0".
void set_data_format(FunctionDialog& dialog, DisplayFormat format);

// FC 22: the mask text with one bit turned over, as four upper-case hex digits (an entry
// that does not read counts as 0).
std::string toggle_mask_bit(std::string_view mask_text, unsigned bit);
// "decimal 33023   hex 0x80FF"
std::string mask_value_label(std::uint16_t value);

// The label of a value row of FC 16 and 23: the register address of the value, at least
// three digits, and " =" ("007 =").
std::string value_row_label(std::uint64_t address);
// The start address of the value rows: the address entry, or 0 while it does not read.
std::uint32_t row_start_address(const FunctionDialog& dialog);

// ---- FC 08 and FC 43.

struct DiagnosticSubFunction {
    std::uint16_t code;
    std::string_view name;
};
// The sub-functions the dialog offers, in row order.
std::span<const DiagnosticSubFunction> diagnostic_sub_functions();
// "04 (0x04) Force Listen Only Mode"
std::string diagnostic_row_text(std::uint64_t row);
// Whether the request data of the row's sub-function is typed (codes 0, 1 and 3); the
// others send 0x0000.
bool diagnostic_data_typed(std::uint64_t row);
inline constexpr std::uint64_t kForceListenOnlyRow = 4;

// "1 basic (stream)" ... "4 individual object" for the read device ID codes 1 to 4.
std::string_view device_id_code_text(std::uint8_t code);

// ---- The reply.

// Applies the one-shot reply of this dialog's request: clears pending, sets the result
// line from the status, keeps the response PDU, decodes it into reply_text on success
// and asks to close after an FC 05/06 success with close_on_ok.
void function_dialog_reply(FunctionDialog& dialog, const EngineEvent& event);

// The decoded text of a successful reply PDU (function code first) and its values, by the
// PDU's function code; empty when the PDU is shorter than its function needs.
std::string function_reply_text(std::span<const std::uint8_t> pdu, std::span<const std::uint16_t> values,
                                DisplayFormat data_format);

// ---- The write dialog opened from a cell.

// FC 05 (bit_function) or FC 06 filled from a cell: slave ID, address (upper-case hex
// without leading zeros when hex), format and scale, value text and coil state.
FunctionDialog cell_function_dialog(std::uint8_t slave_id, std::uint32_t address, bool hex, DisplayFormat format,
                                    const Scale& scale, std::string value_text, bool coil_on, bool bit_function);

// Whether the dialog's values are typed in the scaled units of its cell (the data format
// is scalable and the cell's scale on).
bool scaled_values(const FunctionDialog& dialog);

// The two write functions a dialog from a cell chooses between: 5 and 15, or 6 and 16.
struct WriteFunctionChoice {
    std::uint8_t code;
    std::string_view label;
};
std::span<const WriteFunctionChoice> write_function_choices(std::uint8_t function_code);

// Moves the entries between the single and the multiple write and sets the code.
void change_write_function(FunctionDialog& dialog, std::uint8_t function_code);

}  // namespace kestrix

/*
 * Moves a dialog's entries to and from a value file. Saving parses the entry texts into numbers
 * and renders them as file text. Opening reads the bytes, and apply_value_file_bytes tells the
 * binary form, which fills just the values, from the text form, which refills the entries as
 * strings. Both directions take the title from function_dialog_title, so a saved file fits its
 * dialog as long as that title stays the same.
 */
#include "app/master_func/function_value_file.h"

#include "core/base/file_io.h"
#include "core/base/utf8.h"
#include "core/files/docfile.h"
#include "core/model/messages.h"
#include "core/base/number_text.h"

namespace kestrix {

namespace {

std::uint32_t number_or(std::string_view text, std::uint32_t fallback) {
    return parse_decimal_u32(trim_white_space(text)).value_or(fallback);
}

// Asked by both saving and reading, so that the two agree on whether the file carries a read
// range.
bool with_read_range(const FunctionDialog& d) { return d.function_code == 23; }

}  // namespace

ValueFile value_file_of(const FunctionDialog& d) {
    ValueFile file;
    file.title = function_dialog_title(d);
    file.slave_id = number_or(d.slave_text, 1);
    // The file holds the address in decimal whatever base the dialog shows it in.
    auto address = parse_address_text(d.hex_address, d.address_text);
    file.address = address ? *address : 0;
    file.quantity = number_or(d.quantity_text, 1);
    file.format_name = std::string(display_format_name(d.data_format));
    if (with_read_range(d)) {
        file.read_range = ValueFileReadRange{number_or(d.read_address_text, 0), number_or(d.read_quantity_text, 1)};
    }
    file.values = d.value_texts;
    return file;
}

void save_value_file(FunctionDialog& d, const std::string& path) {
    auto written = write_document_file(path, value_file_text(value_file_of(d)));
    if (!written) d.result_text = "File write error: " + written.error();
}

void open_value_file(FunctionDialog& d, const std::string& path) {
    // As a document file: a regular file of at most 64 MiB, so that a device or a
    // pipe chosen by mistake cannot stall the dialog or fill the memory.
    auto bytes = read_document_file(path);
    if (!bytes) return;
    apply_value_file_bytes(d, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

void apply_value_file_bytes(FunctionDialog& d, std::string_view bytes) {
    auto content = read_value_file(bytes, function_dialog_title(d), with_read_range(d));
    if (!content) {
        if (content.error() == ValueFileReadError::format) d.result_text = "File format error";
        return;
    }
    if (auto* regs = std::get_if<BinaryValueRegisters>(&*content)) {
        // The registers become texts in the dialog's present format. An unreadable quantity counts
        // as 2 here, not as 1 like on saving, and the quantity entry itself stays as typed.
        d.value_texts = binary_value_texts(*regs, d.data_format, number_or(d.quantity_text, 2));
        d.result_text = message_text("F-13");
        return;
    }
    auto& file = std::get<ValueFile>(*content);
    d.slave_text = std::to_string(file.slave_id);
    // The file gives the address as a number, so it is written back in the dialog's base: 300
    // becomes 12C in hex mode.
    d.address_text = d.hex_address ? upper_hex(file.address, 1) : std::to_string(file.address);
    d.quantity_text = std::to_string(file.quantity);
    if (auto format = format_from_name(file.format_name)) d.data_format = *format;
    if (file.read_range) {
        d.read_address_text = std::to_string(file.read_range->address);
        d.read_quantity_text = std::to_string(file.read_range->quantity);
    }
    d.value_texts = std::move(file.values);
}

}  // namespace kestrix

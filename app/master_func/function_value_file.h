// The value file of the FC 16 and FC 23 function dialogs: what Save writes of a
// dialog and what Open puts back into it. The file layout is in core/files/valuefile.h;
// the window asks for the path (function_dialog_ui.h).
#pragma once

#include <string>
#include <string_view>

#include "app/master_func/function_dialog.h"
#include "core/files/valuefile.h"

namespace kestrix {

// The file of the dialog's entries. Numbers are read as unsigned decimals, the address in
// the base the dialog shows it in (0..65535); an entry that does not read is written as 1
// (slave ID, quantity, read quantity) or 0 (address, read address).
ValueFile value_file_of(const FunctionDialog& dialog);

// Writes the dialog's file to the path through the atomic writer, so a failed write
// leaves an existing file as it was. A failure is shown in the result line as
// "File write error: {reason}"; on success the dialog is not changed.
void save_value_file(FunctionDialog& dialog, const std::string& path);

// Reads a file into the dialog. An unreadable file or bytes that are not UTF-8 text (and
// not the binary form) change nothing. A text file that breaks the form or belongs to a
// dialog of another title sets the result line to "File format error" and changes
// nothing else. A text file sets the slave ID, address (in the dialog's base) and quantity entries, the data
// format when its name is known, the read range of FC 23 and the value texts (fitted to
// the quantity by the next sync_value_lists). A binary file sets only the value texts
// and the result line (message F-13).
void open_value_file(FunctionDialog& dialog, const std::string& path);
void apply_value_file_bytes(FunctionDialog& dialog, std::string_view bytes);

}  // namespace kestrix

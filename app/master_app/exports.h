// Writing a poll window out of the program: Export to CSV, Export to Slave file and
// Print / Print Preview (an HTML page shown by the desktop's browser). The file formats
// are the model's (core/model/pollwin.h, core/files/mbs.h); this module chooses the
// files, writes them through the atomic writer and reports failures in message boxes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "app/gui/platform.h"
#include "app/master_app/gui_context.h"
#include "app/master_app/master_app.h"

namespace kestrix {

// Save dialog with "Comma separated (*.csv)" and "Tab separated (*.txt)"; a chosen name
// ending in exactly ".txt" is tab separated, anything else comma separated; no extension
// is added. A write failure shows F-7 under "Export" (export_failure_text: with the
// reason when the target is not a regular file, which is left as it is). Cancel does
// nothing.
void export_csv(MasterApp& app, GuiContext& gui, std::size_t window_index);

// Only read windows (function codes 1 to 4); another shows F-12 under "Export" before any
// dialog. Save dialog "Slave files" (mbs), no extension added; a write failure shows F-7
// as export_csv does.
void export_slave_file(MasterApp& app, GuiContext& gui, std::size_t window_index);

// "Slave ID {}, function {:02}, address {}, quantity {}, scan rate {} ms".
std::string print_subtitle(const PollWindow& window);
// The printable page of the window: titled with its window title, laid out with the
// page setup; print_on_load for Print, not for Print Preview.
std::string print_page_text(const MasterApp& app, const WindowEntry& window, bool print_on_load);

// The page's file: "print-{pid}.html" in TMPDIR, or /tmp when TMPDIR is not set.
std::string print_page_path();

// Writes the page to print_page_path() and opens it with the URL opener. The file is
// created without following a symbolic link and must be a regular file of this user
// with one link; it gets mode 0600 before it is emptied and written. The error text for
// a "Print" box: "File open error: {}" or "Could not open the page: {}".
std::optional<std::string> print_window(UrlOpener& opener, std::string_view html);

// Writes `content` into the file at `path` as print_window does (no link followed, a
// private regular file of this user). A FIFO, device or folder, or a link to one, is
// refused before it is opened with not_regular_file_text. The system's error text on
// other failures.
std::optional<std::string> write_private_file(const std::string& path, std::string_view content);

}  // namespace kestrix

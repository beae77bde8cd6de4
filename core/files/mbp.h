// The poll document in its XML form (root `DoduroVoru`): one poll window with its
// definition, view settings, log settings and value table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/files/file_error.h"
#include "core/files/xml.h"
#include "core/model/pollwin.h"
#include "core/base/result.h"

namespace kestrix {

// A whole document text to a new window; stops at the first failure. The text is
// parsed within kPollDocumentLimits (doc_limits.h).
Result<PollWindow, FileError> read_poll_document(std::string_view text);
// The same from the parsed root, which it takes apart: elements it keeps unread are
// moved, not copied.
Result<PollWindow, FileError> read_poll_root(XmlNode root);
// The text of a whole document. Never fails and leaves the window as it is. A file is
// saved through poll_document_file_text (docfile.h), which refuses a document that
// would not open again.
std::string write_poll_document(const PollWindow& window);
// The element tree that text is written from.
XmlNode poll_document_root(const PollWindow& window);

// The header shared with the workspace: checks FileSchema and Version and gives the
// dpi (96 when absent).
Result<std::uint32_t, FileError> check_document_header(const std::vector<XmlNode>& root_children);
// Appends FileSchema, Version and dpi to a root under construction.
void header_elements(XmlNode& root, std::uint32_t dpi);

// The largest quantity a definition allows.
std::uint32_t max_quantity(std::uint8_t function, std::uint32_t address, bool enron);
// True for the function codes a poll document accepts: 1-6, 15 and 16.
bool document_function_allowed(std::uint32_t function);

// The root children whose names are not elements of the poll document, in order.
std::vector<const XmlNode*> unknown_poll_elements(const std::vector<XmlNode>& root_children);

// The log settings read from a `LogText` or `LogExcel` element; fields the element
// does not give take their defaults.
Result<LogText, FileError> read_log_text(const XmlNode& element);
Result<LogExcel, FileError> read_log_excel(const XmlNode& element);
XmlNode log_text_element(const LogText& log);
XmlNode log_excel_element(const LogExcel& log);

// The row elements inside `Data`: read into a table freshly built for the document's
// definition, and written after the definition children.
Result<void, FileError> read_table_elements(const XmlNode& data, ValueTable& table);
void append_table_elements(XmlNode& data, const ValueTable& table);

}  // namespace kestrix

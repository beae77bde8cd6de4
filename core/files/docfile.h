// Reading and writing whole document files (poll documents, workspaces).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/files/file_error.h"
#include "core/files/mbw.h"
#include "core/model/pollwin.h"
#include "core/base/result.h"

namespace kestrix {

// Largest document file that is read.
inline constexpr std::uint64_t kMaxDocumentFileBytes = std::uint64_t{64} << 20;

// The bytes of a document file. Only a regular file (a link to one is followed) of at
// most 64 MiB is read; anything else, or a system failure, gives a Message error
// with a text for the user.
Result<std::vector<std::uint8_t>, FileError> read_document_file(const std::string& path);

// The text of a file read as read_document_file reads it (a regular file of at most
// 64 MiB), when it is valid UTF-8; nothing when it cannot be read or is not.
std::optional<std::string> read_utf8_document_file(const std::string& path);

// True when the bytes are read in the XML form: not empty and starting with '<'.
bool is_xml_form(std::span<const std::uint8_t> bytes);
// The bytes as text for the XML readers, invalid UTF-8 replaced by U+FFFD.
std::string document_text(std::span<const std::uint8_t> bytes);

// A poll document from the bytes of its file, in whichever form they hold. The bytes
// are taken, so that they can be freed once they are copied into a text: pass them
// with std::move. What a document may hold is bounded (doc_limits.h), so no file of
// at most 64 MiB costs more than about three times its size in memory to open or to
// refuse.
struct LoadedPollDocument {
    PollWindow window;
    bool older_form = false;  // read from the binary form: saving writes the XML form
    // Rows of an older binary document beyond what a window holds, left out.
    std::uint64_t dropped_rows = 0;
};

// What the user is to be told on opening the document, so that nobody saves a
// shortened copy unawares: the rows left out, with the rows kept. Nothing when the
// document opened whole.
std::optional<std::string> open_warning(const LoadedPollDocument& loaded);
Result<LoadedPollDocument, FileError> read_poll_document_bytes(std::vector<std::uint8_t> bytes);
// A workspace from the bytes of its file, in whichever form they hold, likewise.
Result<Workspace, FileError> read_workspace_bytes(std::vector<std::uint8_t> bytes);

// Replaces the file's content without ever leaving it truncated: the content goes to a
// new file in the same folder, which is synced and then renamed over the old one (a
// link is followed to the file it names, whose permissions the new file takes).
// Gives the system's error text on failure; the old file is then left as it was.
Result<void, std::string> write_document_file(const std::string& path, std::string_view content);

}  // namespace kestrix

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

// Largest document file that is read, and so the largest that is saved.
inline constexpr std::uint64_t kMaxDocumentFileBytes = std::uint64_t{64} << 20;
// That size in the messages that name it.
inline constexpr std::string_view kMaxDocumentFileSize = "64 MiB";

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

// The text of a poll document's file, or why it is not saved: a document that opening
// would refuse (more than 64 MiB, or more elements or attributes than
// kPollDocumentLimits) is refused before anything is written, so that every saved
// document opens again. The error names the bound: "The document is larger than 64 MiB,
// more than a file that opens may hold." ("The workspace ..." for a workspace), or
// "The document has more than {n} elements; a poll document holds at most {n}." (or
// attributes) as opening says it.
Result<std::string, std::string> poll_document_file_text(const PollWindow& window);
// The same for a workspace, within kWorkspaceLimits.
Result<std::string, std::string> workspace_file_text(const Workspace& workspace);

// Replaces the file's content without ever leaving it truncated: the content goes to a
// new file in the same folder, which is synced and then renamed over the old one (a
// link is followed to the file it names, whose permissions the new file takes). A
// target that is not a regular file is refused with not_regular_file_text, a link that
// leads nowhere with unfollowable_link_text. Gives the error text on failure; the old
// file is then left as it was.
Result<void, std::string> write_document_file(const std::string& path, std::string_view content);

// Saves the poll document or workspace: its file text, refused as above, written with
// write_document_file. On failure the old file is left as it was.
Result<void, std::string> write_poll_document_file(const std::string& path, const PollWindow& window);
Result<void, std::string> write_workspace_file(const std::string& path, const Workspace& workspace);

}  // namespace kestrix

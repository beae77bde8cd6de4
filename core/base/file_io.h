// Whole-file reading, and writing that never leaves a cut-off file behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/base/result.h"
#include "core/base/sys.h"

namespace kestrix {

// Why read_regular_file gave no content.
enum class ReadRefusal : std::uint8_t {
    failed,       // the system refused (error holds why): missing, no permission, ...
    not_regular,  // a folder, FIFO, device or socket: never read, so it cannot stall or flood
    too_large,    // more bytes than the caller's bound
};
struct ReadFileError {
    ReadRefusal refusal = ReadRefusal::failed;
    std::error_code error;  // with ReadRefusal::failed
};

// The whole content of a regular file (a link to one is followed) of at most
// `max_bytes`. The file is opened without blocking and checked before a byte is read,
// so a FIFO or a device such as /dev/zero is refused at once; a file that grows past
// the bound while it is read is refused too.
Result<std::vector<std::uint8_t>, ReadFileError> read_regular_file(const std::filesystem::path& path,
                                                                   std::uint64_t max_bytes);

// One rule for every file the program writes: a path that names a folder, a FIFO, a
// device or a socket (a link is followed to what it names) is refused and left as it
// is. A FIFO could hold the program in open() until some reader came, and a device
// such as /dev/null must never be replaced by a regular file. A symbolic link is
// followed to the file it leads to, which is written, and stays a link; a link that
// leads nowhere (its target missing, or links in a loop) is refused and left as it is:
// a link is never replaced by a file.

// True when `path` exists and, after following links, is not a regular file.
bool names_non_regular_file(const std::filesystem::path& path);

// "{path} is not a regular file.": why such a path is neither read nor written.
std::string not_regular_file_text(const std::filesystem::path& path);

// The error of a write refused by that rule (its own category, so that it is never
// taken for a system error number).
std::error_code not_regular_file_error();

// "{path} is a link that cannot be followed: {reason}", the reason being the system's
// text for `err` (ENOENT for a link to a missing file, ELOOP for links in a loop).
std::string unfollowable_link_text(const std::filesystem::path& path, int err);

// The error of a write refused for such a link, carrying the system's error number
// `err` in a category of its own.
std::error_code unfollowable_link_error(int err);

// True for the errors of the refusals above (not a regular file, a link that cannot be
// followed), whose text names the path; false for the system's own errors.
bool is_write_refusal(std::error_code error);

// The text for a failed write of `path`: not_regular_file_text or unfollowable_link_text
// for the refusals, else the system's description of the error.
std::string write_error_text(const std::filesystem::path& path, std::error_code error);

// Replaces the content of `path` with `bytes` through a temporary file in the
// same folder that is flushed to disk and then renamed over the target, so
// readers and a crash see either the old or the complete new content. A new
// file gets read and write for all, less the file-creation mask; an existing
// file keeps its permission bits. A symbolic link is followed to the file it leads
// to, whose content is replaced (the temporary file lies in that file's folder) and
// the link stays; a link that cannot be followed fails with unfollowable_link_error.
// A target that is not a regular file fails with not_regular_file_error. Both fail
// before anything is written. The temporary file has a short name of its own
// (".kestrix-" and 12 random hexadecimal digits), created exclusively, so a target
// name of any length the system allows can be written. On failure the target is
// unchanged and the temporary removed (a write past the file-size limit fails with
// EFBIG: the program ignores SIGXFSZ).
Result<void, std::error_code> write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

// Whether an atomic write waits for the new content to reach the disk.
enum class SyncToDisk { yes, no };

// The same for content given in pieces, written one after the other. With
// SyncToDisk::no neither the file nor the folder is flushed: readers still see the
// old or the whole new content, but a crash can lose the new one (for a file that is
// rewritten every few seconds, where a flush each time would stall its writer).
Result<void, std::error_code> write_file_atomic(const std::filesystem::path& path,
                                                std::span<const std::string_view> pieces,
                                                SyncToDisk sync = SyncToDisk::yes);

// write_file_atomic with the failure as write_error_text gives it.
Result<void, std::string> save_file(const std::filesystem::path& path, std::string_view bytes);
Result<void, std::string> save_file(const std::filesystem::path& path, std::span<const std::string_view> pieces,
                                    SyncToDisk sync = SyncToDisk::yes);

// How open_file_for_writing treats the file.
enum class WriteOpen {
    append_existing,     // appends to a file that must exist
    append_or_create,    // appends, creating a missing file
    truncate_or_create,  // empties an existing file, creating a missing one
};

// Opens `path` for writing (a new file: read and write for all, less the mask)
// without ever waiting: the open does not block and what it opened is checked before
// a byte changes, so a FIFO, a device or a folder is refused with
// not_regular_file_text and left as it was; an existing file is emptied only once it
// is known to be a regular file. A symbolic link is followed to an existing file only:
// a link that leads nowhere is refused with unfollowable_link_text, and no file is
// made at its target. Otherwise the error is the system's text.
Result<Fd, std::string> open_file_for_writing(const std::filesystem::path& path, WriteOpen how);

// Makes a new file at `path` holding `bytes` (read and write for all, less the mask,
// flushed to disk), never replacing anything: a name already taken, by a link too,
// fails with EEXIST and is left as it is. A failed write removes the new file.
Result<void, std::error_code> write_new_file(const std::filesystem::path& path, std::string_view bytes);

// Renames `from` to `to` only when `to` is free: a name already taken, by a link too,
// fails with EEXIST and neither file changes.
Result<void, std::error_code> rename_to_free_name(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace kestrix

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

// Replaces the content of `path` with `bytes` through a temporary file in the
// same folder that is flushed to disk and then renamed over the target, so
// readers and a crash see either the old or the complete new content. A new
// file gets read and write for all, less the file-creation mask; an existing
// file keeps its permission bits; a symbolic link is followed and its target
// replaced. On failure the target is unchanged and the temporary removed.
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

}  // namespace kestrix

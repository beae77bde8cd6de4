// A temporary folder made with mkdtemp and removed with its content when dropped.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kestrix::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path()/name
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The whole content of a file; empty when it cannot be read.
std::string read_file(const std::string& path);
// The whole content of a file; nothing when it cannot be opened.
std::optional<std::string> read_file_if_present(const std::string& path);
// Writes (replaces) a file; false on failure.
bool write_file(const std::string& path, const std::string& content);
// The names of the entries of a folder, sorted; none when it cannot be read.
std::vector<std::string> file_names(const std::string& folder);

}  // namespace kestrix::test

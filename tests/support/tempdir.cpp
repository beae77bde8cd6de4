/*
 * Creates a uniquely named folder that lives as long as its object, and reads, writes and lists
 * files for tests. Failures come back as empty or false results, except that a folder that can't
 * be made fails the running test.
 */
#include "tests/support/tempdir.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace kestrix::test {

TempDir::TempDir() {
    std::string base = std::filesystem::temp_directory_path().string() + "/kestrix-XXXXXX";
    // mkdtemp overwrites the six X characters in place, so it needs the string's own writable
    // buffer.
    if (char* p = mkdtemp(base.data())) {
        path_ = p;
    } else {
        ADD_FAILURE() << "mkdtemp failed";
    }
}

TempDir::~TempDir() {
    if (path_.empty()) return;
    // The error_code overload reports a failed removal without throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::optional<std::string> read_file_if_present(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool write_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    return static_cast<bool>(out);
}

std::vector<std::string> file_names(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // On failure the iterator equals the end, so the loop is skipped.
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace kestrix::test

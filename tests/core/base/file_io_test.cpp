#include "core/base/file_io.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <array>
#include <limits>
#include <filesystem>
#include <string_view>

#include "tests/support/tempdir.h"

namespace kestrix {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

TEST(FileIo, ReadMissingFileReportsNotFound) {
    TempDir dir;
    auto r = read_regular_file(fs::path(dir.path()) / "none", 100);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().refusal, ReadRefusal::failed);
    EXPECT_EQ(r.error().error, std::errc::no_such_file_or_directory);
}

// The bound may be as large as a size can be: the byte past it, kept to notice a file
// that grows while it is read, never wraps the bound to nothing. A file whose size the
// system does not give (those of /proc say 0 bytes) is read whole.
TEST(FileIo, TheLargestBoundIsKeptWithoutWrapping) {
    auto r = read_regular_file("/proc/self/status", std::numeric_limits<std::uint64_t>::max());
    ASSERT_TRUE(r.ok());
    const std::string text(r->begin(), r->end());
    EXPECT_TRUE(text.starts_with("Name:")) << text;
    EXPECT_NE(text.find("\nPid:"), std::string::npos);
}

TEST(FileIo, AtomicWriteCreatesAndReplaces) {
    TempDir dir;
    const auto file = fs::path(dir.path()) / "f.json";
    ASSERT_TRUE(write_file_atomic(file, "first").ok());
    EXPECT_EQ(test::read_file(file), "first");
    ASSERT_TRUE(write_file_atomic(file, std::string(100000, 'x')).ok());
    EXPECT_EQ(test::read_file(file).size(), 100000u);
    ASSERT_TRUE(write_file_atomic(file, "").ok());
    EXPECT_EQ(test::read_file(file), "");
    EXPECT_EQ(test::file_names(dir.path()).size(), 1u);
}

TEST(FileIo, AtomicWriteOfPiecesJoinsThem) {
    TempDir dir;
    const auto file = fs::path(dir.path()) / "f.txt";
    const std::string middle(70000, 'm');
    const std::array<std::string_view, 4> pieces{"head-", "", middle, "-tail"};
    ASSERT_TRUE(write_file_atomic(file, pieces).ok());
    EXPECT_EQ(test::read_file(file), "head-" + middle + "-tail");
    const std::array<std::string_view, 2> unsynced{"no ", "flush"};
    ASSERT_TRUE(write_file_atomic(file, unsynced, SyncToDisk::no).ok());
    EXPECT_EQ(test::read_file(file), "no flush");
    EXPECT_EQ(test::file_names(dir.path()).size(), 1u);
}

TEST(FileIo, AtomicWriteKeepsPermissionsAndFollowsLinks) {
    TempDir dir;
    const auto real = fs::path(dir.path()) / "real.json";
    const auto link = fs::path(dir.path()) / "link.json";
    test::write_file(real, "old");
    ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
    fs::create_symlink(real, link);

    ASSERT_TRUE(write_file_atomic(link, "new").ok());
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    EXPECT_EQ(test::read_file(real), "new");
    struct stat st{};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// A write that fails half-way (here: the file size limit) leaves the old
// content whole and no temporary file behind.
TEST(FileIo, FailedWriteKeepsTheOldContent) {
    TempDir dir;
    const auto file = fs::path(dir.path()) / "f.json";
    test::write_file(file, "precious");

    struct rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto r = write_file_atomic(file, std::string(4096, 'y'));
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, old_handler);

    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), std::errc::file_too_large);
    EXPECT_EQ(test::read_file(file), "precious");
    EXPECT_EQ(test::file_names(dir.path()).size(), 1u);
}

}  // namespace
}  // namespace kestrix

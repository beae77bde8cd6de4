#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/base/file_io.h"
#include "core/settings/settings.h"
#include "tests/support/tempdir.h"

namespace kestrix {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

EnvLookup env_of(const std::map<std::string, std::string>& vars) {
    return [vars](const char* name) -> const char* {
        auto it = vars.find(name);
        return it == vars.end() ? nullptr : it->second.c_str();
    };
}

TEST(SettingsLocation, ConfigDirectory) {
    struct Case {
        std::map<std::string, std::string> env;
        const char* dir;
    };
    const Case cases[] = {
        {{{"XDG_CONFIG_HOME", "/x/cfg"}, {"APPDATA", "/appdata"}, {"HOME", "/home/u"}}, "/x/cfg"},
        // An empty or relative XDG_CONFIG_HOME is not a valid base directory.
        {{{"XDG_CONFIG_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.config"},
        {{{"XDG_CONFIG_HOME", "cfg"}, {"HOME", "/home/u"}}, "/home/u/.config"},
        {{{"XDG_CONFIG_HOME", ""}}, "."},
        {{{"APPDATA", "/appdata"}, {"HOME", "/home/u"}}, "/appdata"},
        {{{"HOME", "/home/u"}}, "/home/u/.config"},
        {{{"HOME", "/home/u/"}}, "/home/u/.config"},
        {{{"HOME", ""}}, ".config"},
        {{}, "."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(config_dir(env_of(c.env)).string(), c.dir);
    }
    EXPECT_EQ(settings_path(env_of({{"HOME", "/home/u/"}})).string(), "/home/u/.config/tarnwell/master.json");
    EXPECT_EQ(settings_path(env_of({{"HOME", ""}})).string(), ".config/tarnwell/master.json");
}

class SettingsFile : public ::testing::Test {
protected:
    TempDir dir;
    fs::path path = fs::path(dir.path()) / "tarnwell" / "master.json";
    fs::path bad = fs::path(dir.path()) / "tarnwell" / "master.json.bad";

    void put(std::string_view text) {
        fs::create_directories(path.parent_path());
        test::write_file(path, std::string(text));
    }
};

TEST_F(SettingsFile, MissingFileGivesAdjustedDefaults) {
    const Settings s = load_settings_from(path);
    Settings want = default_settings();
    want.theme = "system";
    want.show_hints = true;
    EXPECT_EQ(s, want);
    EXPECT_FALSE(fs::exists(bad));
}

TEST_F(SettingsFile, StartupAdjustments) {
    put(R"({"theme":"Dark","show_hints":false,"hints_seen":["H-1"]})");
    Settings s = load_settings_from(path);
    EXPECT_EQ(s.theme, "Dark");  // only the empty theme changes
    EXPECT_FALSE(s.show_hints);  // hints were seen, the choice stands
    put(R"({"show_hints":false,"hints_seen":[]})");
    s = load_settings_from(path);
    EXPECT_EQ(s.theme, "system");
    EXPECT_TRUE(s.show_hints);
}

// A file that cannot be used gives the defaults, but is first copied aside so
// that the next save cannot destroy what the user had.
TEST_F(SettingsFile, UnusableFileIsCopiedAside) {
    const std::string texts[] = {
        R"({"recent_files":["/plant/a.mbp"],"conn":{"baud":9600.0}})",
        "{\"theme\":\"\xFF\"}",
    };
    for (const auto& text : texts) {
        put(text);
        const Settings s = load_settings_from(path);
        EXPECT_TRUE(s.recent_files.empty());
        EXPECT_EQ(s.conn, ConnSettings{});
        EXPECT_EQ(test::read_file(bad), text);
        EXPECT_EQ(test::read_file(path), text);  // the file itself is left as it was

        ASSERT_TRUE(save_settings_to(path, s).ok());
        EXPECT_EQ(test::read_file(bad), text);
        fs::remove(bad);
    }
}

TEST_F(SettingsFile, GoodOrBlankFileIsNotCopied) {
    put(R"({"recent_files":["/plant/a.mbp"]})");
    EXPECT_EQ(load_settings_from(path).recent_files, std::vector<std::string>{"/plant/a.mbp"});
    EXPECT_FALSE(fs::exists(bad));

    // A blank file gives the defaults and leaves an earlier copy alone.
    test::write_file(bad.string(), "earlier");
    for (const char* blank : {"", " \n\t"}) {
        put(blank);
        EXPECT_EQ(load_settings_from(path).recent_files, std::vector<std::string>{});
        EXPECT_EQ(test::read_file(bad), "earlier");
    }
}

TEST_F(SettingsFile, SaveCreatesFoldersAndLoadsBack) {
    Settings s = default_settings();
    s.conn.host = "192.0.2.7";
    s.recent_files = {"/a.mbp"};
    s.hints_seen = {"H-2"};
    s.theme = "light";
    ASSERT_TRUE(save_settings_to(path, s).ok());
    EXPECT_EQ(test::read_file(path), settings_to_text(s));
    EXPECT_EQ(load_settings_from(path), s);

    // A second save replaces the content and leaves no temporary file behind.
    s.recent_files.clear();
    ASSERT_TRUE(save_settings_to(path, s).ok());
    EXPECT_EQ(test::read_file(path), settings_to_text(s));
    EXPECT_EQ(test::file_names(path.parent_path()).size(), 1u);
}

TEST_F(SettingsFile, SaveReportsFailureAndKeepsTheOldFile) {
    // The folder cannot be made: a file stands where it should be.
    test::write_file(fs::path(dir.path()) / "blocker", "x");
    auto r = save_settings_to(fs::path(dir.path()) / "blocker" / "tarnwell" / "master.json", default_settings());
    ASSERT_FALSE(r.ok());
    EXPECT_FALSE(r.error().message().empty());

    // The target is a folder: nothing is replaced.
    fs::create_directories(path);
    EXPECT_FALSE(save_settings_to(path, default_settings()).ok());
    EXPECT_TRUE(fs::is_directory(path));
}

// Only a regular file of at most 1 MiB is read: a link to /dev/zero would fill the
// memory and a FIFO would stall the start. Each gives the defaults; only a regular file
// too large to read is copied aside (whole), as a file that does not parse is.
TEST_F(SettingsFile, OnlyARegularFileOfAtMostOneMebibyteIsRead) {
    const std::string fine = R"({"recent_files":["/plant/a.mbp"]})";
    constexpr std::uintmax_t kBound = std::uintmax_t{1} << 20;
    enum class Kind { zero_link, fifo, folder, too_large, fine_at_bound };
    struct Case {
        Kind kind;
        bool reads_file;     // the file's recent files are loaded
        bool copied_aside;   // master.json.bad holds the file's bytes
        bool save_replaces;  // a later save writes a regular file in its place
    };
    const Case cases[] = {
        {Kind::zero_link, false, false, false},
        {Kind::fifo, false, false, false},
        {Kind::folder, false, false, false},
        {Kind::too_large, false, true, true},
        {Kind::fine_at_bound, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        fs::remove_all(path.parent_path());
        fs::create_directories(path.parent_path());
        switch (c.kind) {
            case Kind::zero_link: fs::create_symlink("/dev/zero", path); break;
            case Kind::fifo: ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); break;
            case Kind::folder: fs::create_directory(path); break;
            case Kind::too_large:
                put(fine);
                fs::resize_file(path, kBound + 1);  // the valid text, then zero bytes
                break;
            case Kind::fine_at_bound:  // spaces after the object are allowed
                put(fine + std::string(kBound - fine.size(), ' '));
                break;
        }
        const Settings s = load_settings_from(path);
        EXPECT_EQ(s.recent_files, c.reads_file ? std::vector<std::string>{"/plant/a.mbp"} : std::vector<std::string>{});
        EXPECT_EQ(fs::exists(bad), c.copied_aside);
        if (c.copied_aside) {
            EXPECT_EQ(fs::file_size(bad), kBound + 1);
        }
        if (c.kind == Kind::zero_link) continue;  // never let a broken save near /dev/zero
        EXPECT_EQ(save_settings_to(path, s).ok(), c.save_replaces);
        EXPECT_EQ(fs::is_regular_file(fs::symlink_status(path)), c.save_replaces);
    }
}

// A file too large to read is moved aside, not copied: the start does not wait for a
// copy of however many bytes, and the disk does not hold them twice.
TEST_F(SettingsFile, AFileTooLargeToReadIsMovedAside) {
    put("{}");
    fs::resize_file(path, kMaxSettingsFileBytes + 1);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    EXPECT_EQ(load_settings_from(path), load_settings_from(fs::path(dir.path()) / "none"));
    EXPECT_FALSE(fs::exists(path));
    struct stat after {};
    ASSERT_EQ(::stat(bad.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_size, before.st_size);
}

// Each unusable file, copied or moved, is kept under the first free backup name: an
// earlier backup is never replaced, nor what else holds one of those names (a FIFO, a
// link, even one that leads nowhere). Once all the names are taken no backup is made:
// the oldest stay, and the unusable file is left where it was.
TEST_F(SettingsFile, BackupsAreKeptUnderFreeNamesUpToTheBound) {
    enum class Way { copied, moved };
    auto backup = [&](std::size_t k) { return k == 0 ? bad : fs::path(bad.string() + "." + std::to_string(k)); };
    for (Way way : {Way::copied, Way::moved}) {
        SCOPED_TRACE(way == Way::copied ? "a file that does not parse, copied" : "a file too large to read, moved");
        fs::remove_all(path.parent_path());
        fs::create_directories(path.parent_path());
        fs::create_symlink("missing", backup(1));
        ASSERT_EQ(mkfifo(backup(3).c_str(), 0600), 0);

        // An unusable file at the settings' place; what identifies its backup.
        auto put_unusable = [&](std::size_t n) {
            put("{\"n\":" + std::to_string(n) + ",");
            if (way == Way::moved) fs::resize_file(path, kMaxSettingsFileBytes + 1);
            struct stat st {};
            EXPECT_EQ(::stat(path.c_str(), &st), 0);
            return st.st_ino;
        };
        auto holds = [&](const fs::path& file, std::size_t n, ino_t ino) {
            struct stat st {};
            if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
            if (way == Way::moved) return st.st_ino == ino;
            return test::read_file(file) == "{\"n\":" + std::to_string(n) + ",";
        };
        std::vector<std::pair<std::size_t, ino_t>> kept;  // backup number, inode of the file
        for (std::size_t k : {0, 2, 4}) {
            kept.emplace_back(k, put_unusable(k));
            (void)load_settings_from(path);
            EXPECT_EQ(fs::exists(path), way == Way::copied);
            for (const auto& [n, ino] : kept) EXPECT_TRUE(holds(backup(n), n, ino)) << n;
        }
        ASSERT_EQ(kMaxSettingsBackups, 5u);

        // All five names taken: nothing is replaced and no sixth name is used.
        const ino_t last = put_unusable(9);
        (void)load_settings_from(path);
        EXPECT_TRUE(holds(path, 9, last));
        for (const auto& [n, ino] : kept) EXPECT_TRUE(holds(backup(n), n, ino)) << n;
        EXPECT_EQ(fs::read_symlink(backup(1)), "missing");
        EXPECT_TRUE(fs::is_fifo(backup(3)));
        EXPECT_EQ(test::file_names(path.parent_path()),
                  (std::vector<std::string>{"master.json", "master.json.bad", "master.json.bad.1", "master.json.bad.2",
                                            "master.json.bad.3", "master.json.bad.4"}));
    }
}

// Settings whose file would be too large to read at the next start are not written: the
// old file stays. A file of exactly the bound is written and read back.
TEST_F(SettingsFile, SettingsTooLargeToReadAgainAreNotWritten) {
    Settings s = default_settings();
    const std::size_t frame = settings_to_text(s).size();
    s.page_setup.header.assign(kMaxSettingsFileBytes - frame, 'h');
    ASSERT_EQ(settings_to_text(s).size(), kMaxSettingsFileBytes);
    ASSERT_TRUE(save_settings_to(path, s).ok());
    EXPECT_EQ(load_settings_from(path).page_setup.header, s.page_setup.header);

    s.page_setup.header += 'h';
    auto r = save_settings_to(path, s);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), std::errc::file_too_large);
    EXPECT_EQ(fs::file_size(path), kMaxSettingsFileBytes);
    EXPECT_EQ(test::file_names(path.parent_path()), std::vector<std::string>{"master.json"});
}

// A link to a device in the settings' place stays: the save refuses rather than follow it.
TEST_F(SettingsFile, SaveLeavesALinkToAFifoInPlace) {
    const fs::path fifo = fs::path(dir.path()) / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directories(path.parent_path());
    fs::create_symlink(fifo, path);
    EXPECT_EQ(load_settings_from(path).recent_files, std::vector<std::string>{});
    EXPECT_EQ(save_settings_to(path, default_settings()).error(), not_regular_file_error());
    EXPECT_TRUE(fs::is_symlink(path));
    EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST(SettingsLists, RecentFiles) {
    Settings s;
    for (int k = 10; k >= 1; --k) push_recent_file(s, "/f" + std::to_string(k));
    ASSERT_EQ(s.recent_files.size(), 10u);
    EXPECT_EQ(s.recent_files.front(), "/f1");

    push_recent_file(s, "/f5");  // moves to the front, no duplicate
    EXPECT_EQ(s.recent_files,
              (std::vector<std::string>{"/f5", "/f1", "/f2", "/f3", "/f4", "/f6", "/f7", "/f8", "/f9", "/f10"}));

    push_recent_file(s, "/F5");  // letter case matters; the oldest goes
    EXPECT_EQ(s.recent_files.size(), 10u);
    EXPECT_EQ(s.recent_files.front(), "/F5");
    EXPECT_EQ(s.recent_files.back(), "/f9");

    remove_recent_file(s, "/f5");
    EXPECT_EQ(s.recent_files.size(), 9u);
    EXPECT_EQ(std::count(s.recent_files.begin(), s.recent_files.end(), "/f5"), 0);

    // A longer list read from a file shrinks only at the next push.
    s.recent_files.assign(15, "");
    for (int k = 0; k < 15; ++k) s.recent_files[k] = "/r" + std::to_string(k);
    push_recent_file(s, "/new");
    EXPECT_EQ(s.recent_files.size(), 10u);
    EXPECT_EQ(s.recent_files[1], "/r0");
}

TEST(SettingsLists, HostHistory) {
    Settings s;
    for (const char* h : {"a", "b", "c", "d", "e", "f", "g"}) push_host_history(s, h);
    EXPECT_EQ(s.host_history, (std::vector<std::string>{"g", "f", "e", "d", "c", "b"}));
    push_host_history(s, "d");
    EXPECT_EQ(s.host_history, (std::vector<std::string>{"d", "g", "f", "e", "c", "b"}));
}

}  // namespace
}  // namespace kestrix

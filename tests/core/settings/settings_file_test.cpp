#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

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

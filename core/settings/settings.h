// The application settings and their JSON file, master.json in the folder
// "tarnwell" under the user's configuration directory. Only the GUI reads and
// writes it; headless mode and the control interface never do.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/comm/conn_settings.h"
#include "core/base/json.h"
#include "core/base/result.h"
#include "core/settings/settings_records.h"

namespace kestrix {

// The settings record. Fields are in the key order of the file.
struct Settings {
    ConnSettings conn;            // the connection the GUI connects with
    ServerSettings server;        // kept and written back unchanged
    bool auto_connect = false;
    std::vector<std::string> host_history;  // most recent first, at most 6 kept by push_host_history
    std::vector<std::string> recent_files;  // most recent first, at most 10 kept by push_recent_file
    bool always_on_top = false;
    bool show_hints = false;
    std::vector<std::string> hints_seen;
    std::vector<std::string> hints_suppressed;
    ChartSettingsSer chart;
    DefaultWindow default_window;
    std::uint16_t control_port = 0;   // kept and written back unchanged
    bool csv_decimal_comma = false;   // kept and written back unchanged
    std::string theme;                // "dark", "light"; anything else follows the desktop
    PageSetup page_setup;

    friend bool operator==(const Settings&, const Settings&) = default;
};

inline constexpr std::size_t kMaxRecentFiles = 10;
inline constexpr std::size_t kMaxHostHistory = 6;

// ---- location ----

// Looks up an environment variable: its value, or nullptr when it is not set.
using EnvLookup = std::function<const char*(const char*)>;

// The configuration directory: XDG_CONFIG_HOME when it is an absolute path,
// else APPDATA when set, else ".config" under HOME when set, else ".".
std::filesystem::path config_dir();
std::filesystem::path config_dir(const EnvLookup& env);

// The settings file: <config dir>/tarnwell/master.json.
std::filesystem::path settings_path();
std::filesystem::path settings_path(const EnvLookup& env);

// ---- records ----

Settings default_settings();

// Why a settings text could not be read. Only for diagnostics: any failure
// makes the whole file give the defaults.
struct SettingsError {
    std::string message;
};

// Read one record from a JSON value: an object with any subset of the keys
// (unknown keys skipped, a repeated key refused) or an array of the values in
// key order (not longer than the record).
Result<Settings, SettingsError> settings_from_json(const Json& value);
Result<ConnSettings, SettingsError> conn_settings_from_json(const Json& value);
Result<ServerSettings, SettingsError> server_settings_from_json(const Json& value);
Result<ChartSettingsSer, SettingsError> chart_settings_from_json(const Json& value);
Result<DefaultWindow, SettingsError> default_window_from_json(const Json& value);
Result<PageSetup, SettingsError> page_setup_from_json(const Json& value);

// Each record as a JSON object with every key in declared order.
Json settings_to_json(const Settings& s);
Json conn_settings_to_json(const ConnSettings& s);
Json server_settings_to_json(const ServerSettings& s);
Json chart_settings_to_json(const ChartSettingsSer& s);
Json default_window_to_json(const DefaultWindow& s);
Json page_setup_to_json(const PageSetup& s);

// Reads a settings file's text: one record, white space around it allowed,
// nothing else. Fails on text that is not UTF-8.
Result<Settings, SettingsError> settings_from_text(std::string_view text);

// The exact text of the settings file (pretty-printed, no final line break).
std::string settings_to_text(const Settings& s);

// ---- file ----

// The largest settings file that is read, and so the largest that is written: far above
// any real settings file, and small enough to read at every start.
inline constexpr std::uint64_t kMaxSettingsFileBytes = std::uint64_t{1} << 20;

// How many backups of unusable settings files are kept beside the file:
// "master.json.bad" and "master.json.bad.1" to "master.json.bad.4".
inline constexpr std::size_t kMaxSettingsBackups = 5;

// Loads the settings file at start. Never fails: a missing or unusable file
// gives the defaults. Only a regular file (a link to one is followed) of at most
// 1 MiB is read, so a FIFO cannot stall the start nor a link to /dev/zero fill the
// memory. A regular file too large to read is moved aside (renamed), and one that is
// not valid settings (and not blank) is copied, so the next save does not destroy it:
// to the first free name of "master.json.bad", "master.json.bad.1", ... (the file's own
// name with ".bad" and a number). A backup already there is kept, and so is anything
// else under those names; once all kMaxSettingsBackups names are taken no further
// backup is made (the oldest are kept) and the file is left to the next save.
// Anything but a regular file in the settings file's place is not read, moved or
// copied. The start-up adjustments are applied to the result.
Settings load_settings();
Settings load_settings_from(const std::filesystem::path& path);

// Writes the whole file, creating its folder first; the previous file is
// replaced only by a complete new one. Something other than a regular file at
// the path (a FIFO, a link to a device) is left in place and gives
// not_regular_file_error (file_io.h). Settings whose text is larger than a
// settings file that is read (1 MiB) are not written and give
// std::errc::file_too_large, the old file kept. Reports the error of writing the file.
Result<void, std::error_code> save_settings(const Settings& s);
Result<void, std::error_code> save_settings_to(const std::filesystem::path& path, const Settings& s);

// An empty theme becomes "system"; with no hint seen yet, hints are switched on.
void apply_startup_adjustments(Settings& s);

// ---- lists ----

// Moves or inserts the path at the front of recent_files (exact byte
// comparison) and keeps at most 10. Changes the record only.
void push_recent_file(Settings& s, std::string_view path);

// Removes every entry equal to the path from recent_files.
void remove_recent_file(Settings& s, std::string_view path);

// Moves or inserts the host at the front of host_history and keeps at most 6.
void push_host_history(Settings& s, std::string_view host);

}  // namespace kestrix

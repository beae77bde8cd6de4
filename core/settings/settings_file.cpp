// Where the settings file lives, and loading and saving it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/base/file_io.h"
#include "core/settings/settings.h"

namespace kestrix {
namespace {

const char* system_env(const char* name) { return std::getenv(name); }

}  // namespace

std::filesystem::path config_dir(const EnvLookup& env) {
    // An empty or relative XDG_CONFIG_HOME is invalid and ignored, so the
    // settings never come from whatever folder the program was started in.
    if (const char* xdg = env("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') return xdg;
    if (const char* appdata = env("APPDATA")) return appdata;
    if (const char* home = env("HOME")) return std::filesystem::path(home) / ".config";
    return ".";
}

std::filesystem::path config_dir() { return config_dir(system_env); }

std::filesystem::path settings_path(const EnvLookup& env) { return config_dir(env) / "tarnwell" / "master.json"; }

std::filesystem::path settings_path() { return settings_path(system_env); }

void apply_startup_adjustments(Settings& s) {
    if (s.theme.empty()) s.theme = "system";
    if (s.hints_seen.empty()) s.show_hints = true;
}

namespace {

// The name of backup `k` of the settings file: "master.json.bad", then
// "master.json.bad.1" and so on.
std::filesystem::path backup_path(const std::filesystem::path& path, std::size_t k) {
    std::filesystem::path bad = path;
    bad += ".bad";
    if (k > 0) bad += "." + std::to_string(k);
    return bad;
}

// Keeps what a file of the user held under the first free backup name, through
// `place` (which makes the backup and fails with EEXIST when the name is taken). A
// backup already there is never replaced, nor anything else under those names; with
// all kMaxSettingsBackups names taken no backup is made (the oldest are kept). Any
// other failure changes nothing.
template <class Place>
void keep_backup(const std::filesystem::path& path, Place place) {
    for (std::size_t k = 0; k < kMaxSettingsBackups; ++k) {
        auto placed = place(backup_path(path, k));
        if (placed || placed.error() != std::errc::file_exists) return;
    }
}

}  // namespace

Settings load_settings_from(const std::filesystem::path& path) {
    Settings s = default_settings();
    auto bytes = read_regular_file(path, kMaxSettingsFileBytes);
    if (bytes) {
        const std::string text(bytes->begin(), bytes->end());
        std::vector<std::uint8_t>().swap(*bytes);
        auto loaded = settings_from_text(text);
        if (loaded) {
            s = std::move(*loaded);
        } else if (!std::all_of(text.begin(), text.end(), is_json_space)) {
            // Keep the user's file out of reach of the next save. A blank file
            // holds nothing worth keeping. A failed copy changes nothing: the
            // defaults are used all the same.
            keep_backup(path, [&](const std::filesystem::path& bad) { return write_new_file(bad, text); });
        }
    } else if (bytes.error().refusal == ReadRefusal::too_large) {
        // Renamed, which takes no time whatever its size; the next save then makes a
        // new file in its place.
        keep_backup(path, [&](const std::filesystem::path& bad) { return rename_to_free_name(path, bad); });
    }
    // Anything else that is not a regular file (a FIFO, a device, a folder) was never
    // read and holds nothing of the user's to keep.
    apply_startup_adjustments(s);
    return s;
}

Settings load_settings() { return load_settings_from(settings_path()); }

Result<void, std::error_code> save_settings_to(const std::filesystem::path& path, const Settings& s) {
    const std::string text = settings_to_text(s);
    // A file the next start would not read is not written: the old one stays.
    if (text.size() > kMaxSettingsFileBytes) return fail(std::make_error_code(std::errc::file_too_large));
    std::error_code ignored;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ignored);
    // A FIFO or a link to a device in the file's place is refused and left as it is.
    return write_file_atomic(path, text);
}

Result<void, std::error_code> save_settings(const Settings& s) { return save_settings_to(settings_path(), s); }

namespace {

void push_front_unique(std::vector<std::string>& list, std::string_view item, std::size_t max) {
    std::erase(list, item);
    list.insert(list.begin(), std::string(item));
    if (list.size() > max) list.resize(max);
}

}  // namespace

void push_recent_file(Settings& s, std::string_view path) { push_front_unique(s.recent_files, path, kMaxRecentFiles); }

void remove_recent_file(Settings& s, std::string_view path) { std::erase(s.recent_files, path); }

void push_host_history(Settings& s, std::string_view host) {
    push_front_unique(s.host_history, host, kMaxHostHistory);
}

}  // namespace kestrix

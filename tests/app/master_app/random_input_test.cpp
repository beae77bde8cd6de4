// Random input at a person's pace on the headless ImGui context: poll windows of four
// functions on a fake slave, then a few hundred inputs per seed drawn from what a person
// presses (letters, digits, Tab, Enter, Escape, Space, arrows, BackSpace, Delete,
// Ctrl+A/C/X/V/Z/Y, Alt with the menus' letters, the program's shortcuts and F-keys) and
// does with the mouse (clicks, double-clicks, right-clicks, the wheel), one input in its
// frame and empty frames after it. The program must never abort, fail a sanitizer's
// check or hang.
//
// Each seed runs in a process of its own, so that an abort is reported with its seed, how
// the process ended, the end of what it wrote to standard error and the inputs it had
// taken, in order; the same seed draws the same inputs again:
//
//   KESTRIX_RANDOM_SEEDS=1234 build/tests/gui_tests --gtest_filter='RandomPersonInput.*'
//
// KESTRIX_RANDOM_SEEDS is a seed or "first:count"; without it a fixed set runs (make test,
// make sanitize); make fuzz runs many more. KESTRIX_RANDOM_JOBS processes run at once (1
// by default). The program's desktop services are the driver's stand-ins (the file dialog
// cancels, no browser starts) and each process works in a folder of its own under a temp
// folder (settings, print pages, logs typed as bare names), without a network where the
// system lets it make a network namespace, and with no serial port of the machine in
// Connection Setup's list.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <imgui_internal.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/master_app/keyboard.h"
#include "app/master_dialogs/connection_setup.h"
#include "app/ui/menu_bar.h"
#include "core/comm/engine.h"
#include "tests/support/fake_slave.h"
#include "tests/support/gui_driver.h"
#include "tests/support/poll_window_desk.h"
#include "tests/support/tempdir.h"

namespace kestrix {
namespace {

using namespace std::chrono_literals;

// The fixed set for make test: a few seconds in all (half a minute under AddressSanitizer).
constexpr std::uint64_t kFixedFirstSeed = 1;
constexpr std::uint64_t kFixedSeedCount = 8;
constexpr int kInputsPerSeed = 400;
// Long enough for a seed under AddressSanitizer on a busy machine; a seed that takes
// longer hangs.
constexpr auto kSeedDeadline = 300s;

// ---- what a person does ----

struct PersonInput {
    enum class Kind : std::uint8_t { key, click, double_click, right_click, wheel };
    Kind kind = Kind::key;
    Key key = Key::None;
    Modifiers modifiers;
    std::string text;  // the character the key types, when it types one
    ImVec2 at;
    float wheel = 0;
};

std::string modifier_text(const Modifiers& m) {
    std::string text;
    if (m.ctrl) text += "Ctrl+";
    if (m.alt) text += "Alt+";
    if (m.shift) text += "Shift+";
    return text;
}

std::string input_text(const PersonInput& in) {
    const auto point = [&] { return std::to_string(static_cast<int>(in.at.x)) + "," + std::to_string(static_cast<int>(in.at.y)); };
    switch (in.kind) {
        case PersonInput::Kind::key:
            if (!in.text.empty() && !in.modifiers.ctrl && !in.modifiers.alt) return "'" + in.text + "'";
            return modifier_text(in.modifiers) + std::string(key_name(in.key));
        case PersonInput::Kind::click: return "click " + point();
        case PersonInput::Kind::double_click: return "double-click " + point();
        case PersonInput::Kind::right_click: return "right-click " + point();
        case PersonInput::Kind::wheel: return "wheel " + std::to_string(static_cast<int>(in.wheel)) + " at " + point();
    }
    return "?";
}

// The modifiers a key event carries for a shortcut pattern (Ctrl stands for the command key).
Modifiers event_modifiers(const Modifiers& pattern) {
    if (pattern.command) return Modifiers::ctrl_held(pattern.shift, pattern.alt);
    return Modifiers{pattern.alt, false, pattern.shift, false, false};
}

// What the person sees before the next input, from the last frame.
struct ShownScreen {
    std::vector<ImVec2> cells;        // the centres of the poll windows' name and value cells
    std::vector<ImRect> windows;      // the windows, menus, lists and popups shown
    std::vector<ImVec2> close_boxes;  // the close boxes of the windows with a title bar
    ImVec2 size;
    std::size_t dialogs = 0;          // dialogs, tool windows and boxes open
};

class PersonInputs {
    std::mt19937_64 rng_;
    std::vector<std::pair<Key, Modifiers>> shortcuts_;
    std::vector<Key> menu_keys_;
    std::optional<ImVec2> last_click_;
    PersonInput last_;
    int again_ = 0;

    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    template <class List>
    const auto& any_of(const List& list) {
        return list[static_cast<std::size_t>(uniform(0, static_cast<int>(std::size(list)) - 1))];
    }

public:
    explicit PersonInputs(std::uint64_t seed) : rng_(seed) {
        for (const ShortcutRow& row : shortcut_table()) shortcuts_.push_back({row.key, event_modifiers(row.pattern)});
        shortcuts_.push_back({Key::F2, {}});  // edits the cell, a grid key
        for (const TopMenu& menu : top_menus()) {
            const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(menu.title[menu.mnemonic])));
            if (c >= 'a' && c <= 'z') menu_keys_.push_back(letter_key(c));
            if (menu.extra) menu_keys_.push_back(*menu.extra);
        }
    }

    // The next input. Clicks land on the cells of the poll windows, inside the windows shown
    // in the last frame (dialogs, menus, lists) or anywhere.
    PersonInput next(const ShownScreen& screen) {
        if (again_ > 0) {  // Ctrl+Z or Ctrl+Y once more
            --again_;
            return last_;
        }
        PersonInput in;
        // A person closes what piles up: the more dialogs are open, the likelier Escape or a
        // click on a close box comes next.
        if (uniform(0, 99) < static_cast<int>(std::min<std::size_t>(screen.dialogs * 6, 40))) {
            if (screen.close_boxes.empty() || uniform(0, 1) == 0) {
                in.key = Key::Escape;
            } else {
                in.kind = PersonInput::Kind::click;
                in.at = any_of(screen.close_boxes);
            }
            return last_ = in;
        }
        const int pick = uniform(0, 99);
        if (pick < 22) {  // a letter, sometimes a capital
            const char c = static_cast<char>('a' + uniform(0, 25));
            const bool capital = uniform(0, 9) == 0;
            in.key = letter_key(c);
            in.modifiers = capital ? Modifiers::with_shift() : Modifiers{};
            in.text = std::string(1, capital ? static_cast<char>(std::toupper(c)) : c);
        } else if (pick < 36) {  // a digit
            const int d = uniform(0, 9);
            in.key = static_cast<Key>(static_cast<int>(Key::Num0) + d);
            in.text = std::to_string(d);
        } else if (pick < 52) {  // keys that move and edit
            static constexpr Key kKeys[] = {Key::Tab, Key::Tab, Key::Enter, Key::Escape, Key::Space, Key::Up, Key::Down,
                                            Key::Left, Key::Right, Key::Backspace, Key::Delete, Key::Minus, Key::Period};
            in.key = any_of(kKeys);
            if (in.key == Key::Tab && uniform(0, 3) == 0) in.modifiers = Modifiers::with_shift();
            if (in.key == Key::Space) in.text = " ";
            if (in.key == Key::Minus) in.text = "-";
            if (in.key == Key::Period) in.text = ".";
        } else if (pick < 66) {  // the editing keys with Ctrl; undo and redo, often a few times over
            static constexpr Key kKeys[] = {Key::A, Key::C, Key::X, Key::V, Key::Z, Key::Z, Key::Y};
            in.key = any_of(kKeys);
            in.modifiers = Modifiers::ctrl_held();
            if (in.key == Key::Z || in.key == Key::Y) again_ = uniform(0, 3);
        } else if (pick < 70) {  // Alt with a menu's letter: SDL types the letter too
            in.key = any_of(menu_keys_);
            in.modifiers = Modifiers::with_alt();
            const std::string_view name = key_name(in.key);
            in.text = name.size() == 1 ? std::string(1, static_cast<char>(std::tolower(name[0]))) : "";
        } else if (pick < 77) {  // a shortcut of the program
            const auto& [key, modifiers] = any_of(shortcuts_);
            in.key = key;
            in.modifiers = modifiers;
        } else {  // the mouse
            const int mouse = uniform(0, 22);
            in.kind = mouse < 15 ? PersonInput::Kind::click
                    : mouse < 18 ? PersonInput::Kind::double_click
                    : mouse < 20 ? PersonInput::Kind::right_click
                                 : PersonInput::Kind::wheel;
            in.at = place(screen);
            last_click_ = in.at;
            if (in.kind == PersonInput::Kind::wheel) in.wheel = static_cast<float>(uniform(0, 1) ? uniform(1, 3) : -uniform(1, 3));
        }
        last_ = in;
        return in;
    }

private:
    static Key letter_key(char c) { return static_cast<Key>(static_cast<int>(Key::A) + (c - 'a')); }

    // Where the pointer goes: as a person works, often near where it went last (the other
    // cell of that row, the row above or below), else on any cell, in a window or anywhere.
    ImVec2 place(const ShownScreen& screen) {
        const std::vector<ImVec2>& cells = screen.cells;
        const int how = uniform(0, 99);
        if (how < 40 && last_click_) {
            std::vector<ImVec2> near;
            for (const ImVec2& c : cells)
                if (std::abs(c.x - last_click_->x) < 100 && std::abs(c.y - last_click_->y) < 40) near.push_back(c);
            if (!near.empty()) return any_of(near);
        }
        if (how < 70 && !cells.empty()) return any_of(cells);
        ImRect r(ImVec2(0, 0), screen.size);
        if (!screen.windows.empty() && uniform(0, 3) != 0) r = any_of(screen.windows);
        const auto along = [&](float lo, float hi) {
            return lo + (hi - lo) * static_cast<float>(uniform(0, 1000)) / 1000.0f;
        };
        return ImVec2(along(r.Min.x, r.Max.x - 1), along(r.Min.y, r.Max.y - 1));
    }
};

// The windows drawn in the last frame (poll windows, dialogs, menus, lists, popups), and
// the close boxes of those with a title bar.
void shown_windows(ShownScreen& screen) {
    const ImGuiStyle& style = ImGui::GetStyle();
    for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        if (!w->WasActive || w->Hidden || (w->Flags & (ImGuiWindowFlags_ChildWindow | ImGuiWindowFlags_Tooltip))) continue;
        if (w->Size.x < 2 || w->Size.y < 2) continue;
        screen.windows.emplace_back(w->Pos, ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y));
        if (!(w->Flags & (ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_Popup | ImGuiWindowFlags_MenuBar)))
            screen.close_boxes.emplace_back(w->Pos.x + w->Size.x - style.FramePadding.x - ImGui::GetFontSize() / 2,
                                            w->Pos.y + w->TitleBarHeight() / 2);
    }
}

// ---- one seed, in its own process ----

// The desk the inputs go to: four poll windows side by side on a fake slave. The settings'
// link, which Connect and Connection Setup start from, leads nowhere: a port of the machine
// that refuses, a serial port in the process's folder that is not there.
struct RandomDesk : test::PollWindowDesk {
    RandomDesk(std::uint16_t refusing, const std::string& folder) : PollWindowDesk(0, 0) {
        ConnSettings& conn = t.app.settings.conn;
        conn.host = "127.0.0.1";
        conn.port = refusing;
        conn.serial_port = folder + "/no-port";
        conn.connect_timeout_ms = 100;
        slave_connection();
        const struct {
            std::uint8_t function;
            ImVec2 at, size;
        } windows[] = {{3, {10, 80}, {320, 420}}, {16, {340, 80}, {320, 420}}, {1, {670, 80}, {320, 300}},
                       {5, {670, 390}, {320, 280}}};
        for (const auto& w : windows) {
            WindowEntry& entry = add(w.function);
            entry.geometry_request = GeometryRequest{GeometryRequest::Kind::position_and_size, w.at, w.size};
        }
        gui.idle(t.app, 200ms);
    }

    // A person connects again when the link went (Disconnect, a failed Connect): the fake
    // slave is always there.
    void slave_connection() {
        if (is_connected(*t.app.engine)) return;
        auto [conn, slave] = test::fake_slave_connection(t.app.settings.conn);
        install_connection(*t.app.engine, std::move(conn));
    }

    // The centres of the name and value cells in view in the poll windows drawn in the last
    // frame (of their first rows: a window of 2000 rows shows a few dozen).
    std::vector<ImVec2> cells() const {
        constexpr std::uint64_t kRowsLooked = 40;
        std::vector<ImVec2> points;
        for (const WindowEntry& w : t.app.windows) {
            const ImGuiWindow* grid = w.minimised ? nullptr : gui.grid_of(w);
            if (!grid || !grid->WasActive) continue;
            const ImRect view = grid->InnerClipRect;
            for (std::uint64_t row = 0; row < std::min(w.document.window.table.rows, kRowsLooked); ++row) {
                for (bool name : {true, false}) {
                    const ImVec2 p = gui.cell(w, row, name);
                    if (view.Contains(p)) points.push_back(p);
                }
            }
        }
        return points;
    }

    // No serial port of the machine in Connection Setup's list.
    void keep_serial_ports_out() {
        for (DialogEntry& e : t.app.dialogs)
            if (auto* d = e.state_as<ConnectionDialog>()) d->serial_ports.clear();
    }

    void apply(const PersonInput& in) {
        switch (in.kind) {
            case PersonInput::Kind::key:
                gui.press(in.key, in.modifiers);
                if (!in.text.empty()) gui.type_text(in.text);
                break;
            case PersonInput::Kind::click: gui.click(in.at); break;
            case PersonInput::Kind::right_click: gui.click(in.at, ImGuiMouseButton_Right); break;
            case PersonInput::Kind::double_click:
                gui.click(in.at);
                gui.frames(t.app, 2);  // pressed and released, well within the double-click time
                gui.click(in.at);
                break;
            case PersonInput::Kind::wheel:
                gui.mouse_move(in.at);
                gui.mouse_wheel(in.wheel);
                break;
        }
        gui.idle(t.app, 150ms);  // its frame, then frames at the loop's rhythm
        keep_serial_ports_out();
        slave_connection();
    }
};

// What the sandbox of a seed's process could not have; written to its log.
std::string enter_sandbox(const std::string& folder) {
    std::string notes;
    ::setenv("LIBC_FATAL_STDERR_", "1", 1);  // the C library's last words go to standard error, not the terminal
    if (::chdir(folder.c_str()) != 0) notes += "no chdir; ";
    ::setenv("HOME", folder.c_str(), 1);
    ::setenv("TMPDIR", folder.c_str(), 1);
    // No network: a host name typed into Connection Setup asks no name server, and no
    // peer of the machine is reached. Where the system refuses, Connect still goes only
    // to a port that refuses (below).
    if (::unshare(CLONE_NEWNET) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) notes += "network kept; ";
    return notes;
}

// A port of 127.0.0.1 bound but not listening: a connect there is refused. The socket
// stays open for the life of the process.
std::uint16_t refusing_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return 1;
    return ntohs(a.sin_port);
}

// Runs one seed and ends the process: 0 when it went through. Each input is written to the
// log before it is applied.
[[noreturn]] void run_seed(std::uint64_t seed, const std::string& folder, int log) {
    const std::string notes = enter_sandbox(folder);
    const auto note = [&](const std::string& line) { (void)!::write(log, line.data(), line.size()); };
    if (!notes.empty()) note("# " + notes + "\n");
    {
        RandomDesk desk(refusing_port(), folder);
        PersonInputs inputs(seed);
        for (int i = 0; i < kInputsPerSeed; ++i) {
            ShownScreen screen{desk.cells(), {}, {}, ImGui::GetIO().DisplaySize, desk.t.app.dialogs.size()};
            shown_windows(screen);
            const PersonInput in = inputs.next(screen);
            note(input_text(in) + "\n");
            desk.apply(in);
        }
    }
    note("# done\n");
    std::_Exit(0);
}

// ---- the seeds, each in a process of its own ----

struct SeedRun {
    pid_t pid = -1;
    std::chrono::steady_clock::time_point started;
};

std::string how_it_ended(int status) {
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        return std::string("killed by signal ") + std::to_string(sig) + " (" + ::strsignal(sig) + ")";
    }
    return "exit code " + std::to_string(WEXITSTATUS(status));
}

std::string tail_of(const std::string& text, std::size_t lines) {
    std::size_t at = text.size();
    while (lines-- > 0 && at > 0) {
        const auto nl = text.rfind('\n', at - 1);
        if (nl == std::string::npos) return text;
        at = nl;
    }
    return text.substr(at == text.size() ? at : at + 1);
}

// What a process wrote to standard error that tells how it ended: a sanitizer's report from
// its first line on, else the last lines.
std::string last_words(const std::string& text) {
    for (const char* start : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"}) {
        const auto at = text.find(start);
        if (at == std::string::npos) continue;
        const auto line = text.rfind('\n', at);
        std::string report = text.substr(line == std::string::npos ? 0 : line + 1);
        std::size_t end = 0;
        for (int lines = 0; lines < 30 && end != std::string::npos; ++lines) end = report.find('\n', end + 1);
        return end == std::string::npos ? report : report.substr(0, end);
    }
    return tail_of(text, 25);
}

// The seeds of this run: KESTRIX_RANDOM_SEEDS ("seed" or "first:count"), else the fixed set.
std::pair<std::uint64_t, std::uint64_t> seeds_to_run() {
    const char* env = std::getenv("KESTRIX_RANDOM_SEEDS");
    if (!env || !*env) return {kFixedFirstSeed, kFixedSeedCount};
    const std::string s(env);
    const auto colon = s.find(':');
    if (colon == std::string::npos) return {std::stoull(s), 1};
    return {std::stoull(s.substr(0, colon)), std::stoull(s.substr(colon + 1))};
}

unsigned parallel_runs() {
    const char* env = std::getenv("KESTRIX_RANDOM_JOBS");
    const unsigned n = env ? static_cast<unsigned>(std::strtoul(env, nullptr, 10)) : 1;
    return std::max(1u, n);
}

TEST(RandomPersonInput, NoSeedAbortsOrHangs) {
    const auto [first, count] = seeds_to_run();
    const unsigned jobs = parallel_runs();
    test::TempDir root;
    const auto folder = [&](std::uint64_t seed) { return root.file(std::to_string(seed)); };
    std::map<pid_t, std::uint64_t> running;
    std::map<std::uint64_t, SeedRun> runs;
    std::uint64_t next = first, failed = 0;
    const std::uint64_t end = first + count;

    const auto report = [&](std::uint64_t seed, const std::string& how) {
        ++failed;
        const std::string inputs = test::read_file(folder(seed) + "/inputs");
        std::string taken;
        for (char c : inputs) taken += c == '\n' ? std::string(" | ") : std::string(1, c);
        ADD_FAILURE() << "seed " << seed << ": " << how << "\n"
                      << "standard error said:\n"
                      << last_words(test::read_file(folder(seed) + "/stderr")) << "\n"
                      << "inputs taken, in order: " << taken << "\n"
                      << "replay: KESTRIX_RANDOM_SEEDS=" << seed << " " << ::testing::internal::GetArgvs()[0]
                      << " --gtest_filter='RandomPersonInput.*'";
    };

    while (next < end || !running.empty()) {
        while (next < end && running.size() < jobs) {
            const std::uint64_t seed = next++;
            ASSERT_EQ(::mkdir(folder(seed).c_str(), 0700), 0);
            const int log = ::open((folder(seed) + "/inputs").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            const int err = ::open((folder(seed) + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            ASSERT_GE(log, 0);
            ASSERT_GE(err, 0);
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                ::dup2(err, STDERR_FILENO);
                run_seed(seed, folder(seed), log);
            }
            ::close(log);
            ::close(err);
            running[pid] = seed;
            runs[seed] = SeedRun{pid, std::chrono::steady_clock::now()};
        }
        int status = 0;
        const pid_t done = ::waitpid(-1, &status, WNOHANG);
        if (done > 0 && running.contains(done)) {
            const std::uint64_t seed = running[done];
            running.erase(done);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) report(seed, how_it_ended(status));
            else if (!test::read_file(folder(seed) + "/inputs").ends_with("# done\n")) report(seed, "ended before its last input");
            continue;
        }
        for (const auto& [pid, seed] : running) {
            if (std::chrono::steady_clock::now() - runs[seed].started < kSeedDeadline) continue;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            report(seed, "no end within " + std::to_string(kSeedDeadline.count()) + " s (a hang)");
            running.erase(pid);
            break;
        }
        std::this_thread::sleep_for(5ms);  // the children's turn
    }
    std::printf("%llu seeds from %llu, %llu failed\n", static_cast<unsigned long long>(count),
                static_cast<unsigned long long>(first), static_cast<unsigned long long>(failed));
}

}  // namespace
}  // namespace kestrix

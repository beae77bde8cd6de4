// The modal file dialog under a virtual X server: while it is open no frame is drawn and
// the engine's results wait unread. Against a fast peer (our libmodbus server) at scan rate
// 0 that fails every tenth request, the waiting results stay within their bound, and when
// the dialog closes the window's counters line reads right and the Error Counters window
// counts every failure, those of the results that were folded together while they waited
// too. The dialog is a stand-in zenity first on the PATH that waits until the test lets it
// go (no session bus, so the desktop portal is not asked).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

#include "core/files/mbp.h"
#include "core/settings/settings.h"
#include "tests/support/kestrix_process.h"
#include "tests/support/peers.h"
#include "tests/support/resident.h"
#include "tests/support/screen_text.h"
#include "tests/support/tempdir.h"
#include "tests/support/xvfb.h"
#include "tests/support/xvfb_program.h"

namespace kestrix::test {
namespace {

struct Counters {
    std::uint64_t tx = 0;
    std::uint64_t err = 0;
    bool operator==(const Counters&) const = default;
};

// The peer answers every tenth request with exception 04: of n transactions, n / 10 failed.
constexpr int kFailEvery = 10;

// The counters line of the poll window ("Tx = 123: Err = 0: ID = 1: ..."), read from the
// screen (the attempt as ScreenReader::read counts it); `seen` keeps what was read, for the
// failure message.
std::optional<Counters> counters_on_screen(ScreenReader& screen, std::string& seen, int attempt = 0) {
    auto text = screen.read({}, attempt);
    seen = text.value_or(screen.last());
    if (!text) return std::nullopt;
    static const std::regex line(R"(Tx\s*=\s*(\d+)\s*:\s*Err\s*=\s*(\d+))");
    std::smatch m;
    if (!std::regex_search(*text, m, line)) return std::nullopt;
    return Counters{std::stoull(m[1].str()), std::stoull(m[2].str())};
}

// The count of the Error Counters window's line "N  04 Server Device Failure".
std::optional<std::uint64_t> device_failures_on_screen(ScreenReader& screen, std::string& seen, int attempt) {
    auto text = screen.read({}, attempt);
    seen = text.value_or(screen.last());
    if (!text) return std::nullopt;
    static const std::regex line(R"((\d+)\s+04\s+Server\s+Device\s+Failure)", std::regex::icase);
    std::smatch m;
    if (!std::regex_search(*text, m, line)) return std::nullopt;
    return std::stoull(m[1].str());
}

TEST(FileDialogEndToEnd, WaitingResultsStayWithinTheirBoundAndTheCountersAreRightAfterwards) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "under AddressSanitizer freed memory waits in its quarantine and every block carries red "
                    "zones, so the program's resident memory says nothing of the bound; the plain build measures it";
#endif
    if (std::system("command -v tesseract >/dev/null 2>&1") != 0) GTEST_SKIP() << "tesseract is not installed";
    PeerOptions options;
    options.backend = PeerBackend::libmodbus;
    options.fail_every = kFailEvery;
    auto peer = ModbusPeer::start(options);
    ASSERT_TRUE(peer);

    TempDir files, config;
    const std::string document = files.file("fast.mbp");
    ASSERT_TRUE(write_file(document, write_poll_document(new_poll_window(1, 3, 0, 10, 0))));
    Settings settings = default_settings();
    settings.conn = peer->settings();
    settings.conn.delay_between_polls_ms = 0;
    settings.auto_connect = true;
    settings.hints_seen = {"H-1"};  // no hint box over the window (exception 04 has none)
    ASSERT_TRUE(save_settings_to(settings_file_in(config.path()), settings).ok());

    // The stand-in dialog: says it is open, then waits to be let go and cancels.
    HeldFileDialog dialog;
    ASSERT_TRUE(dialog.ready());

    auto x = Xvfb::start();
    if (!x) GTEST_SKIP() << Xvfb::missing_reason();
    ScreenReader screen(*x, files.path());
    KestrixProcess::Env env = x->environment(config.path());
    const KestrixProcess::Env held = dialog.environment();
    env.insert(env.end(), held.begin(), held.end());
    auto program = KestrixProcess::start({document}, env);
    ASSERT_TRUE(program);
    auto window = wait_for([&] { return x->window_of_class("Kestrix"); }, 30s);
    ASSERT_TRUE(window);
    x->run({"xdotool", "windowfocus", "--sync", std::to_string(*window)});

    // Connected and polling: the counters line shows the transactions, every tenth failed.
    std::string seen;
    auto before = wait_for(
        [&]() -> std::optional<Counters> {
            auto c = counters_on_screen(screen, seen);
            return c && c->tx > 0 ? c : std::nullopt;
        },
        120s);
    ASSERT_TRUE(before) << "no counters line with transactions on the screen:\n" << seen;
    EXPECT_EQ(before->err, before->tx / kFailEvery) << "Tx = " << before->tx;

    const double rss_before = resident_mib(program->pid()).value_or(0);
    x->run({"xdotool", "key", "--clearmodifiers", "ctrl+o"});
    ASSERT_TRUE(wait_for([&] { return dialog.opened(); }, 20s)) << "Ctrl+O opened no file dialog";

    // The results pile up until they reach their bound (64 MiB of them), then stay there.
    constexpr double kBoundMib = 64;
    constexpr double kMarginMib = 48;  // the memory allocator's own share and the GUI's
    double peak = 0;
    auto grown_to = [&](double mib) {
        return wait_for(
            [&] {
                const double rss = resident_mib(program->pid()).value_or(0) - rss_before;
                peak = std::max(peak, rss);
                return rss >= mib;
            },
            120s);
    };
    ASSERT_TRUE(grown_to(kBoundMib * 0.75)) << "the results did not pile up while the dialog was open: peak " << peak;
    const auto hold_end = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < hold_end) {
        peak = std::max(peak, resident_mib(program->pid()).value_or(0) - rss_before);
        ::usleep(200'000);
    }
    EXPECT_LE(peak, kBoundMib + kMarginMib) << "MiB more than before the dialog";
    std::printf("VmRSS before the dialog %.1f MiB, peak growth while it was open %.1f MiB\n", rss_before, peak);

    // Cancel: the frames come back, and the counters line reads on from where it was.
    ASSERT_TRUE(dialog.release());
    auto after = wait_for(
        [&]() -> std::optional<Counters> {
            auto c = counters_on_screen(screen, seen);
            // Some 150,000 results or more went by while the dialog was open (48 MiB of them).
            return c && c->tx > before->tx + 150'000 ? c : std::nullopt;
        },
        120s);
    ASSERT_TRUE(after) << "the counters line did not show the transactions made while the dialog was open:\n"
                       << seen;
    EXPECT_EQ(after->err, after->tx / kFailEvery) << "Tx = " << after->tx;

    // Disconnected (F4), the counters stand still: the same on two reads a second apart
    // (and at two scales of OCR, so that one misread digit does not pass).
    x->run({"xdotool", "key", "--clearmodifiers", "F4"});
    std::optional<Counters> previous;
    int attempt = 0;
    auto settled = wait_for(
        [&]() -> std::optional<Counters> {
            auto c = counters_on_screen(screen, seen, attempt++);
            const bool same = c && previous && *c == *previous;
            previous = c;
            if (same) return c;
            ::usleep(1'000'000);
            return std::nullopt;
        },
        60s);
    ASSERT_TRUE(settled) << "the counters did not stand still after the disconnect:\n" << seen;
    EXPECT_EQ(settled->err, settled->tx / kFailEvery) << "Tx = " << settled->tx;
    // The Error Counters window (F11) counts each of those failures once, the ones that
    // came folded into a later result as well. The screen stands still: it is read until
    // the count shows, as OCR may misread a digit at one of its scales.
    x->run({"xdotool", "key", "--clearmodifiers", "F11"});
    std::optional<std::uint64_t> failures;
    attempt = 0;
    wait_for(
        [&] {
            failures = device_failures_on_screen(screen, seen, attempt++);
            return failures == settled->err;
        },
        30s);
    ASSERT_TRUE(failures) << "no Error Counters line for exception 04:\n" << seen;
    EXPECT_EQ(*failures, settled->err) << seen;
    std::printf("at the end Tx = %llu, Err = %llu, Error Counters: %llu server device failures\n",
                static_cast<unsigned long long>(settled->tx), static_cast<unsigned long long>(settled->err),
                static_cast<unsigned long long>(*failures));

    ASSERT_TRUE(x->request_close(*window));
    EXPECT_EQ(program->wait(30s).value_or(-3), 0);
}

}  // namespace
}  // namespace kestrix::test

// The menu bar of the real program under a virtual X server: Alt with a mnemonic opens
// its menu where that menu's title is, and the open File menu is drawn.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "tests/support/kestrix_process.h"
#include "tests/support/tempdir.h"
#include "tests/support/xvfb.h"

namespace kestrix::test {
namespace {

struct Region {
    int x, y, w, h;  // in the program's window
};

class Screen {
public:
    Xvfb& x;
    TempDir& dir;
    int origin_x = 0, origin_y = 0;
    int count = 0;

    std::optional<std::string> shot() {
        const std::string path = dir.file("shot" + std::to_string(++count) + ".png");
        if (!x.screenshot(path)) return std::nullopt;
        return path;
    }
    // The mean difference of one region of two screenshots (0: the same pixels).
    std::optional<double> difference(const std::string& a, const std::string& b, Region r) {
        const std::string crop = std::to_string(r.w) + "x" + std::to_string(r.h) + "+" + std::to_string(origin_x + r.x) +
                                 "+" + std::to_string(origin_y + r.y);
        auto out = x.run({"convert", "(", a, "-crop", crop, "+repage", ")", "(", b, "-crop", crop, "+repage", ")",
                          "-compose", "difference", "-composite", "-format", "%[fx:mean]\n", "info:"});
        if (!out || out->empty()) return std::nullopt;
        return std::stod(*out);
    }
    // Waits until the region differs from the picture; the screenshot that shows it.
    std::optional<std::string> region_changes(const std::string& from, Region r) {
        return wait_for(
            [&]() -> std::optional<std::string> {
                auto now = shot();
                if (!now) return std::nullopt;
                auto d = difference(from, *now, r);
                if (d && *d > 0) return now;
                return std::nullopt;
            },
            20s);
    }
};

// Under the File title (the left end of the bar) and under the Functions title (the
// fifth), where the drop-downs open, below the poll window's title bar (which turns
// inactive while a menu has the focus).
constexpr Region kUnderFile{4, 170, 120, 130};
constexpr Region kUnderFunctions{330, 170, 100, 130};

TEST(MenuBarEndToEnd, AltUOpensFunctionsAndTheFileMenuShowsItsEntries) {
    auto x = Xvfb::start();
    if (!x) GTEST_SKIP() << Xvfb::missing_reason();
    TempDir config;
    TempDir shots;
    Screen screen{*x, shots};
    const auto empty = screen.shot();  // to know when the program has drawn
    ASSERT_TRUE(empty);
    auto p = KestrixProcess::start({}, x->environment(config.path()));
    ASSERT_TRUE(p);
    auto window = wait_for([&] { return x->window_of_class("Kestrix"); }, 30s);
    ASSERT_TRUE(window);
    x->run({"xdotool", "windowfocus", "--sync", std::to_string(*window)});
    if (auto geometry = x->run({"xdotool", "getwindowgeometry", "--shell", std::to_string(*window)})) {
        std::istringstream in(*geometry);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("X=", 0) == 0) screen.origin_x = std::stoi(line.substr(2));
            if (line.rfind("Y=", 0) == 0) screen.origin_y = std::stoi(line.substr(2));
        }
    }
    // A still picture of the started program.
    auto baseline = wait_for(
        [&]() -> std::optional<std::string> {
            auto a = screen.shot();
            auto b = screen.shot();
            if (!a || !b) return std::nullopt;
            auto drawn = screen.difference(*empty, *a, Region{0, 0, 1000, 700});
            auto d = screen.difference(*a, *b, Region{0, 0, 1000, 700});
            if (drawn && *drawn > 0 && d && *d == 0) return a;
            return std::nullopt;
        },
        30s);
    ASSERT_TRUE(baseline);

    x->run({"xdotool", "key", "--clearmodifiers", "alt+u"});
    auto functions = screen.region_changes(*baseline, kUnderFunctions);
    ASSERT_TRUE(functions) << "Alt+U opened nothing under Functions";
    EXPECT_EQ(screen.difference(*baseline, *functions, kUnderFile), 0.0) << "something opened under File";

    x->run({"xdotool", "key", "--clearmodifiers", "alt+f"});
    auto file = screen.region_changes(*baseline, kUnderFile);
    ASSERT_TRUE(file) << "Alt+F opened nothing under File";
    auto settled = screen.shot();
    ASSERT_TRUE(settled);
    if (const char* keep = std::getenv("KESTRIX_KEEP_SCREENSHOT"))
        std::filesystem::copy_file(*settled, keep, std::filesystem::copy_options::overwrite_existing);

    EXPECT_EQ(screen.difference(*baseline, *settled, kUnderFunctions), 0.0) << "Functions stayed open";
    ASSERT_TRUE(x->request_close(*window));
    EXPECT_EQ(p->wait(30s), 0);
}

}  // namespace
}  // namespace kestrix::test

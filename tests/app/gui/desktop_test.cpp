// The desktop programs the GUI starts: zenity as the file dialog's fallback and xdg-open,
// each with an argument vector and never through a shell.
#include "app/gui/desktop.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "tests/support/tempdir.h"
#include "tests/support/xvfb.h"
#include "tests/support/xvfb_program.h"

namespace kestrix {
namespace {

using namespace std::chrono_literals;

// A stand-in program: writes its arguments, one per line, to `args_file`, prints
// `output` and exits with `code`.
std::string fake_program(const test::TempDir& dir, const std::string& name, const std::string& output, int code) {
    const std::string path = dir.file(name);
    std::ofstream(path) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << dir.file(name + ".args") << "'\nprintf '"
                        << output << "'\nexit " << code << "\n";
    ::chmod(path.c_str(), 0755);
    return path;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        out.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

TEST(Zenity, ArgumentVectorsPerMode) {
    const FileDialogRequest request{"Open $(rm x) 'q'", {{"Master files", {"mbp", "mbw"}}}, "Master1.mbp"};
    EXPECT_EQ(zenity_argv(FileDialogMode::open_one, request),
              (std::vector<std::string>{"zenity", "--file-selection", "--title=Open $(rm x) 'q'",
                                        "--file-filter=Master files | *.mbp *.mbw"}));
    EXPECT_EQ(zenity_argv(FileDialogMode::open_many, request),
              (std::vector<std::string>{"zenity", "--file-selection", "--title=Open $(rm x) 'q'", "--multiple",
                                        "--separator=\n", "--file-filter=Master files | *.mbp *.mbw"}));
    EXPECT_EQ(zenity_argv(FileDialogMode::save, request),
              (std::vector<std::string>{"zenity", "--file-selection", "--title=Open $(rm x) 'q'", "--save",
                                        "--confirm-overwrite", "--filename=Master1.mbp",
                                        "--file-filter=Master files | *.mbp *.mbw"}));
}

TEST(Zenity, TheChosenPathsACancelAndAMissingProgram) {
    test::TempDir dir;
    const FileDialogRequest request{"Open; touch " + dir.file("pwned"), {}, ""};
    ZenityFileDialog chose(fake_program(dir, "chose", "/p/a b.mbp\\n/p/c.mbp\\n", 0));
    EXPECT_EQ(chose.show(FileDialogMode::open_many, request), (std::vector<std::string>{"/p/a b.mbp", "/p/c.mbp"}));
    // The title reached the program as one argument and ran nothing.
    EXPECT_EQ(lines(test::read_file(dir.file("chose.args")))[1], "--title=Open; touch " + dir.file("pwned"));
    EXPECT_FALSE(std::ifstream(dir.file("pwned")).good());

    ZenityFileDialog cancelled(fake_program(dir, "cancel", "", 1));
    EXPECT_EQ(cancelled.show(FileDialogMode::open_one, request), std::vector<std::string>{});
    ZenityFileDialog missing(dir.file("no-such-program"));
    EXPECT_FALSE(missing.show(FileDialogMode::open_one, request));

    // The chain asks the next dialog only when one is not available, and one path is all
    // that a single-file dialog gives.
    ChainFileDialog chain({&missing, &chose, &cancelled});
    EXPECT_EQ(chain.open_file(request), "/p/a b.mbp");
    ChainFileDialog none({&missing});
    EXPECT_TRUE(none.open_files(request).empty());
    EXPECT_FALSE(none.save_file(request));
}

// The children start with every signal at its default action and none blocked, whatever
// this process ignores (the program ignores SIGPIPE and SIGXFSZ) or blocks: the dialog
// (its output read to the end) and the opener (not waited for) alike.
TEST(Children, StartWithEverySignalAtItsDefaultAndNoneBlocked) {
    test::TempDir dir;
    const std::string program = dir.file("signals");
    std::ofstream(program) << "#!/bin/sh\ngrep -E '^Sig(Blk|Ign):' /proc/$$/status > \"$1.new\"\ncat \"$1.new\"\n"
                              "mv \"$1.new\" \"$1\"\n";
    ::chmod(program.c_str(), 0755);
    struct sigaction ignore {}, pipe_before {}, xfsz_before {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &pipe_before);
    ::sigaction(SIGXFSZ, &ignore, &xfsz_before);
    sigset_t usr1, mask_before;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &usr1, &mask_before);

    const auto dialog = run_program_output({program, dir.file("dialog")});
    const auto opener = spawn_detached({program, dir.file("opener")});

    ::pthread_sigmask(SIG_SETMASK, &mask_before, nullptr);
    ::sigaction(SIGPIPE, &pipe_before, nullptr);
    ::sigaction(SIGXFSZ, &xfsz_before, nullptr);
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(test::signals_at_default(dialog->out)) << dialog->out;
    ASSERT_TRUE(opener);
    auto seen = test::wait_for([&] { return test::read_file_if_present(dir.file("opener")); }, 10s);
    ASSERT_TRUE(seen);
    EXPECT_TRUE(test::signals_at_default(*seen)) << *seen;
}

// The opener does not wait for the program, and the ended child does not stay behind as
// a zombie.
TEST(UrlOpener, StartsTheProgramWithTheUrlAndReapsIt) {
    test::TempDir dir;
    const std::string program = fake_program(dir, "opener", "", 0);
    const std::string url = "file:///tmp/print-1.html; touch " + dir.file("pwned");
    XdgUrlOpener opener(program);
    ASSERT_TRUE(opener.open(url));
    auto args = test::wait_for([&]() -> std::optional<std::string> {
        std::string text = test::read_file(dir.file("opener.args"));
        if (text.empty()) return std::nullopt;
        return text;
    }, 10s);
    ASSERT_TRUE(args);
    EXPECT_EQ(*args, url + "\n");
    EXPECT_FALSE(std::ifstream(dir.file("pwned")).good());

    auto pid = spawn_detached({program});
    ASSERT_TRUE(pid);
    const std::string stat = "/proc/" + std::to_string(*pid) + "/stat";
    EXPECT_TRUE(test::wait_for([&] { return !std::ifstream(stat).good(); }, 10s)) << "the child was not reaped";

    XdgUrlOpener missing(dir.file("no-such-program"));
    auto failed = missing.open("http://127.0.0.1/");
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find("no-such-program"), std::string::npos);
}

}  // namespace
}  // namespace kestrix

// One rule for every file the program writes, from the GUI's commands and the control
// commands alike: a target that is not a regular file after following links (a FIFO, a
// device node, a folder, a link to a device) is refused with "{path} is not a regular
// file.", left as it was, and never waited on.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/cell_dlgs/cell_rules.h"
#include "app/chart_ui/chart_actions.h"
#include "app/master_app/dialog.h"
#include "app/master_app/documents.h"
#include "app/master_app/exports.h"
#include "app/master_app/workspace.h"
#include "app/master_dialogs/setup_dialogs.h"
#include "app/master_dialogs/traffic_view.h"
#include "app/master_func/address_scan.h"
#include "app/master_func/function_value_file.h"
#include "app/master_func/function_dialog.h"
#include "app/master_func/test_center.h"
#include "core/base/file_io.h"
#include "core/base/json.h"
#include "core/control/control_api.h"
#include "core/settings/settings.h"
#include "tests/support/gui_driver.h"
#include "tests/support/non_regular_files.h"
#include "tests/support/tempdir.h"
#include "tests/support/tool_hosts.h"

namespace kestrix {
namespace {

using test::NonRegularFile;

struct FileTargets : ::testing::Test {
    test::GuiTestApp t;
    test::GuiDriver gui;
    test::TempDir dir;
    std::shared_ptr<TrafficLog> traffic = std::make_shared<TrafficLog>();
    ControlApi api{start_engine(traffic), traffic};

    // The text of the message box in front, taken away.
    std::string take_message() {
        if (t.app.dialogs.empty()) return "no message";
        const auto* box = t.app.dialogs.back().state_as<MessageBoxState>();
        std::string text = box ? box->text : "another dialog";
        t.app.dialogs.clear();
        return text;
    }
    // A GUI command that asks for its file with the save dialog.
    std::string gui_command(const std::string& path, const std::function<void(GuiContext&)>& command) {
        gui.file_dialog.answers.push_back({path});
        gui.frame(command);
        return take_message();
    }
    // "code: message" of a control command on document 1.
    std::string control(const std::string& cmd, const std::string& path_key, const std::string& path) {
        Json args = Json::object();
        args.set(path_key, Json(path));
        args.set("doc", Json(1));
        auto r = api.dispatch(cmd, args);
        return r ? "ok" : r.error().code + ": " + r.error().message;
    }

    void SetUp() override {
        ASSERT_TRUE(add_window(t.app, new_poll_window(1, 3, 0, 10, 1000), std::nullopt).added);
        ASSERT_TRUE(api.create_control_doc(new_poll_window(1, 3, 0, 10, 1000), PollMode::off).ok());
    }

    PollDocument doc{new_poll_window(1, 3, 0, 10, 1000)};
    TrafficLog capture;

    struct Writer {
        const char* name;
        std::function<std::string(const std::string& path)> write;  // what the user is told
        // The printable page, written in the shared temporary folder under a name anyone
        // can foresee, never goes through a link.
        bool follows_links = true;
    };
    // Every writer of the program, each through its command.
    std::vector<Writer> writers() {
        return {
            {"doc.save", [&](const std::string& p) { return control("doc.save", "path", p); }},
            {"doc.export_csv", [&](const std::string& p) { return control("doc.export_csv", "path", p); }},
            {"log.start", [&](const std::string& p) { return control("log.start", "file", p); }},
            {"Save As",
             [&](const std::string& p) {
                 return gui_command(p, [&](GuiContext& g) { (void)save_document(t.app, g, 0, true); });
             }},
            {"Save Workspace",
             [&](const std::string& p) {
                 t.app.workspace_path.reset();
                 t.app.windows.front().document.path = dir.file("doc.mbp");
                 t.app.windows.front().document.modified = false;
                 return gui_command(p, [&](GuiContext& g) { save_workspace(t.app, g); });
             }},
            {"Export to CSV",
             [&](const std::string& p) { return gui_command(p, [&](GuiContext& g) { export_csv(t.app, g, 0); }); }},
            {"Export to Slave file",
             [&](const std::string& p) {
                 return gui_command(p, [&](GuiContext& g) { export_slave_file(t.app, g, 0); });
             }},
            {"text log setup",
             [&](const std::string& p) {
                 TextLogDialog d;
                 d.log.FileName = p;
                 auto r = apply_text_log_setup(d, doc, local_now());
                 return r ? "ok" : r.error();
             }},
            {"spreadsheet log setup",
             [&](const std::string& p) {
                 XlsxLogDialog d;
                 d.path = p;
                 auto r = start_xlsx_log(d, doc);
                 return r ? "ok" : r.error();
             }},
            {"traffic capture",
             [&](const std::string& p) { return start_traffic_capture(capture, p).value_or("ok"); }},
            {"traffic save", [&](const std::string& p) { return save_traffic(capture, p).value_or("ok"); }},
            {"chart CSV and PNG export",
             [&](const std::string& p) {
                 return write_chart_export(t.app, p, chart_png(t.app, true)) ? "ok" : take_message();
             }},
            {"value file",
             [&](const std::string& p) {
                 FunctionDialog d = new_function_dialog(16, false);
                 save_value_file(d, p);
                 return d.result_text;
             }},
            {"test center list",
             [&](const std::string& p) {
                 test::FakeToolHost host;
                 test_center_save_list(new_test_center(), p, host);
                 return host.messages.empty() ? "ok" : host.messages.back().text;
             }},
            {"scan export",
             [&](const std::string& p) {
                 test::FakeToolHost host;
                 return write_export_file(p, "1;2\n", host) || host.messages.empty() ? "ok" : host.messages.back().text;
             }},
            {"value names export",
             [&](const std::string& p) {
                 auto r = export_value_names(p, "1=one\n");
                 return r ? "ok" : r.error();
             }},
            {"printable page",
             [&](const std::string& p) { return write_private_file(p, "<html></html>").value_or("ok"); }, false},
            {"settings",
             [&](const std::string& p) {
                 auto r = save_settings_to(p, default_settings());
                 return r ? "ok" : write_error_text(p, r.error());
             }},
        };
    }
};

TEST_F(FileTargets, EveryWriterRefusesWhatIsNotARegularFileAndLeavesIt) {
    const std::vector<Writer> writers = this->writers();

    for (NonRegularFile kind : test::kNonRegularFiles) {
        for (const Writer& w : writers) {
            SCOPED_TRACE(std::string(w.name) + " over " + test::non_regular_file_name(kind));
            test::TempDir folder;
            // With an extension, so that no save dialog's caller adds its own.
            const std::string target = folder.file("target.x");
            if (auto why = test::make_non_regular_file(target, kind)) {
                std::cerr << "skipped: " << *why << "\n";  // no right to make a device node
                break;
            }
            const std::vector<std::string> before = test::file_names(folder.path());
            std::string told;
            {
                test::FifoWatch watch(target);
                told = w.write(target);
                EXPECT_FALSE(watch.released()) << "the writer waited on the FIFO";
            }
            EXPECT_NE(told.find(target + " is not a regular file."), std::string::npos) << told;
            EXPECT_TRUE(test::is_non_regular_file(target, kind));
            EXPECT_EQ(test::file_names(folder.path()), before);  // no temporary file left
        }
    }
}

TEST_F(FileTargets, EveryWriterFollowsLinksRefusesThoseLeadingNowhereAndTakesLongNames) {
    namespace fs = std::filesystem;
    using Names = std::vector<std::string>;
    std::string euros;
    for (int i = 0; i < 80; ++i) euros += "\u20AC";  // three bytes each
    const Names long_names = {std::string(253, 'n') + ".x", euros + ".x"};  // 255 and 242 bytes

    for (const Writer& w : writers()) {
        SCOPED_TRACE(w.name);
        // What the writer tells and how much it writes on a new name of its own.
        test::TempDir plain;
        const std::string told_plain = w.write(plain.file("target.x"));
        std::error_code ec;
        const auto size_plain = fs::file_size(plain.file("target.x"), ec);
        ASSERT_FALSE(ec) << told_plain;

        {  // A link to a regular file: the file is written, the link stays.
            test::TempDir folder;
            const std::string link = folder.file("target.x");
            ASSERT_TRUE(test::write_file(folder.file("real.x"), ""));
            fs::create_symlink("real.x", link);
            const std::string told = w.write(link);
            EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
            EXPECT_EQ(fs::read_symlink(link, ec), "real.x");
            EXPECT_EQ(test::file_names(folder.path()), (Names{"real.x", "target.x"}));
            if (w.follows_links) {
                EXPECT_EQ(told, told_plain);
                EXPECT_EQ(fs::file_size(folder.file("real.x"), ec), size_plain);
            } else {
                EXPECT_NE(told, told_plain);
                EXPECT_EQ(test::read_file(folder.file("real.x")), "");
            }
        }

        // Links that lead nowhere: refused and left as they were, nothing made anywhere.
        struct Unfollowable {
            const char* name;
            std::vector<std::pair<std::string, std::string>> links;  // name, where it points
            int reason;
        };
        const Unfollowable unfollowable[] = {
            {"a link to a missing file", {{"target.x", "missing.x"}}, ENOENT},
            {"links in a loop", {{"target.x", "other.x"}, {"other.x", "target.x"}}, ELOOP},
        };
        for (const Unfollowable& u : unfollowable) {
            SCOPED_TRACE(u.name);
            test::TempDir folder;
            for (const auto& [name, to] : u.links) fs::create_symlink(to, folder.file(name));
            const Names before = test::file_names(folder.path());
            const std::string link = folder.file("target.x");
            const std::string told = w.write(link);
            if (w.follows_links) {
                EXPECT_NE(told.find(link + " is a link that cannot be followed: " + std::strerror(u.reason)),
                          std::string::npos)
                    << told;
            } else {
                EXPECT_NE(told, told_plain);
            }
            EXPECT_EQ(test::file_names(folder.path()), before);
            for (const auto& [name, to] : u.links) {
                EXPECT_TRUE(fs::is_symlink(fs::symlink_status(folder.file(name))));
                EXPECT_EQ(fs::read_symlink(folder.file(name), ec), to);
            }
        }

        // Names up to the longest the system allows, however long the temporary's name.
        for (const std::string& name : long_names) {
            SCOPED_TRACE(std::to_string(name.size()) + " bytes");
            test::TempDir folder;
            EXPECT_EQ(w.write(folder.file(name)), told_plain);
            EXPECT_EQ(test::file_names(folder.path()), Names{name});
            EXPECT_EQ(fs::file_size(folder.file(name), ec), size_plain);
        }
    }
}

}  // namespace
}  // namespace kestrix

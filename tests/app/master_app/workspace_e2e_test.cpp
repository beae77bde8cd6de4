// The real program under a virtual X server beside its control server, whose own settings
// name a serial line: `ctl conn.set --connection 1` to the pymodbus device on 127.0.0.1 and
// `ctl conn.open` open a Modbus TCP link, and File > Save Workspace then writes that link,
// open, into the workspace (read back from the file). The save dialog is a stand-in
// zenity that answers at once.
#include <gtest/gtest.h>

#include "core/files/mbp.h"
#include "core/files/mbw.h"
#include "tests/support/xvfb_program.h"

namespace kestrix::test {
namespace {

class WorkspaceEndToEnd : public DeviceOnXvfbTest {};

TEST_F(WorkspaceEndToEnd, ASavedWorkspaceNamesTheLinkTheControlInterfaceOpened) {
    settings.auto_connect = false;
    settings.conn = ConnSettings{};  // a serial line
    settings.conn.serial_port = "/dev/ttyS7";
    settings.conn.port = 1502;
    const std::string document = files.file("boiler.mbp");
    ASSERT_TRUE(write_file(document, write_poll_document(new_poll_window(1, 3, 100, 10, 250))));
    const std::string workspace = files.file("plant.mbw");
    HeldFileDialog dialog(workspace);
    ASSERT_TRUE(dialog.ready());
    ASSERT_TRUE(dialog.release());  // it answers as it opens
    ASSERT_TRUE(start({document, "--control-port", "0", "--token", "s3cret"}, dialog.environment()));
    std::optional<std::uint16_t> port;
    while (!port) {
        auto line = program->err_line(30s);
        ASSERT_TRUE(line) << "the control server did not report its port";
        port = listening_port(*line);
    }
    const std::vector<std::string> control{"--port", std::to_string(*port), "--token", "s3cret"};
    auto ctl = [&](std::vector<std::string> args) {
        args.insert(args.begin() + 1, control.begin(), control.end());
        return run_ctl_binary(args);
    };
    const std::string device_port = std::to_string(peer->settings().port);
    auto set = ctl({"conn.set", "--connection", "1", "--ip-address", "127.0.0.1", "--server-port", device_port});
    ASSERT_EQ(set.first, 0) << set.second;
    auto opened = ctl({"conn.open"});
    ASSERT_EQ(opened.first, 0) << opened.second;

    // Alt+F holds New; Save Workspace... is the eleventh entry below it.
    ASSERT_TRUE(key("alt+f"));
    ASSERT_TRUE(screen->wait_until_shown({"Save Workspace"})) << screen->last();
    for (int i = 0; i < 11; ++i) ASSERT_TRUE(key("Down"));
    ASSERT_TRUE(key("Return"));
    auto text = wait_for([&] { return read_file_if_present(workspace); }, 30s);
    ASSERT_TRUE(text) << "no workspace was written; " << screen->last();
    EXPECT_NE(text->find("<Connection>1</Connection>"), std::string::npos) << *text;
    const auto saved = read_workspace_xml(*text);
    ASSERT_TRUE(saved) << file_error_text(saved.error());
    EXPECT_EQ(saved->conn.conn_type, ConnType::tcp);
    EXPECT_EQ(saved->conn.host, "127.0.0.1");
    EXPECT_EQ(std::to_string(saved->conn.port), device_port);
    EXPECT_TRUE(saved->port_open);
    ASSERT_EQ(saved->documents.size(), 1u);
    EXPECT_EQ(saved->documents[0].path, "boiler.mbp");

    ASSERT_TRUE(x->request_close(*window));
    EXPECT_EQ(program->wait(30s), 0);
}

}  // namespace
}  // namespace kestrix::test

/*
 * Checks the reader that turns the older binary workspace files into a Workspace. A
 * LegacyWorkspace is filled in, turned into bytes by build and read through read_workspace_ok or
 * read_workspace_error. The connection settings are set by word index, the chart block has a
 * version of its own, and the document records follow. The last test writes a converted workspace
 * as XML and reads it back.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/files/legacy.h"
#include "core/files/mbw.h"
#include "core/files/placement.h"
#include "tests/support/legacy_builder.h"
#include "tests/support/read_results.h"

namespace kestrix {
namespace {

using test::Bytes;
using test::LegacyWorkspace;

Workspace read_workspace_ok(const Bytes& b) { return test::read_value(read_legacy_workspace(b), default_workspace()); }

std::string read_workspace_error(const Bytes& b) { return test::read_error_text(read_legacy_workspace(b)); }

TEST(LegacyWorkspace, VersionsAndEndOfData) {
    EXPECT_EQ(read_workspace_error({1, 2, 3}), "File corrupted. unexpected end of data reading bytes at offset 0");
    EXPECT_EQ(read_workspace_error({}), "File corrupted. unexpected end of data reading bytes at offset 0");
    // The first four bytes are 0x0E74, which is 3700, a version that is read. The four bytes after
    // it are too few for the next block, so the error names offset 4.
    EXPECT_EQ(read_workspace_error({0x74, 0x0E, 0, 0, 1, 2, 3, 4}), "File corrupted. unexpected end of data reading bytes at offset 4");
    for (std::uint32_t v : {3600u, 9999u, 11000u}) {
        Bytes b;
        test::put32(b, v);
        EXPECT_EQ(read_workspace_error(b), "This file needs a newer version of the program.") << v;
    }
}

TEST(LegacyWorkspace, Version3700) {
    LegacyWorkspace w;
    w.version = 3700;
    Workspace ws = read_workspace_ok(build(w));
    EXPECT_EQ(ws.conn.host, "127.0.0.1");
    EXPECT_TRUE(ws.conn.dtr);
    EXPECT_EQ(ws.dpi, 96u);
    EXPECT_TRUE(ws.documents.empty());
    EXPECT_EQ(ws.series, default_chart_series());
    EXPECT_EQ(ws.placement, w.placement);

    // The 3700 path stands in the record itself, single-byte, up to a zero byte.
    test::LegacyWorkspaceDoc doc;
    const std::string path = "C:\\data\\a.mbp";
    std::copy(path.begin(), path.end(), doc.record.begin() + 300);
    doc.record[300 + path.size() - 1] = 0xE9;  // bytes above 127 are ISO 8859-1
    test::LegacyWorkspaceDoc full;
    // With no zero byte up to the end of the record, the path is cut to 259 characters.
    std::fill(full.record.begin() + 300, full.record.end(), 'x');
    w.documents = {doc, full};
    ws = read_workspace_ok(build(w));
    ASSERT_EQ(ws.documents.size(), 2u);
    EXPECT_EQ(ws.documents[0].path, "C:\\data\\a.mb\xC3\xA9");
    EXPECT_EQ(ws.documents[1].path, std::string(259, 'x'));
}

TEST(LegacyWorkspace, ConnectionBlockRules) {
    struct Case {
        std::size_t word;
        std::uint32_t value;
        std::uint32_t version;
        std::function<void(const Workspace&)> check;
    };
    // Word 23 switches DTR in version 6000 but has no effect in 4200. The baud word is an index: 9
    // means 300, 17 means 921600, and 18 is past the list and gives 9600. The connect timeout is
    // uneven: 50 is too low and gives 3000, not the minimum of 100, while 40000 is cut to 30000.
    const Case cases[] = {
        {23, 0, 6000, [](const Workspace& ws) { EXPECT_FALSE(ws.conn.dtr); }},
        {23, 0, 4200, [](const Workspace& ws) { EXPECT_TRUE(ws.conn.dtr); }},
        {1, 9, 9000, [](const Workspace& ws) { EXPECT_EQ(ws.conn.baud, 300u); }},
        {1, 17, 9000, [](const Workspace& ws) { EXPECT_EQ(ws.conn.baud, 921600u); }},
        {1, 18, 9000, [](const Workspace& ws) { EXPECT_EQ(ws.conn.baud, 9600u); }},
        {21, 50, 9000, [](const Workspace& ws) { EXPECT_EQ(ws.conn.connect_timeout_ms, 3000u); }},
        {21, 100, 9000, [](const Workspace& ws) { EXPECT_EQ(ws.conn.connect_timeout_ms, 100u); }},
        {21, 40000, 9000, [](const Workspace& ws) { EXPECT_EQ(ws.conn.connect_timeout_ms, 30000u); }},
        {5, 10, 9000, [](const Workspace& ws) { EXPECT_EQ(ws.conn.response_timeout_ms, 50u); }},
        {11, 0, 9000, [](const Workspace& ws) { EXPECT_EQ(ws.conn.port, 1); }},
        {11, 70000, 9000, [](const Workspace& ws) { EXPECT_EQ(ws.conn.port, 65535); }},
        {20, 9, 9000, [](const Workspace& ws) { EXPECT_EQ(code_of(ws.conn.conn_type), 5); }},
        {3, 5, 9000, [](const Workspace& ws) { EXPECT_EQ(code_of(ws.conn.parity), 2); }},
        {12, 1, 9000, [](const Workspace& ws) { EXPECT_TRUE(ws.port_open); }},
    };
    for (const auto& c : cases) {
        LegacyWorkspace w;
        w.version = c.version;
        w.words[c.word] = c.value;
        // The checks are lambdas in the table, so the trace is what tells which case failed.
        SCOPED_TRACE("word " + std::to_string(c.word) + " = " + std::to_string(c.value));
        c.check(read_workspace_ok(build(w)));
    }
    // Data bits: RTU on a serial line or RTU/ASCII over TCP or UDP always has eight.
    struct Bits {
        std::uint32_t mode, type, bits;
    } bits[] = {{0, 0, 8}, {1, 0, 7}, {0, 1, 7}, {0, 3, 8}};
    for (const auto& b : bits) {
        LegacyWorkspace w;
        // Word 2 at 0 asks for seven data bits, so an eight in the result shows that the mode and
        // connection type overrode it.
        w.words[2] = 0;
        w.words[9] = b.mode;
        w.words[20] = b.type;
        EXPECT_EQ(read_workspace_ok(build(w)).conn.data_bits, b.bits) << b.mode << " " << b.type;
    }
}

TEST(LegacyWorkspace, ChartBlock) {
    LegacyWorkspace w;
    w.version = 10010;
    w.chart_version = 10000;  // no extended items: the series follow the four floats
    // Action 7 is cut to 4, and a span of 0 is raised to 1.
    w.action = 7;
    w.span = 0;
    w.left_min = -3;
    // The colour has red in its low byte: 0x00FF8000 gives red 0, green 128 and blue 255.
    w.series[0] = {0, 1, 1.5, 0x00FF8000, "Flow"};
    Workspace ws = read_workspace_ok(build(w));
    EXPECT_EQ(ws.action, 4u);
    EXPECT_EQ(ws.x_axis_max, 1u);
    EXPECT_EQ(ws.y_left_min, -3);
    EXPECT_EQ(ws.series[0], (ChartSeries{"Flow", 1.5, true, 0, 128, 255}));
    EXPECT_EQ(ws.series[1], (ChartSeries{"", 0, false, 0, 0, 0}));

    // Only the chart block's version changes, the file stays at 10010. From here the extended
    // items are read, with legend position 9 cut to 2 and time unit 3 cut to 1.
    w.chart_version = 10020;
    w.title = "Tank";
    w.title_visible = 1;
    w.legend_position = 9;
    w.time_unit = 3;
    w.white = 1;
    ws = read_workspace_ok(build(w));
    EXPECT_EQ(ws.chart_title, "Tank");
    EXPECT_TRUE(ws.title_visible);
    EXPECT_EQ(ws.legend_position, 2u);
    EXPECT_EQ(ws.time_unit, 1u);
    // The white flag is set in the block but is not used at chart version 10020; at 10050 it is.
    EXPECT_FALSE(ws.white_background);
    w.chart_version = 10050;
    EXPECT_TRUE(read_workspace_ok(build(w)).white_background);
}

TEST(LegacyWorkspace, DocumentRecordsAndCustomSpeed) {
    LegacyWorkspace w;
    w.version = 10090;
    w.dpi = 5000;
    w.custom_speed = 0;
    w.custom_on = 1;
    test::LegacyWorkspaceDoc doc;
    Bytes p = test::placement_bytes(1, 1, 2, 300, 400);
    // The window placement stands at the start of the document record. The path is given outside
    // the record, unlike in version 3700.
    std::copy(p.begin(), p.end(), doc.record.begin());
    doc.path = "a.mbp";
    w.documents = {doc};
    Workspace ws = read_workspace_ok(build(w));
    EXPECT_EQ(ws.dpi, 1000u);
    EXPECT_EQ(ws.conn.custom_baud_value, 1u);
    EXPECT_TRUE(ws.conn.custom_baud);
    EXPECT_EQ(ws.conn.host, "10.0.0.5");
    ASSERT_EQ(ws.documents.size(), 1u);
    EXPECT_EQ(ws.documents[0].path, "a.mbp");
    EXPECT_EQ(ws.documents[0].placement, p);

    // The extra bytes are taken as the start of another document record. Thirty are too few for
    // one, so the error points to where they begin.
    w.trailing = Bytes(30, 0);
    Bytes b = build(w);
    EXPECT_EQ(read_workspace_error(b), "File corrupted. unexpected end of data reading bytes at offset " +
                                 std::to_string(b.size() - 30));
    w.trailing.clear();
    w.custom_speed = 200000000;
    // The custom speed is held between 1 and 100000000, so the 0 above became 1.
    EXPECT_EQ(read_workspace_ok(build(w)).conn.custom_baud_value, 100000000u);
    // Versions without the custom speed words keep the defaults.
    w.version = 10010;
    EXPECT_EQ(read_workspace_ok(build(w)).conn.custom_baud_value, 9600u);
}

TEST(LegacyWorkspace, ConvertedWorkspaceSavesAndReopens) {
    LegacyWorkspace w;
    w.version = 10090;
    // Several words sit at the top of their range, such as port 65535 in word 11 and connect
    // timeout 30000 in word 21, so the XML reader has to accept the extremes that the conversion
    // lets through.
    w.words = {0, 12, 0, 1, 1, 100000, 1, 0, 1, 1, 100, 65535, 1, 0, 0, 0, 0, 0, 1000, 1, 4, 30000, 1, 1};
    w.title = "t";
    test::LegacyWorkspaceDoc doc;
    doc.path = "plant/pump.mbp";
    // The same document is listed twice, and both entries must survive.
    w.documents = {doc, doc};
    Workspace ws = read_workspace_ok(build(w));
    auto back = read_workspace_xml(write_workspace_xml(ws));
    ASSERT_TRUE(back.ok()) << file_error_text(back.error());
    EXPECT_EQ(back->conn, ws.conn);
    EXPECT_EQ(back->series, ws.series);
    EXPECT_EQ(back->documents.size(), 2u);
    EXPECT_EQ(back->documents[1].path, "plant/pump.mbp");
}

}  // namespace
}  // namespace kestrix

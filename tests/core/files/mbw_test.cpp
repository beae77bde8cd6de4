/*
 * Checks that workspace XML is read into a Workspace, and that writing one gives text the reader
 * accepts again. The read tests pass small XML strings through read_mbw_ok or read_mbw_error and
 * compare fields, defaults and exact error texts. The write tests build a Workspace in memory,
 * turn it into text with write_workspace_xml and read that back, so they rely on the reader
 * behaving as the earlier tests pin it down. Where the writer replaces or clamps a value, the
 * expected result is the replacement and not the value that was put in.
 */
#include "core/files/mbw.h"

#include <gtest/gtest.h>

#include "core/files/placement.h"
#include "tests/support/read_results.h"
#include "tests/support/xml_check.h"

namespace kestrix {
namespace {

Workspace read_mbw_ok(std::string_view text) { return test::read_value(read_workspace_xml(text)); }

std::string read_mbw_error(std::string_view text) { return test::read_error_text(read_workspace_xml(text)); }

// Wraps the children in the outer Connection element. That element may itself hold a child also
// called Connection, which carries the numeric connection type, so the same tag has a different
// meaning at each level.
std::string conn(std::string_view children) { return "<DoduroVoru><Connection>" + std::string(children) + "</Connection></DoduroVoru>"; }

// Gives the rectangle as left, top, right, bottom. The WP element writes it as left, right, top,
// bottom, so expected lists here do not follow the order of the attributes in the XML.
std::vector<std::int32_t> placement_rect(std::span<const std::uint8_t> p) {
    return {placement_field(p, kPlLeft), placement_field(p, kPlTop), placement_field(p, kPlRight),
            placement_field(p, kPlBottom)};
}

TEST(WorkspaceRead, EmptyRootGivesDefaults) {
    EXPECT_EQ(read_mbw_ok("<DoduroVoru/>"), default_workspace());
    // The name of the root element is not checked: an unknown root with no children gives the
    // defaults just as the usual one does.
    EXPECT_EQ(read_mbw_ok("<Anything/>"), default_workspace());
    const auto series = default_chart_series();
    ASSERT_EQ(series.size(), 12u);
    EXPECT_EQ(series[0], (ChartSeries{"", 0, false, 0, 255, 0}));
    EXPECT_EQ(series[6], (ChartSeries{"", 0, false, 192, 192, 192}));
    EXPECT_EQ(series[11], (ChartSeries{"", 0, false, 128, 0, 128}));
    Workspace ws = default_workspace();
    EXPECT_EQ(ws.conn.host, "127.0.0.1");
    EXPECT_EQ(ws.conn.port, 502);
    EXPECT_EQ(ws.y_left_max, 100);
    EXPECT_EQ(ws.x_axis_max, 100u);
}

TEST(WorkspaceRead, Connection) {
    Workspace empty = read_mbw_ok(conn(""));
    ConnSettings expected;
    // A Connection element that is present but empty still reads DTR and RTSToggle as on, so both
    // flags have to be set on the expected value. Turning them off takes an explicit 0, as in the
    // full example below.
    expected.dtr = expected.rts_toggle = true;
    EXPECT_EQ(empty.conn, expected);
    EXPECT_FALSE(empty.port_open);

    // Gives the fields values that can be told apart, some of them on a limit: a response timeout
    // of 50 is the lowest accepted value, and connection type 5 is the highest. The blanks around
    // the host and file names are deliberate.
    Workspace full = read_mbw_ok(conn(
        "<Connection>5</Connection><Port>7</Port><BaudRate>19200</BaudRate><DataBits>7</DataBits><Parity>1</Parity>"
        "<StopBits>2</StopBits><EnableCustomBaudRate>1</EnableCustomBaudRate><CustomBaudRate>250000</CustomBaudRate>"
        "<DSR>1</DSR><CTS>1</CTS><DTR>0</DTR><RTSToggle>0</RTSToggle><CLRRTSDelay>100</CLRRTSDelay>"
        "<RemoveEcho>1</RemoveEcho><Mode>1</Mode><ResponeTimeout>50</ResponeTimeout>"
        "<DelayBetweenPolls>1000</DelayBetweenPolls><IPAddress> plc.local </IPAddress><ServerPort>802</ServerPort>"
        "<ConnectionTimeout>30000</ConnectionTimeout><IPv6>1</IPv6><KeyFileName> k.pem</KeyFileName>"
        "<CRTFileName>c.pem </CRTFileName><PortOpen>1</PortOpen>"));
    const ConnSettings& c = full.conn;
    EXPECT_EQ(code_of(c.conn_type), 5);
    EXPECT_EQ(c.baud, 19200u);
    EXPECT_EQ(c.data_bits, 7);
    EXPECT_EQ(code_of(c.parity), 1);
    EXPECT_EQ(c.stop_bits, 2);
    EXPECT_TRUE(c.custom_baud && c.dsr && c.cts && c.remove_echo && c.ipv6);
    EXPECT_FALSE(c.dtr || c.rts_toggle);
    EXPECT_EQ(c.custom_baud_value, 250000u);
    EXPECT_EQ(c.rts_delay_ms, 100u);
    EXPECT_EQ(code_of(c.mode), 1);
    EXPECT_EQ(c.response_timeout_ms, 50u);
    EXPECT_EQ(c.delay_between_polls_ms, 1000u);
    // Text fields keep their leading and trailing blanks. A reader that trimmed them would fail
    // here and on the two file names below.
    EXPECT_EQ(c.host, " plc.local ");
    EXPECT_EQ(c.port, 802);
    EXPECT_EQ(c.connect_timeout_ms, 30000u);
    EXPECT_EQ(c.key_file, " k.pem");
    EXPECT_EQ(c.cert_file, "c.pem ");
    EXPECT_TRUE(full.port_open);
    // The key files belong to the TLS connection only.
    Workspace tcp = read_mbw_ok(conn("<Connection>1</Connection><KeyFileName>k</KeyFileName><CRTFileName>c</CRTFileName>"));
    // Type 1 drops both names although the elements are present, while type 5 in the full example
    // kept them.
    EXPECT_TRUE(tcp.conn.key_file.empty() && tcp.conn.cert_file.empty());

    const std::pair<std::string, std::string> errors[] = {
        {"<Port>300</Port>", "value 300 of <Port> out of range (1..256)"},
        {"<BaudRate>fast</BaudRate>", "bad number in <BaudRate>"},
        {"<ServerPort>0</ServerPort>", "value 0 of <ServerPort> out of range (1..65535)"},
        {"<ResponeTimeout>20</ResponeTimeout>", "value 20 of <ResponeTimeout> out of range (50..100000)"},
        {"<Connection>6</Connection>", "value 6 of <Connection> out of range (0..5)"},
    };
    for (const auto& [children, message] : errors) {
        EXPECT_EQ(read_mbw_error(conn(children)), "File error at line 1: " + message) << children;
    }
}

TEST(WorkspaceRead, ChartSeriesDocumentsAndUnknowns) {
    std::string series = "<Series>";
    // Writes 14 entries where a workspace holds 12. The two surplus ones, s12 and s13, are dropped
    // without an error.
    for (int i = 0; i < 14; ++i) series += "<Serie name='s" + std::to_string(i) + "'/>";
    series += "</Series>";
    // Mixes known and unknown elements. Extra must be kept as an unknown element, while
    // DoduroVoruWorkspace directly under the root and Other inside Documents must not turn up in
    // that list.
    Workspace ws = read_mbw_ok(
        "<DoduroVoru><Extra a='1'><In>t</In></Extra><DoduroVoruWorkspace/>"
        "<ChartData Action='4' xAxisMax='36000' yAxisLeftMin='-1.5' ChartTitle=' T ' ShowLegend='1' TimeUnit='1'/>" +
        series +
        "<Documents><Document><FilePath>a.mbp</FilePath><WP left='1' right='500' top='2' bottom='300'/></Document>"
        "<Other/><Document/></Documents></DoduroVoru>");
    EXPECT_EQ(ws.action, 4u);
    EXPECT_EQ(ws.x_axis_max, 36000u);
    EXPECT_EQ(ws.y_left_min, -1.5);
    // The ChartData element has no yAxisLeftMax, so the default of 100 stays although its
    // neighbour yAxisLeftMin was read.
    EXPECT_EQ(ws.y_left_max, 100);
    EXPECT_EQ(ws.chart_title, " T ");
    EXPECT_TRUE(ws.show_legend);
    EXPECT_EQ(ws.time_unit, 1u);
    ASSERT_EQ(ws.series.size(), 12u);
    EXPECT_EQ(ws.series[0], (ChartSeries{"s0", 0, false, 0, 0, 0}));  // replaced whole: black
    EXPECT_EQ(ws.series[11].name, "s11");
    // Two Document elements give two documents; Other between them is skipped. The empty Document
    // still takes a place in the list, with an empty path.
    ASSERT_EQ(ws.documents.size(), 2u);
    EXPECT_EQ(ws.documents[0].path, "a.mbp");
    EXPECT_EQ(placement_rect(ws.documents[0].placement), (std::vector<std::int32_t>{1, 2, 500, 300}));
    EXPECT_EQ(ws.documents[1], WorkspaceDocument{});
    ASSERT_EQ(ws.unknown_elements.size(), 1u);
    EXPECT_EQ(ws.unknown_elements[0].name, "Extra");

    // With three entries only places 0 to 2 are replaced. Place 3 and later keep the default
    // colours, so a short list does not shrink the set.
    Workspace three = read_mbw_ok("<DoduroVoru><Series><Serie color_r='9'/><Serie/><Serie/></Series></DoduroVoru>");
    EXPECT_EQ(three.series[0].red, 9);
    EXPECT_EQ(three.series[3], default_chart_series()[3]);

    // Attribute errors have their own wording, with the name and value joined by an equals sign.
    // An x axis maximum of 0 is refused because the range starts at 1.
    const std::pair<std::string, std::string> errors[] = {
        {"<ChartData Action='5'/>", "attribute Action=5 out of range (0..4)"},
        {"<ChartData xAxisMax='0'/>", "attribute xAxisMax=0 out of range (1..36000)"},
        {"<Series><Serie color_g='300'/></Series>", "attribute color_g=300 out of range (0..255)"},
        {"<Series><Serie offset='x'/></Series>", "bad number in attribute offset"},
    };
    for (const auto& [body, message] : errors) {
        EXPECT_EQ(read_mbw_error("<DoduroVoru>" + body + "</DoduroVoru>"), "File error at line 1: " + message) << body;
    }
    // A major version of 51 is refused with a plain message that has no "File error at line" in
    // front, so the helper text used in the loop above does not apply.
    EXPECT_EQ(read_mbw_error("<DoduroVoru><Version major='51'/></DoduroVoru>"),
              "This file needs a newer version of the program.");
}

TEST(WorkspaceWrite, DefaultForm) {
    const std::string text = write_workspace_xml(default_workspace());
    // Pins the exact layout: three blanks for each level and the order of the elements. Searching
    // for fragments leaves the rest of the text free to change without breaking this test.
    EXPECT_NE(text.find("   <Connection>\n      <Connection>0</Connection>\n      <Port>1</Port>\n"
                        "      <BaudRate>9600</BaudRate>\n"),
              std::string::npos);
    EXPECT_NE(text.find("   <WP left=\"60\" right=\"1260\" top=\"40\" bottom=\"820\" ShowCmd=\"1\" MaxPosX=\"-1\" "
                        "MaxPosY=\"-1\" MinPosX=\"-1\" MinPosY=\"-1\"/>\n"
                        "   <ChartData Action=\"0\" xAxisMax=\"100\" yAxisLeftMin=\"0\" yAxisLeftMax=\"100\" "
                        "yAxisRightMin=\"0\" yAxisRightMax=\"100\" LegendPosition=\"0\" ShowLegend=\"0\" "
                        "TimeUnit=\"0\" ChartTitle=\"\" ChartTitleVisible=\"0\" WhiteBackGround=\"0\"/>\n"
                        "   <Series>\n      <Serie rightAxis=\"0\" offset=\"0\" color_r=\"0\" color_g=\"255\" "
                        "color_b=\"0\" name=\"\"/>\n"),
              std::string::npos);
    // An empty document list is still written, as a self-closing element after the series.
    EXPECT_TRUE(text.ends_with("   </Series>\n   <Documents/>\n</DoduroVoru>\n"));
    EXPECT_EQ(test::xmllint_check(text), "");
    // The written text carries the rectangle 60, 40, 1260, 820, so reading it back gives a
    // workspace with that placement filled in. The expected value needs the same bytes before the
    // two can be compared.
    Workspace expected = default_workspace();
    WindowPlacement main = make_placement(1, 60, 40, 1260, 820);
    expected.placement.assign(main.begin(), main.end());
    EXPECT_EQ(read_mbw_ok(text), expected);
}

TEST(WorkspaceWrite, PlacementsFallBackToDefaults) {
    Workspace ws = default_workspace();
    // The main window's fallback scales with the dpi: 144 is 1.5 times 96, so 60, 40, 1260, 820
    // becomes 90, 60, 1890, 1230.
    ws.dpi = 144;
    ws.documents.push_back({"x.mbp", {}});
    // A window of 100 by 100 is a complete record but too small to be usable, so it is replaced
    // just like the empty placement of the first document. The fallback for documents is 24, 24,
    // 600, 420 and does not scale with the dpi.
    WindowPlacement small = make_placement(1, 0, 0, 100, 100);
    ws.documents.push_back({"y.mbp", std::vector<std::uint8_t>(small.begin(), small.end())});
    Workspace back = read_mbw_ok(write_workspace_xml(ws));
    EXPECT_EQ(placement_rect(back.placement), (std::vector<std::int32_t>{90, 60, 1890, 1230}));
    EXPECT_EQ(placement_rect(back.documents[0].placement), (std::vector<std::int32_t>{24, 24, 600, 420}));
    EXPECT_EQ(placement_rect(back.documents[1].placement), (std::vector<std::int32_t>{24, 24, 600, 420}));
    ws.dpi = 50;  // written as 72, the lowest the reader accepts
    Workspace low = read_mbw_ok(write_workspace_xml(ws));
    EXPECT_EQ(low.dpi, 72u);
    // The scaling uses the clamped dpi: 72 / 96 is 0.75, which turns 60 into 45 and 1260 into 945.
    // Using the raw 50 would give a smaller window.
    EXPECT_EQ(placement_rect(low.placement), (std::vector<std::int32_t>{45, 30, 945, 615}));
}

// The reader refuses numbers outside its ranges, so a workspace holding one would be written to a
// file that could not be opened again. The writer therefore moves each of these values to the
// nearest limit.
TEST(WorkspaceWrite, EveryFieldIsWrittenWithinTheReadersRange) {
    Workspace ws = default_workspace();
    ConnSettings& c = ws.conn;
    // The cast stores a code that has no place in the reader's range: 9 where the types end at 5.
    // It must be written as 5.
    c.conn_type = static_cast<ConnType>(9);
    c.baud = 100;
    c.data_bits = 5;
    c.parity = static_cast<Parity>(7);
    c.stop_bits = 0;
    c.custom_baud_value = 0;
    c.rts_delay_ms = 500;
    c.mode = static_cast<SerialMode>(3);
    c.response_timeout_ms = 20;
    c.delay_between_polls_ms = 5000;
    c.port = 0;
    c.connect_timeout_ms = 50;
    ws.action = 9;
    ws.x_axis_max = 0;
    ws.legend_position = 5;
    ws.time_unit = 4;
    ws.dpi = 5000;
    Workspace back = read_mbw_ok(write_workspace_xml(ws));
    EXPECT_EQ(code_of(back.conn.conn_type), 5);
    EXPECT_EQ(back.conn.baud, 300u);
    EXPECT_EQ(back.conn.data_bits, 7);
    EXPECT_EQ(code_of(back.conn.parity), 2);
    EXPECT_EQ(back.conn.stop_bits, 1);
    EXPECT_EQ(back.conn.custom_baud_value, 1u);
    EXPECT_EQ(back.conn.rts_delay_ms, 100u);
    EXPECT_EQ(code_of(back.conn.mode), 1);
    EXPECT_EQ(back.conn.response_timeout_ms, 50u);
    EXPECT_EQ(back.conn.delay_between_polls_ms, 1000u);
    EXPECT_EQ(back.conn.port, 1);
    EXPECT_EQ(back.conn.connect_timeout_ms, 100u);
    EXPECT_EQ(back.action, 4u);
    EXPECT_EQ(back.x_axis_max, 1u);
    EXPECT_EQ(back.legend_position, 2u);
    EXPECT_EQ(back.time_unit, 1u);
    EXPECT_EQ(back.dpi, 1000u);
    // The first baud rate was below the range and became 300; this one is above it and must stop
    // at 921600.
    c.baud = 2000000;
    EXPECT_EQ(read_mbw_ok(write_workspace_xml(ws)).conn.baud, 921600u);
}

TEST(WorkspaceRoundTrip, WrittenWorkspaceReadsBackTheSame) {
    Workspace ws = default_workspace();
    // The type has to be TLS here, since the reader drops the key and certificate names for type 1
    // and the comparison at the end would fail.
    ws.conn.conn_type = ConnType::tls;
    // Holds the characters that need escaping in XML, so a missed or doubled escape changes the
    // host that is read back.
    ws.conn.host = "plc <1> & \"two\"";
    ws.conn.key_file = "/keys/client.key";
    ws.conn.cert_file = "/keys/client.crt";
    ws.conn.dtr = true;
    ws.port_open = true;
    WindowPlacement main = make_placement(2, 5, 6, 900, 700);
    ws.placement.assign(main.begin(), main.end());
    ws.chart_title = "Pressure's chart";
    ws.y_left_min = -0.5;
    ws.y_right_max = 1e-7;
    ws.white_background = ws.title_visible = true;
    ws.series[4] = ChartSeries{"Flow", 2.25, true, 1, 2, 3};
    WindowPlacement doc = make_placement(1, 10, 10, 400, 300);
    ws.documents = {{"/plant/a.mbp", std::vector<std::uint8_t>(doc.begin(), doc.end())}, {"b c.mbp", {}}};
    // Both documents need a usable placement, here 390 by 290. An empty one would be replaced on
    // writing and the result would differ from the input.
    ws.documents[1].placement.assign(doc.begin(), doc.end());
    ws.unknown_elements.push_back(with_text(new_element("Future"), "kept"));
    ws.dpi = 120;
    const std::string text = write_workspace_xml(ws);
    EXPECT_EQ(test::xmllint_check(text), "");
    // A second, independent XML reader must find the 12 series and the host with its escapes
    // undone.
    EXPECT_EQ(test::python_xml(text, "print(len(root.find('Series')), root.find('Connection/IPAddress').text)"),
              "12 plc <1> & \"two\"\n");
    Workspace back = read_mbw_ok(text);
    // The parser records the line on which an element starts, which a node made with the builders
    // does not have. It is reset because the comparison covers it.
    back.unknown_elements[0].line = 0;
    EXPECT_EQ(back, ws);
}

}  // namespace
}  // namespace kestrix

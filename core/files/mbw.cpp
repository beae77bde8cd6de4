/*
 * Reads a workspace document from XML into a `Workspace` and writes it back: connection, chart
 * settings, chart series, window placements and the paths of its poll documents. Reading starts
 * from `default_workspace`, checks the header first, overlays the elements that exist and stops at
 * the first failure. Connection and chart numbers out of range are refused on reading, whereas
 * writing pulls the stored ones into the same ranges. Root elements with unknown names are moved
 * into the workspace and copied back to the end of the root on writing, so they survive a round
 * trip. Listed poll documents are kept as paths and are not opened here.
 */
#include "core/files/mbw.h"

#include <algorithm>
#include <array>

#include "core/files/doc_limits.h"
#include "core/files/mbp.h"
#include "core/files/placement.h"
#include "core/base/try.h"
#include "core/files/xml_values.h"

namespace kestrix {

namespace {

// Every root element that is read or written here must be listed. An unlisted one would count as
// unknown and be written twice, once from its fields and once as a kept element; `Documents` would
// even be moved away before it is read.
constexpr std::array<std::string_view, 9> kKnownNames = {
    "FileSchema", "Version", "dpi", "WP", "Connection", "ChartData", "Series", "Documents", "DoduroVoruWorkspace",
};

XmlNode number_element(std::string_view name, std::uint64_t value) {
    return with_text(new_element(name), uint_text(value));
}
XmlNode flag_element(std::string_view name, bool value) { return with_text(new_element(name), value ? "1" : "0"); }

// Clamps in 64 bits and casts afterwards, so a narrow `T` cannot wrap before the limits are
// applied.
template <class T>
T clamp_to(std::uint64_t v, std::uint64_t lo, std::uint64_t hi) {
    return static_cast<T>(std::clamp(v, lo, hi));
}

// A number child into a field, when present.
template <class T>
Result<void, FileError> number_into(const XmlNode& e, std::string_view name, std::int64_t lo, std::int64_t hi, T& out) {
    KX_TRY(v, child_int(e, name, lo, hi));
    // The range was checked before this cast, which also turns numbers into enums such as
    // `conn_type`. When the child is absent, the value already in `out` stays.
    if (v) out = static_cast<T>(*v);
    return {};
}

// A flag child: on when present and nonzero, or, with `absent_on`, when absent too.
Result<void, FileError> flag_into(const XmlNode& e, std::string_view name, bool absent_on, bool& out) {
    KX_TRY(v, child_int(e, name, 0, 1));
    // Assigned even when the child is absent, so a default set in `out` beforehand does not count;
    // `absent_on` decides.
    out = v ? *v != 0 : absent_on;
    return {};
}

// The counterpart of `number_into` for attributes: an absent one leaves `out` alone, one out of
// range fails.
template <class T>
Result<void, FileError> attr_into(const XmlNode& e, std::string_view name, std::int64_t lo, std::int64_t hi, T& out) {
    KX_TRY(v, attr_int(e, name, lo, hi));
    if (v) out = static_cast<T>(*v);
    return {};
}

// An absent attribute means off and overwrites whatever default the field had, unlike in
// `attr_into`.
Result<void, FileError> attr_flag_into(const XmlNode& e, std::string_view name, bool& out) {
    KX_TRY(v, attr_int(e, name, 0, 1));
    out = v && *v != 0;
    return {};
}

// Takes the number without a range check; an absent attribute leaves `out` alone.
Result<void, FileError> f64_into(const XmlNode& e, std::string_view name, double& out) {
    KX_TRY(v, attr_f64(e, name));
    if (v) out = *v;
    return {};
}

// Collects everything in a local object and hands it to the workspace at the end, so a failure
// halfway leaves `ws.conn` as it was.
Result<void, FileError> read_connection(const XmlNode& e, Workspace& ws) {
    ConnSettings c;  // fields the form does not hold keep their defaults
    c.dtr = true;    // on when absent
    c.rts_toggle = true;
    KX_CHECK(number_into(e, "Connection", 0, 5, c.conn_type));
    // Checked for its range only: the number is not kept, and `connection_element` writes 1 in its
    // place.
    KX_CHECK(child_int(e, "Port", 1, 256));
    KX_CHECK(number_into(e, "BaudRate", 300, 921600, c.baud));
    KX_CHECK(number_into(e, "DataBits", 7, 8, c.data_bits));
    KX_CHECK(number_into(e, "Parity", 0, 2, c.parity));
    KX_CHECK(number_into(e, "StopBits", 1, 2, c.stop_bits));
    KX_CHECK(flag_into(e, "EnableCustomBaudRate", false, c.custom_baud));
    KX_CHECK(number_into(e, "CustomBaudRate", 1, 100000000, c.custom_baud_value));
    KX_CHECK(flag_into(e, "DSR", false, c.dsr));
    KX_CHECK(flag_into(e, "CTS", false, c.cts));
    KX_CHECK(flag_into(e, "DTR", true, c.dtr));
    KX_CHECK(flag_into(e, "RTSToggle", true, c.rts_toggle));
    KX_CHECK(number_into(e, "CLRRTSDelay", 0, 100, c.rts_delay_ms));
    KX_CHECK(flag_into(e, "RemoveEcho", false, c.remove_echo));
    KX_CHECK(number_into(e, "Mode", 0, 1, c.mode));
    KX_CHECK(number_into(e, "ResponeTimeout", 50, 100000, c.response_timeout_ms));
    KX_CHECK(number_into(e, "DelayBetweenPolls", 0, 1000, c.delay_between_polls_ms));
    if (auto host = child_text(e, "IPAddress")) c.host = std::move(*host);
    KX_CHECK(number_into(e, "ServerPort", 1, 65535, c.port));
    KX_CHECK(number_into(e, "ConnectionTimeout", 100, 30000, c.connect_timeout_ms));
    KX_CHECK(flag_into(e, "IPv6", false, c.ipv6));
    // The two file names are looked for only with a TLS connection; for other types such elements
    // are ignored and the fields keep their defaults.
    if (c.conn_type == ConnType::tls) {
        c.key_file = child_text(e, "KeyFileName").value_or("");
        c.cert_file = child_text(e, "CRTFileName").value_or("");
    }
    KX_CHECK(flag_into(e, "PortOpen", false, ws.port_open));
    ws.conn = std::move(c);
    return {};
}

// Writes straight into the workspace, so a failure leaves it partly changed; `read_workspace_root`
// then returns the error and drops it. The axis limits are not compared with each other, so a
// minimum may exceed its maximum.
Result<void, FileError> read_chart(const XmlNode& e, Workspace& ws) {
    KX_CHECK(attr_into(e, "Action", 0, 4, ws.action));
    KX_CHECK(attr_into(e, "xAxisMax", 1, 36000, ws.x_axis_max));
    KX_CHECK(f64_into(e, "yAxisLeftMin", ws.y_left_min));
    KX_CHECK(f64_into(e, "yAxisLeftMax", ws.y_left_max));
    KX_CHECK(f64_into(e, "yAxisRightMin", ws.y_right_min));
    KX_CHECK(f64_into(e, "yAxisRightMax", ws.y_right_max));
    KX_CHECK(attr_into(e, "LegendPosition", 0, 2, ws.legend_position));
    KX_CHECK(attr_flag_into(e, "ShowLegend", ws.show_legend));
    KX_CHECK(attr_into(e, "TimeUnit", 0, 1, ws.time_unit));
    if (auto title = find_attribute(e, "ChartTitle")) ws.chart_title = std::string(*title);
    KX_CHECK(attr_flag_into(e, "ChartTitleVisible", ws.title_visible));
    KX_CHECK(attr_flag_into(e, "WhiteBackGround", ws.white_background));
    return {};
}

Result<ChartSeries, FileError> read_serie(const XmlNode& e) {
    ChartSeries s;  // every attribute that is absent gives 0, off or empty
    KX_CHECK(attr_flag_into(e, "rightAxis", s.right_axis));
    KX_CHECK(f64_into(e, "offset", s.offset));
    // The limit of 255 lets each colour part fit its byte without being cut.
    KX_CHECK(attr_into(e, "color_r", 0, 255, s.red));
    KX_CHECK(attr_into(e, "color_g", 0, 255, s.green));
    KX_CHECK(attr_into(e, "color_b", 0, 255, s.blue));
    if (auto name = find_attribute(e, "name")) s.name = std::string(*name);
    return s;
}

// Numbers are forced into the ranges `read_connection` accepts, since one value outside them would
// make the whole workspace fail to open. A response timeout of 10, for example, is written as 50.
// A range changed here has to change there too.
XmlNode connection_element(const ConnSettings& c, bool port_open) {
    XmlNode e = new_element("Connection");
    auto& k = e.children;
    k.push_back(number_element("Connection", std::min<std::uint32_t>(code_of(c.conn_type), 5)));
    k.push_back(number_element("Port", 1));
    k.push_back(number_element("BaudRate", clamp_to<std::uint32_t>(c.baud, 300, 921600)));
    k.push_back(number_element("DataBits", clamp_to<std::uint32_t>(c.data_bits, 7, 8)));
    k.push_back(number_element("Parity", std::min<std::uint32_t>(code_of(c.parity), 2)));
    k.push_back(number_element("StopBits", clamp_to<std::uint32_t>(c.stop_bits, 1, 2)));
    k.push_back(flag_element("EnableCustomBaudRate", c.custom_baud));
    k.push_back(number_element("CustomBaudRate", clamp_to<std::uint32_t>(c.custom_baud_value, 1, 100000000)));
    k.push_back(flag_element("DSR", c.dsr));
    k.push_back(flag_element("CTS", c.cts));
    k.push_back(flag_element("DTR", c.dtr));
    k.push_back(flag_element("RTSToggle", c.rts_toggle));
    k.push_back(number_element("CLRRTSDelay", std::min<std::uint32_t>(c.rts_delay_ms, 100)));
    k.push_back(flag_element("RemoveEcho", c.remove_echo));
    k.push_back(number_element("Mode", std::min<std::uint32_t>(code_of(c.mode), 1)));
    k.push_back(number_element("ResponeTimeout", clamp_to<std::uint32_t>(c.response_timeout_ms, 50, 100000)));
    k.push_back(number_element("DelayBetweenPolls", std::min<std::uint32_t>(c.delay_between_polls_ms, 1000)));
    k.push_back(with_text(new_element("IPAddress"), c.host));
    k.push_back(number_element("ServerPort", clamp_to<std::uint32_t>(c.port, 1, 65535)));
    k.push_back(number_element("ConnectionTimeout", clamp_to<std::uint32_t>(c.connect_timeout_ms, 100, 30000)));
    k.push_back(flag_element("IPv6", c.ipv6));
    // True for TLS and for any type ordered after it, not for TLS alone.
    if (std::min(c.conn_type, ConnType::tls) == ConnType::tls) {
        k.push_back(with_text(new_element("KeyFileName"), c.key_file));
        k.push_back(with_text(new_element("CRTFileName"), c.cert_file));
    }
    k.push_back(flag_element("PortOpen", port_open));
    return e;
}

// The four whole numbers are held to the ranges of `read_chart`; the axis limits go out unchanged.
// Flags are written even when off, so each states its value.
XmlNode chart_element(const Workspace& ws) {
    XmlNode e = new_element("ChartData");
    e = with_attribute(std::move(e), "Action", std::min<std::uint32_t>(ws.action, 4));
    e = with_attribute(std::move(e), "xAxisMax", std::clamp<std::uint32_t>(ws.x_axis_max, 1, 36000));
    e = with_attribute(std::move(e), "yAxisLeftMin", ws.y_left_min);
    e = with_attribute(std::move(e), "yAxisLeftMax", ws.y_left_max);
    e = with_attribute(std::move(e), "yAxisRightMin", ws.y_right_min);
    e = with_attribute(std::move(e), "yAxisRightMax", ws.y_right_max);
    e = with_attribute(std::move(e), "LegendPosition", std::min<std::uint32_t>(ws.legend_position, 2));
    e = with_attribute(std::move(e), "ShowLegend", ws.show_legend ? "1" : "0");
    e = with_attribute(std::move(e), "TimeUnit", std::min<std::uint32_t>(ws.time_unit, 1));
    e = with_attribute(std::move(e), "ChartTitle", ws.chart_title);
    e = with_attribute(std::move(e), "ChartTitleVisible", ws.title_visible ? "1" : "0");
    return with_attribute(std::move(e), "WhiteBackGround", ws.white_background ? "1" : "0");
}

// Writes every attribute that `read_serie` looks for, so none of them falls back to its absent
// value.
XmlNode serie_element(const ChartSeries& s) {
    XmlNode e = with_attribute(new_element("Serie"), "rightAxis", s.right_axis ? "1" : "0");
    e = with_attribute(std::move(e), "offset", s.offset);
    e = with_attribute(std::move(e), "color_r", std::uint32_t{s.red});
    e = with_attribute(std::move(e), "color_g", std::uint32_t{s.green});
    e = with_attribute(std::move(e), "color_b", std::uint32_t{s.blue});
    return with_attribute(std::move(e), "name", s.name);
}

// The test has to come first, because `first` requires a span of at least `kPlacementSize` bytes.
// Any bytes beyond that are not written.
XmlNode usable_or(std::span<const std::uint8_t> placement, const WindowPlacement& fallback) {
    if (placement_usable(placement)) return placement_element(placement.first(kPlacementSize));
    return placement_element(fallback);
}

}  // namespace

// One series per row of the table: no name, offset 0, left axis and the colour as red, green,
// blue. The array's size is `kWorkspaceSeriesCount`, so raising that constant without adding rows
// would give black series.
std::vector<ChartSeries> default_chart_series() {
    static constexpr std::uint8_t kColors[kWorkspaceSeriesCount][3] = {
        {0, 255, 0},     {255, 255, 0},   {0, 0, 255},   {255, 0, 0},   {0, 255, 255}, {255, 0, 255},
        {192, 192, 192}, {128, 128, 128}, {128, 0, 0},   {128, 128, 0}, {0, 128, 0},   {128, 0, 128},
    };
    std::vector<ChartSeries> out;
    for (const auto& c : kColors) out.push_back(ChartSeries{{}, 0, false, c[0], c[1], c[2]});
    return out;
}

// The series are filled here because `read_workspace_root` assigns to existing slots and never
// adds any.
Workspace default_workspace() {
    Workspace ws;
    ws.series = default_chart_series();
    return ws;
}

// The pointers refer into `root_children` and hold only as long as that vector is neither changed
// nor destroyed.
std::vector<const XmlNode*> unknown_workspace_elements(const std::vector<XmlNode>& root_children) {
    std::vector<const XmlNode*> out;
    for (const auto& c : root_children) {
        if (std::find(kKnownNames.begin(), kKnownNames.end(), c.name) == kKnownNames.end()) out.push_back(&c);
    }
    return out;
}

// Parses within the workspace limits and turns a parser error into a `FileError` with its message
// and line.
Result<Workspace, FileError> read_workspace_xml(std::string_view text) {
    auto parsed = parse_xml(text, kWorkspaceLimits);
    if (!parsed) return fail(FileError::xml(parsed.error().message, parsed.error().line));
    return read_workspace_root(std::move(parsed).value());
}

// Takes the root by value because unknown elements are moved out of it. An absent element leaves
// the matching part of the default workspace in place.
Result<Workspace, FileError> read_workspace_root(XmlNode root) {
    Workspace ws = default_workspace();
    KX_TRY(dpi, check_document_header(root.children));
    ws.dpi = dpi;
    if (const XmlNode* conn = find_child(root, "Connection")) KX_CHECK(read_connection(*conn, ws));
    if (const XmlNode* wp = find_child(root, "WP")) {
        WindowPlacement p = read_placement_element(*wp);
        ws.placement.assign(p.begin(), p.end());
    }
    if (const XmlNode* chart = find_child(root, "ChartData")) KX_CHECK(read_chart(*chart, ws));
    if (const XmlNode* series = find_child(root, "Series")) {
        for (auto [k, serie] : children_named(*series, "Serie")) {
            // Surplus series are ignored unread, which also keeps the index inside `ws.series`. If
            // there are fewer, the remaining slots keep their default colours.
            if (k >= kWorkspaceSeriesCount) break;
            KX_TRY(s, read_serie(serie));
            ws.series[k] = std::move(s);
        }
    }
    for (const XmlNode* unknown : unknown_workspace_elements(root.children)) {
        // The pointer is const, so its distance from the start of the vector gives the index of
        // the element to move. Moving empties the element but does not shrink the vector, and the
        // remaining pointers stay valid.
        ws.unknown_elements.push_back(std::move(root.children[static_cast<std::size_t>(unknown - root.children.data())]));
    }
    if (const XmlNode* docs = find_child(root, "Documents")) {
        for (auto [k, d] : children_named(*docs, "Document")) {
            WorkspaceDocument entry;
            // A document without a path is kept with an empty one. Without a `WP` element its
            // placement stays empty, and the writer chooses the fallback if that is not usable.
            entry.path = child_text(d, "FilePath").value_or("");
            if (const XmlNode* wp = find_child(d, "WP")) {
                WindowPlacement p = read_placement_element(*wp);
                entry.placement.assign(p.begin(), p.end());
            }
            ws.documents.push_back(std::move(entry));
        }
    }
    return ws;
}

// Leaves the workspace unchanged and builds a complete tree, with header elements first and kept
// unknown elements last.
XmlNode workspace_root(const Workspace& ws) {
    XmlNode root = new_element("DoduroVoru");
    // Limited once, so that the dpi in the header and the scale of the fallback placement agree.
    const std::uint32_t dpi = clamp_dpi(ws.dpi);
    header_elements(root, dpi);
    root.children.push_back(connection_element(ws.conn, ws.port_open));
    // The fallback window is laid out for 96 dpi and scaled from there: at 144 dpi the factor is
    // 1.5, and 60, 40, 1260, 820 become 90, 60, 1890, 1230. Fractions are cut off.
    const float s = static_cast<float>(dpi) / 96.0f;
    auto scaled = [&](float v) { return static_cast<std::int32_t>(v * s); };
    root.children.push_back(
        usable_or(ws.placement, make_placement(1, scaled(60), scaled(40), scaled(1260), scaled(820))));
    root.children.push_back(chart_element(ws));
    XmlNode series = new_element("Series");
    for (const auto& serie : ws.series) series.children.push_back(serie_element(serie));
    root.children.push_back(std::move(series));
    XmlNode docs = new_element("Documents");
    // One fallback shared by every document whose own placement is not usable.
    const WindowPlacement doc_default = make_placement(1, 24, 24, 600, 420);
    for (const auto& d : ws.documents) {
        XmlNode doc = new_element("Document");
        doc.children.push_back(with_text(new_element("FilePath"), d.path));
        doc.children.push_back(usable_or(d.placement, doc_default));
        docs.children.push_back(std::move(doc));
    }
    root.children.push_back(std::move(docs));
    // Cloned, not moved, because the workspace is const and may be saved again. These elements
    // keep their order among themselves but not their place between the known ones.
    for (const auto& unknown : ws.unknown_elements) root.children.push_back(clone_node(unknown));
    return root;
}

std::string write_workspace_xml(const Workspace& ws) { return write_xml_document(workspace_root(ws)); }

}  // namespace kestrix

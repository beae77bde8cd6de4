// The workspace: connection, main window placement, chart settings with the 12
// series, and the list of open poll documents; its XML form shares the root
// `DoduroVoru` and the header elements with the poll document.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/comm/conn_settings.h"
#include "core/files/file_error.h"
#include "core/files/xml.h"
#include "core/model/chart.h"
#include "core/base/result.h"

namespace kestrix {

inline constexpr std::size_t kWorkspaceSeriesCount = 12;

// One open poll document of a workspace.
struct WorkspaceDocument {
    std::string path;                     // as stored: relative or absolute
    std::vector<std::uint8_t> placement;  // empty when the file has none

    bool operator==(const WorkspaceDocument&) const = default;
};

struct Workspace {
    ConnSettings conn;
    std::vector<std::uint8_t> placement;  // the main window
    std::string chart_title;
    double y_left_min = 0;
    double y_left_max = 100;
    double y_right_min = 0;
    double y_right_max = 100;
    std::uint32_t action = 0;  // what the chart does at the end of the x-axis span
    std::uint32_t x_axis_max = 100;  // seconds
    std::uint32_t legend_position = 0;  // 0 right, 1 bottom, 2 left
    std::uint32_t time_unit = 0;
    bool show_legend = false;
    bool title_visible = false;
    bool white_background = false;
    std::vector<ChartSeries> series;
    std::vector<WorkspaceDocument> documents;
    std::vector<XmlNode> unknown_elements;  // root elements kept for writing back
    std::uint32_t dpi = 96;
    bool port_open = false;  // the connection was open when the workspace was saved

    bool operator==(const Workspace&) const = default;
};

// Green, yellow, blue, red, cyan, magenta, silver, grey, maroon, olive, dark green,
// purple; empty names, offset 0, left axis.
std::vector<ChartSeries> default_chart_series();
Workspace default_workspace();

// A whole workspace text to a record; stops at the first failure. The text is parsed
// within kWorkspaceLimits (doc_limits.h).
Result<Workspace, FileError> read_workspace_xml(std::string_view text);
// The same from the parsed root, which it takes apart: elements it keeps unread are
// moved, not copied.
Result<Workspace, FileError> read_workspace_root(XmlNode root);
// The text of a whole workspace file. Every field is written within the range the
// reader accepts; a file is saved through workspace_file_text (docfile.h), which also
// refuses a workspace too large to open again. Never fails.
std::string write_workspace_xml(const Workspace& workspace);
// The element tree that text is written from.
XmlNode workspace_root(const Workspace& workspace);

// The root children that are not elements of the workspace, in order.
std::vector<const XmlNode*> unknown_workspace_elements(const std::vector<XmlNode>& root_children);

}  // namespace kestrix

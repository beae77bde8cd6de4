/*
 * Converts a poll window to and from its XML document. Reading parses the text, checks the root
 * name and header, lays down defaults, and then overwrites them section by section, ending with
 * the Data element and its table. Writing builds the tree from the window and turns it into text.
 * Root elements the reader does not know travel with the window and are written back after Data,
 * so opening and saving keeps them. The function check and the quantity limits used on the way are
 * also available to other code.
 */
#include "core/files/mbp.h"

#include <algorithm>
#include <array>

#include "core/files/doc_limits.h"
#include "core/files/placement.h"
#include "core/base/try.h"
#include "core/files/xml_values.h"
#include "core/model/table.h"

namespace kestrix {

namespace {

// The root names handled by the reader and writer below. A root element newly read or written here
// must be added to the list; otherwise it would also count as unknown and be written a second time
// on saving.
constexpr std::array<std::string_view, 24> kKnownRootNames = {
    "FileSchema", "Version",    "dpi",        "WP",         "ScanRate",   "SlaveID",   "Enable",    "StopOnError",
    "OneBased",   "RowsDialog", "HideNames",  "HexMode",    "DisplayAddr", "ColCount", "RowCount",  "ColumnWidth",
    "RowHight",   "ScrollPosV", "ScrollPosH", "FocusRow",   "FocusCol",   "LogText",   "LogExcel",  "Data",
};

XmlNode number_element(std::string_view name, std::uint32_t value) { return with_text(new_element(name), value); }
XmlNode flag_element(std::string_view name, bool value) { return with_text(new_element(name), value ? "1" : "0"); }

// Reads a list of CW or RH children; an unreadable entry takes the fallback.
std::vector<std::uint32_t> read_size_list(const XmlNode& list, std::string_view child, std::uint32_t fallback) {
    std::vector<std::uint32_t> out;
    // An unreadable entry still takes its place in the list, so the sizes after it stay with their
    // own columns or rows.
    for (auto [ordinal, e] : children_named(list, child)) out.push_back(parse_u32_trimmed(e.text).value_or(fallback));
    return out;
}

XmlNode size_list_element(std::string_view name, std::string_view child, const std::vector<std::uint32_t>& sizes) {
    XmlNode e = new_element(name);
    e.children.reserve(sizes.size());
    for (std::uint32_t v : sizes) e.children.push_back(number_element(child, v));
    return e;
}

std::string version_part(const XmlNode& version, std::string_view name) {
    auto v = find_attribute(version, name);
    return v ? std::string(*v) : std::string("0");
}

}  // namespace

// Both the XML reader and the early binary reader use this test, so a function added here is
// accepted by both.
bool document_function_allowed(std::uint32_t function) {
    switch (function) {
        case 1: case 2: case 3: case 4: case 5: case 6: case 15: case 16: return true;
        default: return false;
    }
}

// The result is the smallest of the function's limit, the lower Enron limit where it applies, and
// the room left up to address 65535. Function 3 at address 65500 gives min(125, 36) = 36. A
// function not listed gives 0.
std::uint32_t max_quantity(std::uint8_t function, std::uint32_t address, bool enron) {
    std::uint32_t value;
    switch (function) {
        case 1: case 2: value = 2000; break;
        case 3: case 4: value = 125; break;
        case 5: case 6: value = 1; break;
        case 15: value = 1968; break;
        case 16: value = 123; break;
        default: value = 0; break;
    }
    // In these two address ranges Enron mode allows about half as many: function 3 at address 5000
    // drops from 125 to 62. Bit functions and single writes keep their limits.
    if (enron && ((address >= 4999 && address <= 5999) || (address >= 6999 && address <= 7999))) {
        if (function == 3 || function == 4) value = 62;
        if (function == 16) value = 61;
    }
    // The test keeps the unsigned subtraction from wrapping round to a huge room for addresses
    // above 65536.
    const std::uint32_t room = address > 65536 ? 0 : 65536 - address;
    return std::min(value, room);
}

// The pointers refer into the given vector and hold only while its elements stay in place. They
// come in document order, which read_poll_root keeps.
std::vector<const XmlNode*> unknown_poll_elements(const std::vector<XmlNode>& root_children) {
    std::vector<const XmlNode*> out;
    for (const auto& c : root_children) {
        if (std::find(kKnownRootNames.begin(), kKnownRootNames.end(), c.name) == kKnownRootNames.end()) {
            out.push_back(&c);
        }
    }
    return out;
}

// Decides whether this reader can take the document, and gives its dpi. A schema revision other
// than 0, or a major version of 51 or more, is reported as newer. A missing schema or version
// element is accepted, and a missing dpi means 96.
Result<std::uint32_t, FileError> check_document_header(const std::vector<XmlNode>& root_children) {
    auto find = [&](std::string_view name) -> const XmlNode* {
        for (const auto& c : root_children) {
            if (c.name == name) return &c;
        }
        return nullptr;
    };
    if (const XmlNode* schema = find("FileSchema")) {
        KX_TRY(r, attr_int(*schema, "r", 0, 1000));
        if (r && *r != 0) return fail(FileError::newer_version());
    }
    if (const XmlNode* version = find("Version")) {
        KX_TRY(major, attr_int(*version, "major", 0, 1000));
        if (major && *major >= 51) return fail(FileError::newer_version());
    }
    const XmlNode* dpi = find("dpi");
    if (!dpi) return std::uint32_t{96};
    KX_TRY(v, element_int(*dpi, kMinDpi, kMaxDpi));
    return static_cast<std::uint32_t>(v);
}

// The schema and version numbers are fixed: the version text read from a document is not written
// back. The major number has to stay below 51 and the revision at 0, or check_document_header
// would refuse the saved file.
void header_elements(XmlNode& root, std::uint32_t dpi) {
    root.children.push_back(with_attribute(with_attribute(new_element("FileSchema"), "r", "0"), "c", "1"));
    root.children.push_back(with_attribute(
        with_attribute(with_attribute(with_attribute(new_element("Version"), "major", "13"), "minor", "2"), "patch", "1"),
        "build", "2558"));
    root.children.push_back(number_element("dpi", dpi));
}

namespace {

// A document's window before its elements are read: the defaults for what an
// element may leave out.
PollWindow document_window_defaults(std::uint32_t dpi) {
    // These values remain wherever an element is absent and its reader does not set a value of its
    // own. The sizes describe two columns and ten rows, matching the quantity of 10 passed here.
    PollWindow w = new_poll_window(1, 3, 0, 10, 1000);
    w.ColumnWidth = {780, 780};
    w.RowHight.assign(10, 180);
    w.dpi = dpi;
    w.ScrollPosV = w.ScrollPosH = 0;
    w.FocusRow = 1;
    w.FocusCol = 2;
    return w;
}

// The version text and the saved placement, when present.
void read_version_and_placement(const XmlNode& root, PollWindow& w) {
    if (const XmlNode* version = find_child(root, "Version")) {
        w.version_text = version_part(*version, "major") + "." + version_part(*version, "minor") + "." +
                         version_part(*version, "patch") + "." + version_part(*version, "build");
    }
    if (const XmlNode* wp = find_child(root, "WP")) {
        WindowPlacement p = read_placement_element(*wp);
        w.placement.assign(p.begin(), p.end());
    }
}

// The window's view: scan rate and flags, column and row sizes, scroll position
// and focus. Absent elements keep what the window holds.
Result<void, FileError> read_window_view(const XmlNode& root, PollWindow& w) {
    // Numbers outside the given ranges fail the whole read instead of being clamped, so the writer
    // must not produce them.
    KX_TRY(scan_rate, child_int(root, "ScanRate", 0, 3600000));
    if (scan_rate) w.ScanRate = static_cast<std::uint32_t>(*scan_rate);
    KX_TRY(slave, child_int(root, "SlaveID", 0, 255));
    if (slave) w.SlaveID = static_cast<std::uint8_t>(*slave);
    KX_TRY(enable, child_int(root, "Enable", 0, 1));
    // A missing Enable means on, while the other flags in this method read as off when missing.
    // These flags are therefore set either way, whatever the window held before.
    w.Enable = !enable || *enable != 0;
    KX_TRY(stop, child_int(root, "StopOnError", 0, 1));
    w.StopOnError = stop && *stop != 0;
    KX_TRY(one_based, child_int(root, "OneBased", 0, 1));
    w.OneBased = one_based && *one_based != 0;
    KX_TRY(rows_dialog, child_int(root, "RowsDialog", 0, 4));
    if (rows_dialog) w.RowsDialog = static_cast<std::uint32_t>(*rows_dialog);
    KX_TRY(hide, child_int(root, "HideNames", 0, 1));
    w.HideNames = hide && *hide != 0;
    KX_TRY(hex, child_int(root, "HexMode", 0, 1));
    w.HexMode = hex && *hex != 0;
    KX_TRY(addr_col, child_int(root, "DisplayAddr", 0, 1));
    w.DisplayAddr = addr_col && *addr_col != 0;
    // The counts are checked, but the lists below decide the sizes.
    KX_CHECK(child_int(root, "ColCount", 1, kMaxColCount));
    KX_CHECK(child_int(root, "RowCount", 1, kMaxRowCount));

    // A list that is present replaces the default sizes as a whole, so an empty element leaves no
    // sizes at all.
    if (const XmlNode* cw = find_child(root, "ColumnWidth")) w.ColumnWidth = read_size_list(*cw, "CW", 780);
    if (const XmlNode* rh = find_child(root, "RowHight")) w.RowHight = read_size_list(*rh, "RH", 180);

    KX_TRY(scroll_v, child_int(root, "ScrollPosV", 0, 65535));
    if (scroll_v) w.ScrollPosV = static_cast<std::uint32_t>(*scroll_v);
    KX_TRY(scroll_h, child_int(root, "ScrollPosH", 0, 65535));
    if (scroll_h) w.ScrollPosH = static_cast<std::uint32_t>(*scroll_h);
    KX_TRY(focus_row, child_int(root, "FocusRow", -1, 65535));
    // Focus positions count from 1. The values -1, 0 and 1 all become 1, and testing for 2 or more
    // before the cast keeps -1 from turning into a huge unsigned number.
    if (focus_row) w.FocusRow = *focus_row >= 2 ? static_cast<std::uint32_t>(*focus_row) : 1;
    KX_TRY(focus_col, child_int(root, "FocusCol", -1, 65535));
    if (focus_col) w.FocusCol = *focus_col >= 2 ? static_cast<std::uint32_t>(*focus_col) : 1;
    return {};
}

// The text and workbook log set-ups, when present.
Result<void, FileError> read_window_logs(const XmlNode& root, PollWindow& w) {
    if (const XmlNode* lt = find_child(root, "LogText")) {
        KX_TRY(log, read_log_text(*lt));
        w.log_text = std::move(log);
    }
    if (const XmlNode* le = find_child(root, "LogExcel")) {
        KX_TRY(log, read_log_excel(*le));
        w.log_excel = std::move(log);
    }
    return {};
}

// The Data element: Enron mode, function, address and quantity, then the rows.
Result<void, FileError> read_window_data(const XmlNode& root, PollWindow& w) {
    // Unlike the sections before it, Data is required, and so are its function, address and
    // quantity. The order of checks matters: the quantity limit depends on the function and the
    // address, and the table needs all three.
    const XmlNode* data = find_child(root, "Data");
    if (!data) return fail(FileError::corrupted("element Data not found"));
    KX_TRY(enron, child_int(*data, "EnronMode", 0, 1));
    const bool enron_mode = enron && *enron != 0;
    KX_TRY(function, child_int(*data, "Function", 0, 127));
    if (!function) return fail(FileError::corrupted("element Function not found"));
    if (!document_function_allowed(static_cast<std::uint32_t>(*function))) {
        // The lookup cannot come back empty here, because a value was just read from the same
        // element.
        return fail(FileError::xml("Illegal function", find_child(*data, "Function")->line));
    }
    const auto fc = static_cast<std::uint8_t>(*function);
    KX_TRY(address, child_int(*data, "Address", 0, 65535));
    if (!address) return fail(FileError::corrupted("element Address not found"));
    const auto addr = static_cast<std::uint32_t>(*address);
    // The limit is taken without Enron mode, even when the flag is set, so function 3 at address
    // 5000 may hold up to 125. Near the end of the address range the room decides: address 65530
    // allows 6.
    const std::uint32_t most = std::max<std::uint32_t>(max_quantity(fc, addr, false), 1);
    KX_TRY(quantity, child_int(*data, "Quantity", 1, most));
    if (!quantity) return fail(FileError::corrupted("element Quantity not found"));

    ValueTable table = new_value_table(fc, addr, static_cast<std::uint32_t>(*quantity), enron_mode);
    w.EnronMode = enron_mode;
    KX_CHECK(read_table_elements(*data, table));
    // Formats are settled only after the row elements are read, since those may change them.
    normalise_formats(table);
    w.table = std::move(table);
    return {};
}

}  // namespace

Result<PollWindow, FileError> read_poll_document(std::string_view text) {
    auto parsed = parse_xml(text, kPollDocumentLimits);
    if (!parsed) return fail(FileError::xml(parsed.error().message, parsed.error().line));
    return read_poll_root(std::move(parsed).value());
}

// The root is taken by value because unknown elements are moved out of it into the window. The
// header is checked before anything else is read, so a newer document is reported as such and not
// as a range error in some later element.
Result<PollWindow, FileError> read_poll_root(XmlNode root) {
    if (root.name != "DoduroVoru") return fail(FileError::corrupted("not a poll file"));
    KX_TRY(dpi, check_document_header(root.children));

    PollWindow w = document_window_defaults(dpi);
    read_version_and_placement(root, w);
    KX_CHECK(read_window_view(root, w));
    KX_CHECK(read_window_logs(root, w));
    for (const XmlNode* unknown : unknown_poll_elements(root.children)) {
        // Subtracting the start of the vector turns the pointer into an index for a node that can
        // be changed. Moving a node out does not shift the others, so the remaining pointers stay
        // valid. Data is a known name and is still in place for the next step.
        w.unknown_elements.push_back(std::move(root.children[static_cast<std::size_t>(unknown - root.children.data())]));
    }
    KX_CHECK(read_window_data(root, w));
    return w;
}

// Builds the tree in a fixed order: header, placement, view settings, sizes, logs, Data and last
// the unknown elements. The window itself is not changed.
XmlNode poll_document_root(const PollWindow& w) {
    XmlNode root = new_element("DoduroVoru");
    header_elements(root, w.dpi);
    // A saved placement that cannot be used is replaced by one worked out from the table, the row
    // mode, the dpi and the sizes, so the document gets a placement either way.
    if (placement_usable(w.placement)) {
        root.children.push_back(placement_element(std::span(w.placement).first(kPlacementSize)));
    } else {
        root.children.push_back(placement_element(default_placement(w.table.rows, w.table.address, w.RowsDialog,
                                                                    w.HexMode, w.dpi, w.ColumnWidth, w.RowHight)));
    }
    root.children.push_back(number_element("ScanRate", w.ScanRate));
    root.children.push_back(number_element("SlaveID", w.SlaveID));
    root.children.push_back(flag_element("Enable", w.Enable));
    root.children.push_back(flag_element("StopOnError", w.StopOnError));
    root.children.push_back(flag_element("OneBased", w.OneBased));
    // The reader refuses a mode above 4, so a larger one is written as 4.
    root.children.push_back(number_element("RowsDialog", std::min<std::uint32_t>(w.RowsDialog, 4)));
    root.children.push_back(flag_element("HideNames", w.HideNames));
    root.children.push_back(flag_element("HexMode", w.HexMode));
    root.children.push_back(flag_element("DisplayAddr", w.DisplayAddr));
    // The reader requires these counts to be at least 1 and within their maximum, so an empty list
    // is written with a count of 1. The size lists themselves are written in full, and on reading
    // they decide the sizes.
    auto count = [](std::size_t n, std::size_t most) {
        return static_cast<std::uint32_t>(std::clamp<std::size_t>(n, 1, most));
    };
    root.children.push_back(number_element("ColCount", count(w.ColumnWidth.size(), kMaxColCount)));
    root.children.push_back(number_element("RowCount", count(w.RowHight.size(), kMaxRowCount)));
    root.children.push_back(size_list_element("ColumnWidth", "CW", w.ColumnWidth));
    root.children.push_back(size_list_element("RowHight", "RH", w.RowHight));
    root.children.push_back(number_element("ScrollPosV", w.ScrollPosV));
    root.children.push_back(number_element("ScrollPosH", w.ScrollPosH));
    root.children.push_back(number_element("FocusRow", w.FocusRow));
    root.children.push_back(number_element("FocusCol", w.FocusCol));
    root.children.push_back(log_text_element(w.log_text));
    root.children.push_back(log_excel_element(w.log_excel));

    XmlNode data = new_element("Data");
    data.children.push_back(number_element("Function", w.table.function));
    data.children.push_back(number_element("Address", w.table.address));
    data.children.push_back(number_element("Quantity", w.table.quantity));
    data.children.push_back(flag_element("EnronMode", w.EnronMode));
    append_table_elements(data, w.table);
    root.children.push_back(std::move(data));

    // The nodes are cloned because the window keeps its own for the next save.
    for (const auto& unknown : w.unknown_elements) root.children.push_back(clone_node(unknown));
    return root;
}

std::string write_poll_document(const PollWindow& w) { return write_xml_document(poll_document_root(w)); }

}  // namespace kestrix

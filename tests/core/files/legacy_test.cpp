/*
 * Checks the reader that turns the older binary window documents into a PollWindow. A test fills
 * an EarlyDoc (versions up to 6402 here) or a LateDoc (from 7000), build turns it into bytes, and
 * read_legacy_ok or read_legacy_error gives the window or the error text. The tests separate input
 * that is refused from input that is corrected, and show from which version a field is read. Many
 * converted windows then go through expect_survives_xml, since a conversion is of use only if the
 * XML form accepts the result.
 */
#include "core/files/legacy.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/files/mbp.h"
#include "core/files/placement.h"
#include "core/model/table.h"
#include "tests/support/legacy_builder.h"
#include "tests/support/read_results.h"
#include "tests/support/window_compare.h"

namespace kestrix {
namespace {

using test::Bytes;
using test::EarlyDoc;
using test::LateDoc;

PollWindow read_legacy_ok(const Bytes& b) {
    return test::read_value(read_legacy_document(b), new_poll_window(1, 3, 0, 10, 1000));
}

std::string read_legacy_error(const Bytes& b) { return test::read_error_text(read_legacy_document(b)); }

// A converted window written in the XML form reads back as the same window, apart
// from what the XML form itself normalises.
void expect_survives_xml(const PollWindow& w) {
    auto back = read_poll_document(write_poll_document(w));
    ASSERT_TRUE(back.ok()) << file_error_text(back.error());
    PollWindow expected = w;
    // The XML form carries its own version text, so a converted one such as 11.0.0 is not expected
    // back.
    expected.version_text = "13.2.1.2558";
    // A usable placement is expected as it looks after one pass through its element. Otherwise the
    // expected one is computed from the window's rows, column widths, row heights and the rest, so
    // those must already hold their final values in w.
    WindowPlacement p = placement_usable(w.placement)
                            ? read_placement_element(placement_element(w.placement))
                            : default_placement(w.table.rows, w.table.address, w.RowsDialog, w.HexMode, w.dpi,
                                                w.ColumnWidth, w.RowHight);
    expected.placement.assign(p.begin(), p.end());
    // The legacy reader may leave formats that the XML form rewrites, such as a two-row format on
    // the last row, so the expected table needs the same treatment before the comparison.
    normalise_formats(expected.table);
    // The helper returns a text that is empty when the windows match, so a failure prints what
    // differs.
    EXPECT_EQ(test::window_difference(*back, expected), "");
}

TEST(LegacyFrame, VersionAndEndOfData) {
    // Three bytes cannot hold the 32-bit version, and the error gives the offset where that read
    // began.
    EXPECT_EQ(read_legacy_error({1, 2, 3}), "File corrupted. unexpected end of data reading bytes at offset 0");
    // Versions are not accepted as a range: 7001 is refused although 7000 and 8000 are read.
    // Numbers that are too old, and zero, get the same message as those that are too new.
    for (std::uint32_t v : {12000u, 7001u, 3000u, 0u}) {
        Bytes b;
        test::put32(b, v);
        EXPECT_EQ(read_legacy_error(b), "This file needs a newer version of the program.") << v;
    }
    // Every cut of a whole file fails cleanly.
    LateDoc d;
    d.version = 11000;
    d.cells.resize(2);
    d.cells[1].font = Bytes(92, 7);
    Bytes whole = build(d);
    // The uncut file has to be readable first, or the failures below would prove nothing about the
    // cuts.
    ASSERT_TRUE(read_legacy_document(whole).ok());
    // Every cut through the header and the first records, then a sample of the rest.
    for (std::size_t n = 0; n < whole.size(); n += n < 800 ? 1 : 37) {
        auto r = read_legacy_document(std::span(whole).first(n));
        ASSERT_FALSE(r.ok()) << n;
        EXPECT_EQ(r.error().kind, FileErrorKind::Corrupted) << n;
    }
}

TEST(LegacyLate, ReadsEveryField) {
    LateDoc d;
    d.version = 11000;
    d.version_text = "11.0.0";
    d.dpi = 120;
    d.function = 3;
    d.address = 40;
    d.quantity = 3;
    d.formats[0] = 5;
    d.formats[2] = 29;
    d.cells.resize(3);
    // The order is text, back, then text and back for each of the two rules. The stored value
    // 0xFF000000 means that no colour is set.
    d.cells[0].colors = {0x000000FF, 0xFF000000, 0x00112233, 0xFF000000, 0xFF000000, 0x00FFFFFF};
    d.cells[0].compare1 = -2.5;
    d.cells[0].op1 = 9;
    // The file holds single-byte ISO 8859-1 text, so E9 is expected below as the UTF-8 pair C3 A9.
    d.cells[0].name = "Tank \xE9";
    d.cells[1].font = Bytes(92, 0x41);
    // The face name starts at byte 28, so bytes 28 to 39 hold six units and zeros follow. A name
    // filling all 32 units would come back from the XML form cut to 31 and fail the round trip at
    // the end.
    std::fill(d.cells[1].font.begin() + 40, d.cells[1].font.end(), 0);  // a face name of six units
    d.cells[2].marker = 0;
    d.values = {0x3F80, 0, 0xBEEF};
    // The precision 7 is over the limit and is expected back as 5.
    d.scales = {test::LegacyScale{0, 100, 0, 10, 7, 1}};
    d.names.resize(3);
    d.names[2] = {1, {{1, "on"}, {0, "off"}}, std::nullopt};
    // Link 11 is kept, while 12 and the all-ones value both read as no link.
    d.links = {0xFFFFFFFF, 11, 12};
    d.bit_names.resize(1);
    d.bit_names[0][15] = "top";
    d.scan_rate = 250;
    d.slave = 9;
    d.enable = 0;
    d.stop = 1;
    d.one_based = 1;
    // Mode 5 is accepted but comes back as 4; mode 6 is refused in the range tests.
    d.rows_mode = 5;
    d.hide = 1;
    d.widths = {900};
    d.heights = {100, 200};
    d.scroll_v = 7;
    d.addr_col = 1;
    // A stored focus row of 0 is raised to 1, while the focus column is kept as it stands.
    d.focus_row = 0;
    d.focus_col = 4;
    // The first three values are out of range and come back as 1, 1 and 2. The closing 2 leaves
    // Append off, where a 1 turns it on.
    d.log = {7, 0, 3, 1, 1, 1, 1, 1, "c:\\log.txt", 2};
    d.errors_only = 1;
    d.log_ms = 0;
    d.midnight = 1;
    d.hex = 1;
    d.t_delimiter = d.header = d.definition = 1;
    d.log_name = "Name";
    PollWindow w = read_legacy_ok(build(d));

    EXPECT_EQ(w.version_text, "11.0.0");
    EXPECT_EQ(w.dpi, 120u);
    EXPECT_EQ(w.table.function, 3);
    EXPECT_EQ(w.table.address, 40u);
    // The 16 marks a row taken up by the format above it: format 5 at row 0 also covers row 1.
    EXPECT_EQ(w.table.formats, (std::vector<DisplayFormat>{5, 16, 29}));
    EXPECT_EQ(w.table.cells[0].text, 0xFFu);
    EXPECT_EQ(w.table.cells[0].back, kColorUnset);
    EXPECT_EQ(w.table.cells[0].back_rule2, 0xFFFFFFu);
    EXPECT_EQ(w.table.cells[0].compare1, -2.5);
    EXPECT_EQ(w.table.cells[0].conditional1, ConditionalOperator::bit_and);
    EXPECT_EQ(w.table.cells[0].name, "Tank \xC3\xA9");
    EXPECT_FALSE(w.table.cells[0].font);
    ASSERT_TRUE(w.table.cells[1].font);
    EXPECT_EQ((*w.table.cells[1].font)[39], 0x41);
    EXPECT_FALSE(w.table.cells[2].font);
    EXPECT_EQ(w.table.values, (std::vector<std::uint16_t>{0x3F80, 0, 0xBEEF}));
    EXPECT_EQ(w.table.scales[0], (Scale{0, 100, 0, 10, 5, true}));
    EXPECT_EQ(w.table.value_names[2], (ValueNames{{{1, "on"}, {0, "off"}}, true}));
    EXPECT_EQ(w.table.chart_links, (std::vector<std::optional<std::uint8_t>>{std::nullopt, 11, std::nullopt}));
    EXPECT_EQ(w.table.bit_names[0].names[15], "top");
    EXPECT_EQ(w.ScanRate, 250u);
    EXPECT_EQ(w.SlaveID, 9);
    EXPECT_FALSE(w.Enable);
    EXPECT_TRUE(w.StopOnError && w.OneBased && w.HideNames && w.DisplayAddr && w.HexMode);
    EXPECT_EQ(w.placement, d.placement);
    EXPECT_EQ(w.RowsDialog, 4u);
    EXPECT_EQ(w.ColumnWidth, (std::vector<std::uint32_t>{900}));
    EXPECT_EQ(w.RowHight, (std::vector<std::uint32_t>{100, 200}));
    EXPECT_EQ(w.ScrollPosV, 7u);
    EXPECT_EQ(w.FocusRow, 1u);
    EXPECT_EQ(w.FocusCol, 4u);
    // The expected log starts from the defaults and names what the file changes. The Excel log is
    // compared with plain defaults further down, as the conversion sets nothing in it.
    LogText log;
    log.Eachread = 1;
    log.Rate = 1;
    log.Delimiter = 2;
    log.LogErrors = log.LogDate = log.LogChangedOnly = log.Flush = log.AutoStart = true;
    log.FileName = "c:\\log.txt";
    log.Append = false;
    log.LogMs = false;
    log.LogAddress = true;
    log.LogErrorsOnly = true;
    log.NewLogFileAtMidnight = true;
    log.TDelimiter = log.InsertHeader = log.PollDefinition = true;
    log.LogName = "Name";
    EXPECT_EQ(w.log_text, log);
    EXPECT_EQ(w.log_excel, LogExcel{});
    expect_survives_xml(w);
}

TEST(LegacyLate, VersionGates) {
    LateDoc d;
    d.version = 7000;
    // The rate is cut to 3600 rather than refused; the lower end, 0 raised to 1, is checked among
    // the clamps.
    d.log.rate = 5000;
    PollWindow w7000 = read_legacy_ok(build(d));
    EXPECT_FALSE(w7000.log_text.LogMs);
    EXPECT_FALSE(w7000.log_text.LogAddress);
    EXPECT_EQ(w7000.log_text.Rate, 3600u);
    // Version 7000 gives no log name, so the default text stands.
    EXPECT_EQ(w7000.log_text.LogName, "Type log name here");

    d.version = 10010;
    d.scales = {test::LegacyScale{1, 2, 3, 4, 0, 1}};
    d.links = {4};
    d.bit_names.resize(1);
    d.bit_names[0][0] = "b0";
    PollWindow w10010 = read_legacy_ok(build(d));
    EXPECT_TRUE(w10010.table.scales[0].enabled);
    EXPECT_EQ(w10010.table.chart_links[0], std::optional<std::uint8_t>(4));
    EXPECT_EQ(w10010.table.bit_names[0].names[0], "b0");
    EXPECT_EQ(w10010.version_text, "10.0");

    d.version = 8000;  // scales, but no chart links or bit names yet
    PollWindow w8000 = read_legacy_ok(build(d));
    EXPECT_TRUE(w8000.table.scales[0].enabled);
    // The link 4 is still set in d from the step above, but version 8000 has no place for it, so
    // the row stays without a link.
    EXPECT_FALSE(w8000.table.chart_links[0]);
}

TEST(LegacyLate, RangeChecksAndTheirOffsets) {
    // Each call changes one thing in an otherwise readable document, so the message can only come
    // from that change. The parameter is auto because every lambda has its own type.
    auto with = [](auto change) {
        LateDoc d;
        change(d);
        return read_legacy_error(build(d));
    };
    // Function, address and quantity are consecutive four-byte fields at 12, 16 and 20, and the
    // message names the offset of the field itself, not the position after it.
    EXPECT_EQ(with([](LateDoc& d) { d.function = 128; }), "File corrupted. function 128 out of range (offset 12)");
    // Functions the XML form does not accept are refused the same way.
    EXPECT_EQ(with([](LateDoc& d) { d.function = 127; }), "File corrupted. function 127 out of range (offset 12)");
    EXPECT_EQ(with([](LateDoc& d) { d.function = 7; }), "File corrupted. function 7 out of range (offset 12)");
    EXPECT_EQ(with([](LateDoc& d) { d.address = 65536; }), "File corrupted. address 65536 out of range (offset 16)");
    EXPECT_EQ(with([](LateDoc& d) { d.quantity = 65537; }), "File corrupted. quantity 65537 out of range (offset 20)");
    // A quantity of 65536 passes the field's own check, and a coil window can have it. For a
    // register function it breaks the 125 limit, which is found only later in the file, hence the
    // offset 524.
    EXPECT_EQ(with([](LateDoc& d) { d.quantity = 65536; }), "File corrupted. item count exceeds 125 (offset 524)");
    // Enron mode doubles the rows: 63 gives 126, one over the limit, while 62 gives 124 and is
    // read in the clamp test.
    EXPECT_EQ(with([](LateDoc& d) {
                  d.quantity = 63;
                  d.enron = 1;
              }),
              "File corrupted. item count exceeds 125 (offset 524)");
    // From here the text is compared only up to the offset, so these checks do not depend on how
    // many bytes stand before the field.
    EXPECT_EQ(with([](LateDoc& d) { d.rows_mode = 6; }).substr(0, 39), "File corrupted. rows 6 out of range (of");
    EXPECT_EQ(with([](LateDoc& d) { d.widths.assign(1001, 1); }).substr(0, 47),
              "File corrupted. column count 1001 out of range ");
    EXPECT_EQ(with([](LateDoc& d) { d.heights.assign(5001, 1); }).substr(0, 44),
              "File corrupted. row count 5001 out of range ");
    EXPECT_EQ(with([](LateDoc& d) { d.scan_rate = 3600001; }).substr(0, 51),
              "File corrupted. scan rate 3600001 out of range (off");
    EXPECT_EQ(with([](LateDoc& d) { d.slave = 256; }).substr(0, 40), "File corrupted. slave id 256 out of rang");
    EXPECT_EQ(with([](LateDoc& d) {
                  d.version = 11000;
                  // The third member states a count without any pairs behind it. At 70001 it is
                  // one over the 70000 pairs that are read at the end of this test.
                  d.names = {{1, {}, 70001u}};
              }),
              "File corrupted. bad value-name count");

    LateDoc big;
    // Both limits are inclusive: 1000 columns and 5000 rows are read, one more of either is
    // refused above.
    big.widths.assign(1000, 5);
    big.heights.assign(5000, 6);
    big.rows_mode = 5;
    PollWindow w = read_legacy_ok(build(big));
    EXPECT_EQ(w.ColumnWidth.size(), 1000u);
    EXPECT_EQ(w.RowHight.size(), 5000u);
    EXPECT_EQ(w.RowsDialog, 4u);
    expect_survives_xml(w);

    LateDoc many;
    many.version = 11000;
    many.names.resize(1);
    many.names[0].pairs.assign(70000, {1, "x"});
    EXPECT_EQ(read_legacy_ok(build(many)).table.value_names[0].entries.size(), 70000u);
}

// Unlike a bad function or quantity, out-of-range values in these fields are replaced or pulled to
// the nearest limit, and the read goes on.
TEST(LegacyLate, ClampsAndReplacements) {
    LateDoc d;
    d.dpi = 50;
    d.formats = {30, 0};
    d.cells.resize(2);
    d.cells[0].op2 = 9;
    d.scales = {test::LegacyScale{0, 1, 0, 1, 7, 0}};
    d.log.rate = 0;
    d.log.delimiter = 3;
    d.log.append = 1;
    PollWindow w = read_legacy_ok(build(d));
    EXPECT_EQ(w.dpi, 72u);
    // Format 29 is the highest that is kept; 30 falls back to 0.
    EXPECT_EQ(w.table.formats[0], 0);
    EXPECT_EQ(w.table.cells[0].conditional2, ConditionalOperator::bit_and);
    EXPECT_EQ(w.table.scales[0].precision, 5u);
    EXPECT_EQ(w.log_text.Rate, 1u);
    EXPECT_EQ(w.log_text.Delimiter, 2u);
    EXPECT_TRUE(w.log_text.Append);
    d.dpi = 5000;
    // The resolution is held between 72 and 1000, so 50 rises to 72 and 5000 falls to 1000.
    EXPECT_EQ(read_legacy_ok(build(d)).dpi, 1000u);

    LateDoc enron;
    enron.quantity = 62;
    enron.enron = 1;
    PollWindow e = read_legacy_ok(build(enron));
    EXPECT_EQ(e.table.rows, 124u);
    EXPECT_TRUE(e.EnronMode);
    expect_survives_xml(e);
}

TEST(LegacyLate, ConvertedDocumentsReopenInTheXmlForm) {
    // A coil window of 65536 rows: all records are read, and the quantity comes down
    // to the 2000 a coil read allows.
    LateDoc coils;
    coils.function = 1;
    coils.quantity = 65536;
    coils.values.assign(65536, 1);
    // Index 1999 is the last row inside the cut and 2000 the first one beyond it.
    coils.cells.resize(2001);
    coils.cells[1999].name = "last kept";
    coils.cells[2000].name = "dropped";
    PollWindow c = read_legacy_ok(build(coils));
    EXPECT_EQ(c.table.quantity, 2000u);
    EXPECT_EQ(c.table.rows, 2000u);
    EXPECT_EQ(c.table.cells[1999].name, "last kept");
    expect_survives_xml(c);

    // The quantity limit depends on the function: 123 for 16, 1 for 6 and 1968 for 15. The address
    // matters too: from 65000 only 65536 - 65000 = 536 rows remain. A quantity of 0 becomes 1.
    struct Case {
        std::uint32_t function, address, quantity, expected;
    } cases[] = {{16, 0, 125, 123}, {6, 0, 3, 1}, {1, 65000, 2000, 536}, {3, 0, 0, 1}, {15, 0, 2000, 1968}};
    for (const auto& k : cases) {
        LateDoc d;
        d.function = k.function;
        d.address = k.address;
        d.quantity = k.quantity;
        PollWindow w = read_legacy_ok(build(d));
        EXPECT_EQ(w.table.quantity, k.expected) << k.function;
        EXPECT_EQ(w.table.rows, k.expected) << k.function;
        expect_survives_xml(w);
    }

    LateDoc far;
    far.version = 11000;
    // Large positions stop at 65535. Keeping the low 16 bits instead would turn 70000 into 4464.
    far.scroll_v = 70000;
    far.scroll_h = 0xFFFFFFFF;
    far.focus_row = 70000;
    far.focus_col = 0xFFFFFFFF;
    far.names = {{1, {{70000, "big"}, {5, "five"}}, std::nullopt}};
    far.cells.resize(1);
    // Only the exact value 0xFF000000 means unset. Any other value loses its top byte, so
    // 0xFFFFFFFF becomes white and 0x01000000 becomes 0.
    far.cells[0].colors = {0x12345678, 0xFF000000, 0xFFFFFFFF, 0, 0x01000000, 0x00ABCDEF};
    PollWindow w = read_legacy_ok(build(far));
    EXPECT_EQ(w.ScrollPosV, 65535u);
    EXPECT_EQ(w.ScrollPosH, 65535u);
    EXPECT_EQ(w.FocusRow, 65535u);
    EXPECT_EQ(w.FocusCol, 65535u);
    EXPECT_EQ(w.table.value_names[0].entries[0].value, 65535u);
    EXPECT_EQ(w.table.value_names[0].entries[1].value, 5u);
    const CellAttributes& cell = w.table.cells[0];
    EXPECT_EQ(cell.text, 0x345678u);
    EXPECT_EQ(cell.back, kColorUnset);
    EXPECT_EQ(cell.text_rule1, 0xFFFFFFu);
    EXPECT_EQ(cell.back_rule1, 0u);
    EXPECT_EQ(cell.text_rule2, 0u);
    EXPECT_EQ(cell.back_rule2, 0xABCDEFu);
    expect_survives_xml(w);
}

TEST(LegacyEarly, FillFormats) {
    struct Case {
        std::uint32_t stored;
        std::uint32_t rows;
        std::vector<DisplayFormat> formats;
    } cases[] = {
        {4, 5, {4, 16, 4, 16, 4}},
        {6, 6, {6, 16, 16, 16, 6, 16}},
        {16, 3, {0, 0, 0}},
        {30, 2, {0, 0}},
        {29, 2, {29, 29}},
    };
    // Format 4 covers two rows and 6 covers four, with 16 on the rows after the first. The pattern
    // simply stops at the end of the table: six rows of format 6 start a second group at row 4
    // with just one filler. A stored 16 or 30 cannot start a group and gives 0 throughout.
    for (const auto& c : cases) {
        ValueTable t = new_value_table(3, 0, c.rows, false);
        fill_legacy_formats(t, c.stored);
        EXPECT_EQ(t.formats, c.formats) << c.stored;
    }
}

TEST(LegacyEarly, Version3500EndsAfterThePlacement) {
    EarlyDoc d;
    d.version = 3500;
    d.quantity = 5;
    d.format = 4;
    d.one_based = 1;
    PollWindow w = read_legacy_ok(build(d));
    EXPECT_EQ(w.RowsDialog, 4u);
    EXPECT_TRUE(w.OneBased);
    EXPECT_EQ(w.table.formats, (std::vector<DisplayFormat>{4, 16, 4, 16, 4}));  // not normalised
    // The file has ended by now, so the widths and the focus column are defaults.
    EXPECT_EQ(w.ColumnWidth, (std::vector<std::uint32_t>{780, 780}));
    EXPECT_EQ(w.FocusCol, 2u);
    EXPECT_EQ(w.placement, d.placement);
    expect_survives_xml(w);
    d.quantity = 21;
    // Only the quantity changed, from 5 to 21, and RowsDialog goes from 4 to 0, so it is derived
    // from the row count and not read.
    EXPECT_EQ(read_legacy_ok(build(d)).RowsDialog, 0u);
}

TEST(LegacyEarly, VersionGatesOfTheEarlyFields) {
    // One document is rebuilt under rising version numbers with its fields already filled in. A
    // default in the result therefore means that the version does not have the field: values are
    // read at 4200 but not at 4000, scroll and focus at 4201, the stop flag at 5002.
    EarlyDoc d;
    d.values[0] = 77;
    d.scroll_v = 3;
    d.focus_row = 0;
    d.stop = 1;
    d.version = 4000;
    PollWindow w4000 = read_legacy_ok(build(d));
    EXPECT_EQ(w4000.table.values[0], 0);
    EXPECT_EQ(w4000.ScrollPosV, 0u);
    d.version = 4200;
    PollWindow w4200 = read_legacy_ok(build(d));
    EXPECT_EQ(w4200.table.values[0], 77);
    EXPECT_EQ(w4200.ScrollPosV, 0u);
    d.version = 4201;
    PollWindow w4201 = read_legacy_ok(build(d));
    EXPECT_EQ(w4201.ScrollPosV, 3u);
    // As in the late form, a stored focus row of 0 becomes 1.
    EXPECT_EQ(w4201.FocusRow, 1u);
    EXPECT_FALSE(w4201.StopOnError);
    d.version = 5002;
    EXPECT_TRUE(read_legacy_ok(build(d)).StopOnError);
    d.version = 5400;
    d.log.file = "x.log";
    EXPECT_EQ(read_legacy_ok(build(d)).log_text.FileName, "x.log");
    d.version = 6000;
    d.format = 1;
    d.formats[0] = 5;
    d.formats[2] = 31;
    PollWindow w6000 = read_legacy_ok(build(d));
    // The stored formats replace the single one; 31 is no format.
    EXPECT_EQ(w6000.table.formats, (std::vector<DisplayFormat>{5, 16, 0, 0, 0, 0, 0, 0, 0, 0}));
    expect_survives_xml(w6000);
}

TEST(LegacyEarly, QuantityAndValues) {
    EarlyDoc d;
    d.function = 1;
    d.quantity = 2000;
    // A coil holds 0 or 1, so the stored 5 is expected as 1. The file has room for 128 values;
    // rows from 128 on stay 0.
    d.values.fill(5);
    PollWindow w = read_legacy_ok(build(d));
    EXPECT_EQ(w.table.rows, 2000u);
    EXPECT_EQ(w.table.values[127], 1);
    EXPECT_EQ(w.table.values[128], 0);
    // The limit is 2000 in this form, and the quantity stands at offset 16, not at 20 as in the
    // late form.
    d.quantity = 2001;
    EXPECT_EQ(read_legacy_error(build(d)), "File corrupted. quantity 2001 out of range (offset 16)");
    d.quantity = 10;
    d.function = 23;
    EXPECT_EQ(read_legacy_error(build(d)), "File corrupted. function 23 out of range (offset 12)");
    // A holding-register window of 2000 rows is brought down to 125.
    d.function = 3;
    d.quantity = 2000;
    PollWindow r = read_legacy_ok(build(d));
    EXPECT_EQ(r.table.rows, 125u);
    expect_survives_xml(r);
}

TEST(LegacyEarly, GridSizes) {
    EarlyDoc d;
    d.version = 5400;
    d.grid_columns = 2;
    d.grid_rows = 1;
    // There is one entry more than the grid has columns or rows, and entry 0 belongs to the header
    // and is dropped. Widths 9 and 12 become 90 and 120, and height 3 becomes 40.
    d.column_values = {7, 9, 12};
    d.row_values = {5, 3};
    PollWindow w = read_legacy_ok(build(d));
    EXPECT_EQ(w.ColumnWidth, (std::vector<std::uint32_t>{90, 120}));
    EXPECT_EQ(w.RowHight, (std::vector<std::uint32_t>{40}));

    // Version 6401 stores widths that are scaled by four thirds, 720 to 960 and 96 to 128, and has
    // no header entry to drop. Version 6402 below takes the same numbers unscaled.
    d.version = 6401;
    d.column_values = {720, 96};
    d.row_values = {};
    d.grid_rows = 1;
    PollWindow w6401 = read_legacy_ok(build(d));
    EXPECT_EQ(w6401.ColumnWidth, (std::vector<std::uint32_t>{960, 128}));
    // No heights are stored here, so the ten rows all get 180.
    EXPECT_EQ(w6401.RowHight, std::vector<std::uint32_t>(10, 180));
    d.version = 6402;
    d.row_values = {0};
    PollWindow w6402 = read_legacy_ok(build(d));
    EXPECT_EQ(w6402.ColumnWidth, (std::vector<std::uint32_t>{720, 96}));
    // A height of 0 is raised to 1.
    EXPECT_EQ(w6402.RowHight, (std::vector<std::uint32_t>{1}));

    d.version = 6000;
    // The limits match the late form: 1001 columns or 5001 rows are refused.
    d.grid_columns = 1001;
    d.column_values = {};
    d.row_values = {};
    const std::string e = read_legacy_error(build(d));
    EXPECT_TRUE(e.starts_with("File corrupted. grid size out of range (offset ")) << e;
    d.grid_columns = 0;
    d.grid_rows = 5001;
    EXPECT_TRUE(read_legacy_error(build(d)).starts_with("File corrupted. grid size out of range (offset "));
}

TEST(LegacyEarly, OldCellGridLandsOnTableRows) {
    EarlyDoc d;
    d.version = 6000;
    // Each name and value column pair holds ten addresses, starting at grid row 1. Column 2 row 6
    // is address 5, table row 0; column 4 row 1 is address 10, table row 5.
    d.address = 5;
    d.quantity = 10;
    d.grid_columns = 4;
    d.grid_rows = 6;
    // The sizes and cells include a header column and a header row, hence 5 by 7 for a grid of 4
    // by 6.
    d.column_values.assign(5, 8);
    d.row_values.assign(7, 2);
    d.grid.assign(5, std::vector<test::OldGridCell>(7));
    // Value cells: column 2 row 6 is table row 0; column 4 row 1 is row 5; column 2
    // row 5 lies before the table.
    d.grid[2][6].back = 0x12FFFFFF;
    d.grid[2][6].text = 0;
    d.grid[2][6].head[0] = 0xF4;
    d.grid[2][6].face = std::string(40, 'F');
    // A background of exactly 0xFFFFFF with text 0 reads as unset. The cell above has 0x12 in the
    // top byte, so its background does not match and is kept as 0xFFFFFF.
    d.grid[4][1].back = 0xFFFFFF;
    d.grid[4][1].text = 0;
    d.grid[4][1].face = "Cour\xE9";
    d.grid[2][5].back = 0x0000FF;
    // Name cells: column 1 row 6 is table row 0; column 3 row 1 is row 5.
    d.grid[1][6].name = "first";
    d.grid[3][1].name = "sixth";
    d.grid[0][6].name = "never read";
    PollWindow w = read_legacy_ok(build(d));
    const auto& cells = w.table.cells;
    EXPECT_EQ(cells[0].back, 0xFFFFFFu);
    EXPECT_EQ(cells[0].text, 0u);
    ASSERT_TRUE(cells[0].font);
    EXPECT_EQ((*cells[0].font)[0], 0xF4);
    // The 40 letters are cut to 31 units: the last one is at index 30 and the zero at index 31.
    EXPECT_EQ((*cells[0].font)[28 + 2 * 30], 'F');
    EXPECT_EQ((*cells[0].font)[28 + 2 * 31], 0);
    EXPECT_EQ(cells[5].back, kColorUnset);
    ASSERT_TRUE(cells[5].font);
    EXPECT_EQ((*cells[5].font)[28 + 2 * 4], 0xE9);
    EXPECT_EQ(cells[0].name, "first");
    EXPECT_EQ(cells[5].name, "sixth");
    // Every value cell brings a font, even with default colours, so the count shows which grid
    // cells reached the table. Column 4 row 6 would be table row 10, past the last one.
    int with_font = 0;
    for (const auto& c : cells) with_font += c.font.has_value();
    // Row 0 from column 2 row 6, rows 5..9 from column 4 rows 1..5.
    EXPECT_EQ(with_font, 1 + 5);
    expect_survives_xml(w);

    // A face name shorter than its stored length takes what is left, and the next
    // read fails on the missing data.
    EarlyDoc short_face;
    short_face.grid_columns = 0;
    short_face.grid_rows = 0;
    short_face.column_values = {1};
    short_face.row_values = {1};
    short_face.grid.assign(1, std::vector<test::OldGridCell>(1));
    short_face.grid[0][0].face_length = 200;
    // In version 4000 nothing has to be read after the name, so a name that runs to the end of the
    // data still opens.
    short_face.version = 4000;
    EXPECT_TRUE(read_legacy_document(build(short_face)).ok());
    short_face.version = 4201;  // the face name takes the scroll and focus fields
    EXPECT_EQ(read_legacy_error(build(short_face)).substr(0, 50), "File corrupted. unexpected end of data reading byt");
}

TEST(LegacyEarly, EnronDoublesRegisterRows) {
    EarlyDoc d;
    d.version = 6200;
    d.enron = 1;
    PollWindow w = read_legacy_ok(build(d));
    EXPECT_EQ(w.table.rows, 20u);
    EXPECT_TRUE(w.EnronMode);
    expect_survives_xml(w);
    // Function 1 reads coils, and those rows are not doubled even with the Enron flag set.
    d.function = 1;
    EXPECT_EQ(read_legacy_ok(build(d)).table.rows, 10u);
}

}  // namespace
}  // namespace kestrix

// The document commands: files (open, save, CSV export) and the properties of
// one document.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include <gtest/gtest.h>

#include "core/control/control_session.h"
#include "tests/support/control_fixture.h"
#include "tests/support/legacy_builder.h"
#include "tests/support/tempdir.h"

namespace kestrix {
namespace {

using test::ControlFixture;
using test::TempDir;

// Adds a temporary directory to the control fixture, so each test writes its files in a place of
// its own.
class ControlDocFiles : public ControlFixture {
protected:
    TempDir dir;
    // The path is put between quotes unescaped, so it must hold no quote or backslash, or the
    // command's JSON would break.
    std::string path_arg(const std::string& path) { return "\"path\":\"" + path + "\""; }
};

TEST_F(ControlDocFiles, SavedDocumentsOpenAgainAsTheyWere) {
    // Function 3 with four rows, so the row indexes run from 0 to 3. The quotes in the name below
    // check that they survive both the JSON and the saved file.
    const auto id = quiet_doc(3, 4);
    ASSERT_EQ(run("doc.set_name", R"({"index":1,"name":"Flow \"A\"","doc":1})"), "null");
    ASSERT_EQ(run("doc.set_format", R"({"index":2,"format":5,"doc":1})"), "true");
    ASSERT_EQ(run("doc.rows", R"({"doc":1,"value":2})"), "null");
    const std::string file = dir.file("flow.mbp");
    EXPECT_EQ(run("doc.save", "{" + path_arg(file) + R"(,"doc":1})"), "null");
    EXPECT_EQ(doc(id).path, file);
    // doc.open picks its reader by this first character; a file that starts otherwise goes to the
    // older binary reader.
    EXPECT_TRUE(test::read_file(file).starts_with("<"));

    EXPECT_EQ(run("doc.open", "{" + path_arg(file) + "}"), "2");
    EXPECT_EQ(run("doc.get_name", R"({"index":1,"doc":2})"), R"("Flow \"A\"")");
    EXPECT_EQ(run("doc.get_format", R"({"index":2,"doc":2})"), "5");
    // No command here gave row 3 a format, yet it reads 16, a number doc.set_format refuses to
    // set; saving and opening must carry it over.
    EXPECT_EQ(run("doc.get_format", R"({"index":3,"doc":2})"), "16");
    EXPECT_EQ(run("doc.rows", R"({"doc":2})"), "2");
    // Saved with polling off, it opens with its poll off.
    EXPECT_EQ(run("doc.read_write_disabled", R"({"doc":2})"), "true");
    // Asks the engine too: the document could report its polling as off while its slot still
    // polled.
    EXPECT_EQ(poll_state(*engine, slot_of(2))->mode, PollMode::off);
}

TEST_F(ControlDocFiles, OpenedWriteDocumentsWriteTheirSavedValues) {
    ASSERT_EQ(run("doc.new_write_registers", R"({"slave":1,"address":0,"quantity":3,"scan_ms":1000})"), "1");
    ASSERT_EQ(run("doc.set", R"({"type":"u16","index":2,"doc":1,"value":77})"), "null");
    const std::string file = dir.file("w.mbp");
    ASSERT_EQ(run("doc.save", "{" + path_arg(file) + R"(,"doc":1})"), "null");
    ASSERT_EQ(run("doc.open", "{" + path_arg(file) + "}"), "2");
    // Polling was not switched off before saving, so the opened copy starts cyclic. Its slot must
    // already hold the values to write: row 2 was set to 77 and the other two were left at 0,
    // giving {0, 0, 77}.
    const auto state = poll_state(*engine, slot_of(2));
    ASSERT_TRUE(state);
    EXPECT_EQ(state->mode, PollMode::cyclic);
    EXPECT_TRUE(state->ready);
    EXPECT_EQ(state->write_data, (std::vector<std::uint16_t>{0, 0, 77}));
}

// An older binary document with more rows than a window holds opens with what fits; the
// reply carries a warning beside the document id, once.
TEST_F(ControlDocFiles, AnOlderDocumentOpenedWithoutSomeRowsWarnsInTheReply) {
    test::LateDoc coils;
    coils.function = 1;
    // A window takes 2000 of these 65536 rows, which leaves the 63536 named in the warning.
    coils.quantity = 65536;
    coils.values.assign(65536, 1);
    const auto bytes = test::build(coils);
    const std::string file = dir.file("coils.mbp");
    ASSERT_TRUE(test::write_file(file, std::string(bytes.begin(), bytes.end())));
    // Sent as a whole request line, because the warning stands beside the result in the reply and
    // the result alone would not show it.
    const std::string open = R"({"id":7,"cmd":"doc.open","args":{)" + path_arg(file) + "}}";
    EXPECT_EQ(control_reply(*api, {ControlLine::Kind::text, open}),
              R"({"id":7,"ok":true,"result":1,"warning":"Open: The document holds 65536 rows, more than a window )"
              R"(shows: it is open with the first 2000 rows, and 63536 rows were left out. Saving it writes only )"
              R"(the rows shown."})");
    EXPECT_EQ(doc(1).window.table.rows, 2000u);
    EXPECT_EQ(control_reply(*api, {ControlLine::Kind::text, R"({"id":8,"cmd":"doc.rows","args":{"doc":1}})"}),
              R"({"id":8,"ok":true,"result":0})");

    // A document that fits opens without a warning.
    coils.quantity = 2000;
    coils.values.assign(2000, 1);
    const auto fits = test::build(coils);
    ASSERT_TRUE(test::write_file(file, std::string(fits.begin(), fits.end())));
    // 2000 rows is the limit itself and still fits. The first document stays open, so this one
    // gets id 2.
    EXPECT_EQ(control_reply(*api, {ControlLine::Kind::text, open}), R"({"id":7,"ok":true,"result":2})");
}

TEST_F(ControlDocFiles, FileFailuresAreIoErrorsAndChangeNothing) {
    const auto id = quiet_doc();
    // The directory "none" does not exist, so neither reading nor creating a file in it can work.
    const std::string missing = dir.file("none/x.mbp");
    EXPECT_EQ(run("doc.open", "{" + path_arg(missing) + "}"), "io_error: No such file or directory");
    EXPECT_EQ(run("doc.save", "{" + path_arg(missing) + R"(,"doc":1})"), "io_error: No such file or directory");
    EXPECT_EQ(doc(id).path, std::nullopt);
    EXPECT_EQ(run("doc.export_csv", "{" + path_arg(missing) + R"(,"doc":1})"), "io_error: No such file or directory");
    EXPECT_EQ(run("doc.save", "{" + path_arg(dir.file("y.mbp")) + R"(,"doc":9})"), "unknown_doc: no document 9");
    // An unknown document id must be refused before the file is touched, or a new file would be
    // left behind.
    EXPECT_EQ(::access(dir.file("y.mbp").c_str(), F_OK), -1);
    EXPECT_EQ(run("doc.open", "{}"), "bad_argument: missing argument path");

    // Not starting with "<": the older binary reader, and its complaint.
    const std::string text = dir.file("notes.mbp");
    ASSERT_TRUE(test::write_file(text, "just some notes\n"));
    const std::string older = run("doc.open", "{" + path_arg(text) + "}");
    EXPECT_EQ(older, "io_error: This file needs a newer version of the program.");
    const std::string xml = dir.file("bad.mbp");
    ASSERT_TRUE(test::write_file(xml, "<DoduroVoru>\n<Unclosed>\n"));
    const std::string bad = run("doc.open", "{" + path_arg(xml) + "}");
    // Only the start is compared, which leaves the line number and the rest of the wording free.
    EXPECT_TRUE(bad.starts_with("io_error: File error at line")) << bad;
    EXPECT_EQ(run("doc.open", "{" + path_arg(dir.path()) + "}"), "io_error: " + dir.path() + " is not a regular file.");
    // None of the opens above succeeded, so the document from quiet_doc is still the single one.
    EXPECT_EQ(api->document_count(), 1u);
    EXPECT_EQ(quiet_doc(), 2u);  // no id used up
}

TEST_F(ControlDocFiles, SaveAndExportReplaceTheFileWhole) {
    quiet_doc(3, 2);
    run("doc.set_name", R"({"index":0,"name":"a;b","doc":1})");
    // A second name for the old file keeps the old content: the new one is a
    // new file renamed into place, never the old one cut and rewritten.
    for (const char* cmd : {"doc.save", "doc.export_csv"}) {
        const std::string file = dir.file(std::string(cmd) + ".out");
        const std::string twin = file + ".twin";
        ASSERT_TRUE(test::write_file(file, "old content"));
        ASSERT_EQ(::link(file.c_str(), twin.c_str()), 0);
        EXPECT_EQ(run(cmd, "{" + path_arg(file) + R"(,"doc":1})"), "null");
        // Needed beside the twin check, which a command that wrote nothing would also pass.
        EXPECT_NE(test::read_file(file), "old content");
        EXPECT_EQ(test::read_file(twin), "old content") << cmd;
    }
}

// A document that would be refused on opening is not saved: the old file stays whole,
// and the document keeps its path and stays modified.
TEST_F(ControlDocFiles, ADocumentTooLargeToOpenAgainIsNotSaved) {
    const auto id = quiet_doc(1, 2000);
    const std::string file = dir.file("coils.mbp");
    // Gives the document a path and a file on disk, both of which the refused saves must leave
    // alone.
    ASSERT_EQ(run("doc.save", "{" + path_arg(file) + R"(,"doc":1})"), "null");
    const std::string saved = test::read_file(file);
    // 64 MiB is 67108864 bytes. 75 names of 900000 bytes make 67500000, just over it, while 74
    // would make 66600000.
    const std::string name(900000, 'n');
    ASSERT_EQ(run("doc.set_name", R"({"index":0,"name":")" + name + R"(","doc":1})"), "null");
    // The other names as doc.set_name would leave them (67.5 MB in all), without parsing
    // 74 more lines of a megabyte.
    for (int row = 1; row < 75; ++row) doc(id).window.table.cells[row].name = name;
    // The loop writes the cells directly and bypasses the command, so the flag is set by hand; a
    // refused save must not clear it.
    doc(id).modified = true;
    const std::string other = dir.file("other.mbp");
    EXPECT_EQ(run("doc.save", "{" + path_arg(other) + R"(,"doc":1})"),
              "io_error: The document is larger than 64 MiB, more than a file that opens may hold.");
    EXPECT_EQ(run("doc.save", "{" + path_arg(file) + R"(,"doc":1})"),
              "io_error: The document is larger than 64 MiB, more than a file that opens may hold.");
    EXPECT_EQ(test::read_file(file), saved);
    // Listing the directory catches both other.mbp and a temporary file left behind by a refused
    // save.
    EXPECT_EQ(test::file_names(dir.path()), std::vector<std::string>{"coils.mbp"});
    EXPECT_EQ(doc(id).path, file);
    EXPECT_TRUE(doc(id).modified);
}

TEST_F(ControlDocFiles, CsvDelimiters) {
    quiet_doc(3, 2);
    run("doc.set_name", R"({"index":0,"name":"Level","doc":1})");
    run("doc.set", R"({"index":1,"doc":1,"value":-3})");
    struct Case {
        const char* delimiter;  // JSON of the argument, or empty for none
        const char* text;
    };
    // Numbers and the empty name are quoted like the rest. The delimiter words are matched in
    // lower case; "TAB" and the number 9 are no errors but fall back to the comma.
    const Case cases[] = {
        {"", "\"Level\",\"0\"\n\"\",\"-3\"\n"},
        {"\"comma\"", "\"Level\",\"0\"\n\"\",\"-3\"\n"},
        {"\"tab\"", "\"Level\"\t\"0\"\n\"\"\t\"-3\"\n"},
        {"\"TAB\"", "\"Level\",\"0\"\n\"\",\"-3\"\n"},
        {"\"semicolon\"", "\"Level\";\"0\"\n\"\";\"-3\"\n"},
        {"9", "\"Level\",\"0\"\n\"\",\"-3\"\n"},
    };
    const std::string file = dir.file("v.csv");
    for (const Case& c : cases) {
        // An empty entry leaves the key out altogether, which tests the default rather than an
        // empty delimiter.
        const std::string delimiter = *c.delimiter ? std::string(R"(,"delimiter":)") + c.delimiter : "";
        EXPECT_EQ(run("doc.export_csv", "{" + path_arg(file) + delimiter + R"(,"doc":1})"), "null");
        EXPECT_EQ(test::read_file(file), c.text) << c.delimiter;
    }
}

// Needs no temporary directory: these tests work on open documents and touch no file.
class ControlDocProps : public ControlFixture {};

TEST_F(ControlDocProps, RowsCountsAndLastResult) {
    const auto id = quiet_doc();
    EXPECT_EQ(run("doc.rows", R"({"doc":1})"), "0");
    EXPECT_EQ(run("doc.rows", R"({"doc":1,"value":4})"), "null");
    EXPECT_EQ(run("doc.rows", R"({"doc":1,"value":5})"), "bad_argument: value must be between 0 and 4");
    // With a value the command sets, without one it asks. A null value is an error here and not a
    // question, unlike the text "yes" given to doc.read_write_disabled.
    EXPECT_EQ(run("doc.rows", R"({"doc":1,"value":null})"), "bad_argument: missing argument value");
    EXPECT_EQ(run("doc.rows", R"({"doc":1})"), "4");
    EXPECT_EQ(run("doc.counts", R"({"doc":1})"), R"({"rx":0,"tx":0})");
    EXPECT_EQ(run("doc.read_result", R"({"doc":1})"), R"({"symbol":"uninitialized"})");
    // Feeds a poll result with exception 2 into the document's slot. The reply's code is 128 + 2 =
    // 130, while its text starts with the plain number, 02.
    feed(slot_of(id), PollStatus::exception, std::nullopt, 2);
    EXPECT_EQ(run("doc.read_result", R"({"doc":1})"),
              R"({"code":130,"symbol":"exception","text":"02 Illegal Data Address"})");
    // These commands accept the id of a document that does not exist and answer null, not
    // unknown_doc.
    for (const char* cmd : {"doc.show", "doc.resize_window", "doc.resize_columns", "doc.enable_refresh"})
        EXPECT_EQ(run(cmd, R"({"doc":99})"), "null") << cmd;
}

TEST_F(ControlDocProps, PollingSwitchAndOneRead) {
    const auto id = quiet_doc(3, 2);
    EXPECT_EQ(run("doc.read_write_disabled", R"({"doc":1})"), "true");
    // One read: with no connection it ends at once as "No connection".
    EXPECT_EQ(run("doc.read_write_once", R"({"doc":1})"), "null");
    // The result arrives through poll_events, so the loop has to keep calling it; the deadline
    // turns a lost result into a failed check rather than a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!doc(id).last_status && std::chrono::steady_clock::now() < deadline) api->poll_events();
    EXPECT_EQ(doc(id).last_status, PollStatus::no_connection);
    // The single read must not switch cyclic polling on.
    EXPECT_EQ(poll_state(*engine, slot_of(id))->mode, PollMode::off);

    // Switching polling on has to reach both the engine's slot and the window's Enable flag.
    EXPECT_EQ(run("doc.read_write_disabled", R"({"doc":1,"value":false})"), "null");
    EXPECT_EQ(poll_state(*engine, slot_of(id))->mode, PollMode::cyclic);
    EXPECT_TRUE(doc(id).window.Enable);
    EXPECT_EQ(run("doc.read_write_disabled", R"({"doc":1})"), "false");
    EXPECT_EQ(run("doc.read_write_once", R"({"doc":1})"),
              "bad_argument: Disable Read/Write for the window before using Read/Write once.");
    EXPECT_EQ(run("doc.read_write_disabled", R"({"doc":1,"value":"yes"})"), "false");  // no boolean: a question
    EXPECT_EQ(run("doc.read_write_disabled", R"({"doc":1,"value":true})"), "null");
    EXPECT_EQ(poll_state(*engine, slot_of(id))->mode, PollMode::off);
    EXPECT_EQ(run("doc.read_write_disabled", R"({"doc":1})"), "true");
}

TEST_F(ControlDocProps, NamesAndFormats) {
    quiet_doc(3, 4);
    EXPECT_EQ(run("doc.get_name", R"({"index":3,"doc":1})"), R"("")");
    EXPECT_EQ(run("doc.set_name", R"({"index":3,"name":"Pump","doc":1})"), "null");
    EXPECT_EQ(run("doc.get_name", R"({"index":3,"doc":1})"), R"("Pump")");
    EXPECT_EQ(run("doc.set_name", R"({"index":4,"name":"x","doc":1})"), "bad_argument: index out of range");
    EXPECT_EQ(run("doc.get_name", R"({"index":4,"doc":1})"), "bad_argument: index out of range");
    EXPECT_EQ(run("doc.set_name", R"({"index":0,"name":5,"doc":1})"), "bad_argument: missing argument name");
    // Two checks apply to an index: -1 fails the fixed range 0 to 1000000, whereas 4 passes it and
    // fails against this document's four rows.
    EXPECT_EQ(run("doc.get_name", R"({"index":-1,"doc":1})"), "bad_argument: index must be between 0 and 1000000");

    EXPECT_EQ(run("doc.set_format", R"({"index":3,"format":7,"doc":1})"), "false");  // runs past the end
    // 16 lies inside 0..29 and so is no bad argument, but it cannot be chosen and the answer is
    // false. 30 lies outside and gives an error.
    EXPECT_EQ(run("doc.set_format", R"({"index":0,"format":16,"doc":1})"), "false");
    EXPECT_EQ(run("doc.set_format", R"({"index":0,"format":30,"doc":1})"),
              "bad_argument: format must be between 0 and 29");
    EXPECT_EQ(run("doc.set_format", R"({"index":0,"format":7,"doc":1})"), "true");
    // With format 7 on row 0, row 1 reads 16, the number refused above.
    EXPECT_EQ(run("doc.get_format", R"({"index":1,"doc":1})"), "16");
    EXPECT_EQ(run("doc.get_format", R"({"index":4,"doc":1})"), "bad_argument: index out of range");
    EXPECT_EQ(run("doc.format_all", R"({"format":2,"doc":1})"), "null");
    // doc.format_all overwrites the 7 and the 16 as well, so no row keeps an earlier format.
    EXPECT_EQ(doc(1).window.table.formats, (std::vector<DisplayFormat>{2, 2, 2, 2}));

    quiet_doc(1, 4);
    EXPECT_EQ(run("doc.set_format", R"({"index":0,"format":2,"doc":2})"), "false");  // coils have no formats
}

}  // namespace
}  // namespace kestrix

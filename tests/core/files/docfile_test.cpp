/*
 * Checks how document files are read from and written to disk, and how their bytes are then
 * decoded. The disk tests work in a temporary directory, and their steps build on each other, so
 * order matters there. The in-memory tests show that an opening '<' selects the XML reader and
 * other content the binary one, for poll documents and workspaces alike.
 */
#include "core/files/docfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "tests/support/tempdir.h"

namespace kestrix {
namespace {

TEST(ReadDocumentFile, OnlyRegularFilesUpToTheLimit) {
    test::TempDir dir;
    const std::string doc = dir.file("a.mbp");
    ASSERT_TRUE(test::write_file(doc, "<DoduroVoru/>"));
    auto ok = read_document_file(doc);
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(std::string(ok->begin(), ok->end()), "<DoduroVoru/>");
    ASSERT_TRUE(test::write_file(dir.file("empty"), ""));
    EXPECT_TRUE(read_document_file(dir.file("empty"))->empty());

    EXPECT_EQ(read_document_file(dir.path()).error(), FileError::message(dir.path() + " is not a regular file."));
    const std::string fifo = dir.file("pipe");
    // Nothing ever writes to this pipe, so a plain blocking open for reading would hang the test
    // instead of failing it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(read_document_file(fifo).error().text, fifo + " is not a regular file.");
    // This device never ends and reports no useful size, so the refusal has to come from the file
    // type, not from the size limit.
    EXPECT_EQ(read_document_file("/dev/zero").error().text, "/dev/zero is not a regular file.");
    EXPECT_EQ(read_document_file(dir.file("missing")).error().text, "No such file or directory");

    // A sparse file one byte over the limit costs no disk space.
    const std::string big = dir.file("big");
    // truncate does not create a file, so an empty one is written first and then stretched.
    ASSERT_TRUE(test::write_file(big, ""));
    ASSERT_EQ(truncate(big.c_str(), static_cast<off_t>(kMaxDocumentFileBytes + 1)), 0);
    EXPECT_EQ(read_document_file(big).error().text, big + " is larger than 64 MiB.");
    // The limit is inclusive: exactly 64 MiB is read in full, one byte more is refused.
    ASSERT_EQ(truncate(big.c_str(), static_cast<off_t>(kMaxDocumentFileBytes)), 0);
    EXPECT_EQ(read_document_file(big)->size(), kMaxDocumentFileBytes);
}

TEST(WriteDocumentFile, ReplacesWholeAndKeepsLinksAndModes) {
    test::TempDir dir;
    const std::string doc = dir.file("a.mbp");
    ASSERT_TRUE(write_document_file(doc, "first").ok());
    EXPECT_EQ(test::read_file(doc), "first");
    // The mode is changed between two writes, so the second has to carry it over; a new file put
    // in place of the old one would not have it by itself.
    ASSERT_EQ(chmod(doc.c_str(), 0640), 0);
    ASSERT_TRUE(write_document_file(doc, "second, longer").ok());
    EXPECT_EQ(test::read_file(doc), "second, longer");
    struct stat st {};
    ASSERT_EQ(stat(doc.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    const std::string link = dir.file("link.mbp");
    ASSERT_EQ(symlink(doc.c_str(), link.c_str()), 0);
    // Replacing the path as given would turn the link into a regular file, so the write has to
    // land on the link's target.
    ASSERT_TRUE(write_document_file(link, "via link").ok());
    EXPECT_EQ(test::read_file(doc), "via link");
    // lstat looks at the link itself, where stat would follow it and report the target.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    // A failed write leaves the old file and no temporary file behind.
    EXPECT_FALSE(write_document_file(dir.file("no/such/dir.mbp"), "x").ok());
    // Here the target is an existing directory, whereas the write above fails for want of a parent
    // directory.
    EXPECT_FALSE(write_document_file(dir.path(), "x").ok());
    // The listing is compared in full, so a leftover file of any name fails the test.
    EXPECT_EQ(test::file_names(dir.path()), (std::vector<std::string>{"a.mbp", "link.mbp"}));
    EXPECT_EQ(test::read_file(doc), "via link");
}

TEST(DocumentText, FormAndDecoding) {
    // The FF after '<' is not valid UTF-8 and becomes U+FFFD (EF BF BD), while the valid pair C3
    // A9 passes through unchanged.
    const std::uint8_t xml[] = {'<', 0xFF, 'a', 0xC3, 0xA9};
    EXPECT_TRUE(is_xml_form(xml));
    // Empty input does not count as XML, which is why the empty poll document below fails with the
    // binary reader's end-of-data error.
    EXPECT_FALSE(is_xml_form(std::span<const std::uint8_t>{}));
    const std::uint8_t bin[] = {0x58, 0x1B, 0, 0};
    EXPECT_FALSE(is_xml_form(bin));
    EXPECT_EQ(document_text(xml), "<\xEF\xBF\xBD" "a\xC3\xA9");
}

TEST(DocumentBytes, FormDecidesTheReader) {
    auto bytes = [](std::string_view text) { return std::vector<std::uint8_t>(text.begin(), text.end()); };
    auto doc = read_poll_document_bytes(bytes("<DoduroVoru><Data><Function>1</Function><Address>0</Address>"
                                              "<Quantity>4</Quantity></Data></DoduroVoru>"));
    ASSERT_TRUE(doc.ok());
    EXPECT_FALSE(doc->older_form);
    EXPECT_EQ(doc->window.table.rows, 4u);
    // Low byte first, E0 2E 00 00 is 0x2EE0 = 12000, which the poll reader refuses as newer; the
    // workspace reader below does the same with 0x0E10 = 3600.
    EXPECT_EQ(read_poll_document_bytes({0xE0, 0x2E, 0, 0}).error(), FileError::newer_version());
    EXPECT_EQ(read_poll_document_bytes({}).error().text, "unexpected end of data reading bytes at offset 0");
    EXPECT_EQ(read_workspace_bytes(bytes("<DoduroVoru><ChartData Action='2'/></DoduroVoru>"))->action, 2u);
    EXPECT_EQ(read_workspace_bytes({0x10, 0x0E, 0, 0}).error(), FileError::newer_version());
    // Invalid UTF-8 is read with each bad sequence replaced.
    auto named = read_poll_document_bytes(
        bytes("<DoduroVoru><Data><Function>3</Function><Address>0</Address><Quantity>1</Quantity>"
              "<CellData><Cell idx='0'><Name>T\xFF</Name></Cell></CellData></Data></DoduroVoru>"));
    // Stops the test here on a failed read, since the next line uses the result.
    ASSERT_TRUE(named.ok());
    EXPECT_EQ(named->window.table.cells[0].name, "T\xEF\xBF\xBD");
}

}  // namespace
}  // namespace kestrix

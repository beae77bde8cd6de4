/*
 * Exercises saving a function dialog's entries to a value file and loading them back. Entries pass
 * from the dialog through value_file_of into a ValueFile, then through value_file_text into text;
 * apply_value_file_bytes takes such text, or the older fixed-size binary form, back into a dialog.
 * save_value_file and open_value_file are the path-based ways in, and they report problems in the
 * dialog's result_text. Most checks therefore look at both the entries and the result line, since
 * a refused file has to leave the entries as they were.
 */
#include "app/master_func/function_value_file.h"

#include <gtest/gtest.h>

#include "tests/support/file_limit.h"
#include "tests/support/tempdir.h"

namespace kestrix {
namespace {

FunctionDialog fc16(std::vector<std::string> values, DisplayFormat format = 0) {
    FunctionDialog d = new_function_dialog(16, false);
    d.slave_text = "9";
    d.address_text = "40";
    d.data_format = format;
    // Quantity counts registers, not values: two values in format 5 take two registers each, which
    // gives the 4 seen in the saved file. It is worked out before the next line moves the vector
    // away, after which size() could no longer be relied on.
    d.quantity_text = std::to_string(values.size() * register_count(format));
    d.value_texts = std::move(values);
    return d;
}

TEST(FunctionValueFile, SaveThenOpenRestoresTheEntries) {
    test::TempDir dir;
    const std::string path = dir.file("values.txt");
    FunctionDialog saved = fc16({"1.5", "-2"}, 5);
    save_value_file(saved, path);
    EXPECT_EQ(saved.result_text, "N/A");
    EXPECT_EQ(test::read_file(path),
              "16: Write Multiple Registers\nFile Version=1\nSlave ID=9\nAddress=40\nQuantity=4\n"
              "Display format=float32 big-endian\n0=1.5\n1=-2\n");

    FunctionDialog opened = new_function_dialog(16, false);
    // A text other than the initial "N/A" shows that a successful open leaves the result line
    // alone instead of resetting it.
    opened.result_text = "Response ok";
    open_value_file(opened, path);
    EXPECT_EQ(opened.slave_text, "9");
    EXPECT_EQ(opened.address_text, "40");
    EXPECT_EQ(opened.quantity_text, "4");
    EXPECT_EQ(opened.data_format, 5);
    EXPECT_EQ(opened.value_texts, saved.value_texts);
    EXPECT_EQ(opened.result_text, "Response ok");

    // FC 23 carries its read range; entries that do not read are saved as the defaults.
    FunctionDialog rw = new_function_dialog(23, false);
    // Of these four entries only "+12" reads as a number. "x", the empty quantity and "many" each
    // fall back to 1, so a save always has numbers to write.
    rw.slave_text = "x";
    rw.quantity_text = "";
    rw.read_address_text = "+12";
    rw.read_quantity_text = "many";
    const ValueFile file = value_file_of(rw);
    EXPECT_EQ(file.slave_id, 1u);
    EXPECT_EQ(file.quantity, 1u);
    EXPECT_EQ(file.read_range, (ValueFileReadRange{12, 1}));
    FunctionDialog back = new_function_dialog(23, false);
    // Going through the file also normalises the texts: "+12" comes back as "12" and "many" as
    // "1".
    apply_value_file_bytes(back, value_file_text(file));
    EXPECT_EQ(back.read_address_text, "12");
    EXPECT_EQ(back.read_quantity_text, "1");
}

TEST(FunctionValueFile, HexAddressesAreStoredInDecimal) {
    FunctionDialog d = fc16({"1"});
    // The file holds the address as a number, so FF is stored as 15 * 16 + 15 = 255. Each dialog
    // that opens it shows that number in its own mode, whatever mode it was saved from.
    d.hex_address = true;
    d.address_text = "FF";
    EXPECT_EQ(value_file_of(d).address, 255u);
    FunctionDialog hex_dialog = new_function_dialog(16, false);
    hex_dialog.hex_address = true;
    apply_value_file_bytes(hex_dialog, value_file_text(value_file_of(d)));
    EXPECT_EQ(hex_dialog.address_text, "FF");
    FunctionDialog dec_dialog = new_function_dialog(16, false);
    apply_value_file_bytes(dec_dialog, value_file_text(value_file_of(d)));
    EXPECT_EQ(dec_dialog.address_text, "255");
}

TEST(FunctionValueFile, RefusedFilesLeaveTheEntries) {
    const FunctionDialog before = fc16({"1", "2"});
    auto opened = [&](std::string_view bytes) {
        FunctionDialog d = before;
        apply_value_file_bytes(d, bytes);
        return d;
    };
    // A well-formed file for FC 23, offered to an FC 16 dialog: the function has to match, not
    // just the syntax.
    const std::string rw_file = value_file_text(value_file_of(new_function_dialog(23, false)));
    FunctionDialog wrong = opened(rw_file);
    EXPECT_EQ(wrong.result_text, "File format error");
    EXPECT_EQ(wrong.value_texts, before.value_texts);
    EXPECT_EQ(wrong.slave_text, before.slave_text);
    // 124 is one more than the 123 registers Modbus allows in a single FC 16 write, so the
    // quantity is out of range.
    EXPECT_EQ(opened("16: Write Multiple Registers\nFile Version=1\nSlave ID=1\nAddress=0\nQuantity=124\n"
                     "Display format=hex\n")
                  .result_text,
              "File format error");
    // Bytes that are neither form change nothing, not even the result line.
    FunctionDialog binary_junk = opened("\xFF\xFE junk");
    EXPECT_EQ(binary_junk.result_text, "N/A");
    EXPECT_EQ(binary_junk.value_texts, before.value_texts);

    // An unknown or continuation format name keeps the data format and loads the values.
    FunctionDialog cont = opened("16: Write Multiple Registers\nFile Version=1\nSlave ID=1\nAddress=0\nQuantity=2\n"
                                 "Display format=continuation\n0=5\n1=6\n");
    EXPECT_EQ(cont.data_format, 0);
    EXPECT_EQ(cont.value_texts, (std::vector<std::string>{"5", "6"}));

    FunctionDialog missing = before;
    open_value_file(missing, "/nonexistent/values.txt");
    EXPECT_EQ(missing.result_text, "N/A");
    // A device is refused at once, not read without end.
    open_value_file(missing, "/dev/zero");
    EXPECT_EQ(missing.value_texts, before.value_texts);
}

TEST(FunctionValueFile, OlderBinaryForm) {
    std::string bytes(kBinaryValueFileSize, '\0');
    // Register i sits at byte 4 + 2 * i with its low byte first, so writing i + 1 there and
    // leaving the next byte zero gives 1, 2, 3 and so on.
    for (std::size_t i = 0; i < kBinaryValueRegisters; ++i) bytes[4 + 2 * i] = static_cast<char>(i + 1);
    FunctionDialog d = fc16({"0"});
    // With the binary form the slave ID and quantity stay the dialog's own, and that quantity
    // decides how many registers are taken: 4 here gives four values.
    d.quantity_text = "4";
    apply_value_file_bytes(d, bytes);
    EXPECT_EQ(d.value_texts, (std::vector<std::string>{"1", "2", "3", "4"}));
    EXPECT_EQ(d.result_text, "Old-format value-list file opened; save it in the new format.");
    EXPECT_EQ(d.slave_text, "9");
    EXPECT_EQ(d.quantity_text, "4");

    // More than the file holds: loading stops at its 128 registers, and sync_value_lists then cuts
    // the list to 125.
    d.quantity_text = "200";
    apply_value_file_bytes(d, bytes);
    EXPECT_EQ(d.value_texts.size(), 128u);
    sync_value_lists(d);
    EXPECT_EQ(d.value_texts.size(), 125u);

    d.quantity_text = "many";  // read as 2
    apply_value_file_bytes(d, bytes);
    EXPECT_EQ(d.value_texts, (std::vector<std::string>{"1", "2"}));
}

TEST(FunctionValueFile, ALongFileFromACellDialogOpensAsText) {
    // A dialog opened from a cell has a title that does not start with "16:"; its file
    // of 260 bytes or more must not be taken for the binary form.
    FunctionDialog cell = cell_function_dialog(3, 100, false, 0, Scale{}, "5", false, false);
    change_write_function(cell, 16);
    cell.quantity_text = "60";
    // The list has to be resized after the quantity changes, because the loop below only fills
    // entries that already exist.
    sync_value_lists(cell);
    for (std::size_t i = 0; i < cell.value_texts.size(); ++i) cell.value_texts[i] = std::to_string(1000 + i);
    const std::string text = value_file_text(value_file_of(cell));
    // Guards the premise of the test: a shorter text could not be confused with the binary form by
    // its size.
    ASSERT_GE(text.size(), kBinaryValueFileSize);

    // Starts with another slave ID and value, so the 3 and the values checked below can only have
    // come from the file.
    FunctionDialog back = cell_function_dialog(1, 0, false, 0, Scale{}, "0", false, false);
    change_write_function(back, 16);
    apply_value_file_bytes(back, text);
    EXPECT_EQ(back.value_texts, cell.value_texts);
    EXPECT_EQ(back.quantity_text, "60");
    EXPECT_EQ(back.slave_text, "3");
    EXPECT_EQ(back.result_text, "N/A");
}

TEST(FunctionValueFile, AFailedSaveIsReportedAndKeepsTheOldFile) {
    test::TempDir dir;
    // A hundred five-character values need at least 500 bytes, far beyond the 64-byte limit used
    // further down.
    FunctionDialog d = fc16(std::vector<std::string>(100, "12345"));

    // A folder that does not exist.
    save_value_file(d, dir.file("missing/values.txt"));
    EXPECT_EQ(d.result_text, "File write error: No such file or directory");

    // A write cut short (the file size limit stands in for a full disk): the old file
    // stays whole instead of being emptied and half written.
    const std::string path = dir.file("values.txt");
    ASSERT_TRUE(test::write_file(path, "old content\n"));
    // Clears the error left by the first save, so the check below sees only what the second one
    // reports.
    d.result_text = "N/A";
    {
        // The inner block ends the limit's lifetime before the results are checked.
        test::FileSizeLimit limit(64);
        ASSERT_TRUE(limit.ok());
        save_value_file(d, path);
    }
    EXPECT_EQ(d.result_text, "File write error: File too large");
    EXPECT_EQ(test::read_file(path), "old content\n");
}

}  // namespace
}  // namespace kestrix

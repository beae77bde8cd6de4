/*
 * Takes a poll window out of the program as a CSV or slave file, or as an HTML page for the
 * browser. The exports ask for a path, then write content built in memory through
 * write_file_atomic and show a message on failure. Printing writes its page to a file of this
 * process in the temporary folder and passes the path to the URL opener. Other users may share
 * that folder, so write_private_file checks the opened file before emptying it.
 */
#include "app/master_app/exports.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/base/file_io.h"
#include "core/base/sys.h"
#include "core/files/mbs.h"
#include "core/model/messages.h"

namespace kestrix {

namespace {

// Looks at the last path component only and is case-sensitive: "a.txt" gives true, "a.TXT" and a
// bare ".txt" give false.
bool ends_with_txt(const std::string& path) {
    const auto slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    return dot != std::string::npos && dot != 0 && name.substr(dot + 1) == "txt";
}

}  // namespace

void export_csv(MasterApp& app, GuiContext& gui, std::size_t window_index) {
    if (window_index >= app.windows.size()) return;
    FileDialogRequest request;
    request.title = "Export to CSV";
    request.filters = {{"Comma separated (*.csv)", {"csv"}}, {"Tab separated (*.txt)", {"txt"}}};
    auto path = gui.platform.file_dialog.save_file(request);
    if (!path) return;
    // The chosen name decides, not the filter picked in the dialog: "a.txt" gets tabs, "a" and
    // "a.dat" get commas.
    const char delimiter = ends_with_txt(*path) ? '\t' : ',';
    const std::string text = export_csv_text(app.windows[window_index].document.window.table, delimiter);
    auto written = write_file_atomic(*path, text);
    if (!written) show_message(app, "Export", export_failure_text(*path, written.error()));
}

void export_slave_file(MasterApp& app, GuiContext& gui, std::size_t window_index) {
    if (window_index >= app.windows.size()) return;
    const PollWindow& window = app.windows[window_index].document.window;
    if (window.table.function < 1 || window.table.function > 4) {
        show_message(app, "Export", message_text("F-12"));
        return;
    }
    const SlaveDocument doc = make_slave_document(window);
    FileDialogRequest request;
    request.title = "Export to Slave file";
    request.filters = {{"Slave files", {"mbs"}}};
    auto path = gui.platform.file_dialog.save_file(request);
    if (!path) return;
    const std::vector<std::uint8_t> bytes = write_slave_file(doc);
    // A view of the same bytes as characters, without a copy; bytes must stay alive until the
    // write is done.
    const std::string_view content(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    auto written = write_file_atomic(*path, content);
    if (!written) show_message(app, "Export", export_failure_text(*path, written.error()));
}

std::string print_subtitle(const PollWindow& window) {
    char function[8];
    // Pads to two digits: 3 becomes "03", 16 stays "16".
    std::snprintf(function, sizeof function, "%02u", static_cast<unsigned>(window.table.function));
    return "Slave ID " + std::to_string(window.SlaveID) + ", function " + function + ", address " +
           std::to_string(window.table.address) + ", quantity " + std::to_string(window.table.quantity) +
           ", scan rate " + std::to_string(window.ScanRate) + " ms";
}

std::string print_page_text(const MasterApp& app, const WindowEntry& window, bool print_on_load) {
    const PollWindow& w = window.document.window;
    return print_html_page(window_title(window), w.table, page_layout(w), print_subtitle(w), app.settings.page_setup,
                           print_on_load);
}

// The process id keeps running instances from sharing a file, while later prints of one process
// reuse theirs. Process 42 with TMPDIR unset gets "/tmp/print-42.html".
std::string print_page_path() {
    const char* dir = std::getenv("TMPDIR");
    std::string folder = dir ? dir : "/tmp";
    if (!folder.ends_with('/')) folder += '/';
    return folder + "print-" + std::to_string(static_cast<long>(::getpid())) + ".html";
}

std::optional<std::string> write_private_file(const std::string& path, std::string_view content) {
    // A FIFO or device, or a link to one, is refused before it is opened.
    if (names_non_regular_file(path)) return not_regular_file_text(path);
    // No O_TRUNC: a file that is not ours must not lose its content before it is checked.
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600));
    // O_NOFOLLOW makes a symbolic link at the path fail here, and O_NONBLOCK keeps the open from
    // waiting on a FIFO.
    if (fd.get() < 0) return system_error_text(errno);
    struct stat st {};
    // Asks the open descriptor, not the path, so the answer holds for the very file written below
    // even if the path is changed meanwhile.
    if (::fstat(fd.get(), &st) != 0) return system_error_text(errno);
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) {
        return path + " is not a private regular file of this user.";
    }
    // The mode given to open applies only to a file it creates, so an existing one is narrowed
    // here, before any content goes in.
    if (::fchmod(fd.get(), 0600) != 0 || ::ftruncate(fd.get(), 0) != 0) return system_error_text(errno);
    std::size_t done = 0;
    // One write may take only part of the content, so each round goes on from done; an interrupted
    // call is repeated.
    while (done < content.size()) {
        const ssize_t n = ::write(fd.get(), content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return system_error_text(errno);
        }
        done += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only on closing.
    if (!fd.close()) return system_error_text(errno);
    return std::nullopt;
}

std::optional<std::string> print_window(UrlOpener& opener, std::string_view html) {
    const std::string path = print_page_path();
    // The opener gets the path only after the page is completely written and closed.
    if (auto error = write_private_file(path, html)) return "File open error: " + *error;
    auto opened = opener.open(path);
    if (!opened) return "Could not open the page: " + opened.error();
    return std::nullopt;
}

}  // namespace kestrix

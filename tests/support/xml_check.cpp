/*
 * Checks XML text with outside programs. Both checks write the text to a temporary file, run a
 * program on it by absolute path and judge its exit code and captured output. A file that cannot
 * be written is reported through the same returned string as a program's complaint.
 */
#include "tests/support/xml_check.h"

#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "tests/support/tempdir.h"

namespace kestrix::test {

namespace {

// Runs a program without a shell; standard output and error are captured together.
std::pair<int, std::string> run(const std::vector<std::string>& argv) {
    int fds[2];
    if (pipe(fds) != 0) return {-1, "pipe failed"};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    // The parent's copy of the write end must go first, or the read loop would never see end of
    // file.
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    // Waiting comes after reading: a child blocked on a full pipe would never exit.
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

}  // namespace

std::string xmllint_check(const std::string& text) {
    TempDir dir;
    const std::string path = dir.file("doc.xml");
    if (!write_file(path, text)) return "cannot write " + path;
    auto [code, out] = run({"/usr/bin/xmllint", "--noout", path});
    // Output counts as a complaint even with exit code 0, so a mere warning fails the check.
    return code == 0 && out.empty() ? std::string() : "xmllint: " + out;
}

std::string python_xml(const std::string& text, const std::string& script) {
    TempDir dir;
    const std::string path = dir.file("doc.xml");
    if (!write_file(path, text)) return "cannot write " + path;
    const std::string program =
        "import sys, xml.etree.ElementTree as ET\n"
        "root = ET.parse(sys.argv[1]).getroot()\n" +
        script + "\n";
    auto [code, out] = run({"/usr/bin/python3", "-c", program, path});
    return code == 0 ? out : "python failed: " + out;
}

}  // namespace kestrix::test

// Time and peak memory of opening the worst documents a user can be handed, accepted
// and refused: the largest legitimate poll document and workspace, documents at the
// element and attribute bounds, and 64 MiB files built to cost the most (millions of
// empty elements, cells, value names, attributes or nesting levels; one huge text,
// valid or not UTF-8; the largest older binary forms).
//
//   build/bench/doc_open_bench            writes every input to a temporary folder and
//                                         opens each one in a fresh process
//   build/bench/doc_open_bench --open F   opens one file as the program does (a name
//                                         ending in .mbw as a workspace) and prints
//                                         "accepted" or the error text
//
// Each open runs in its own process, so that its peak resident memory (from wait4) is
// that of the open alone, the program's own start included. The goal: no input takes
// more than about 256 MB or a few seconds.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/files/doc_limits.h"
#include "core/files/docfile.h"
#include "core/files/mbp.h"
#include "core/files/mbw.h"
#include "core/model/table.h"
#include "tests/support/largest_documents.h"
#include "tests/support/legacy_builder.h"

extern char** environ;

namespace {

using namespace kestrix;
namespace fs = std::filesystem;

constexpr std::size_t kFileBytes = kMaxDocumentFileBytes;

// Writes `head`, then `item` as often as fits in the file-size cap with `tail`, then `tail`.
void write_filled(const fs::path& path, const std::string& head, const std::string& item, const std::string& tail) {
    std::ofstream out(path, std::ios::binary);
    out << head;
    const std::size_t n = (kFileBytes - head.size() - tail.size()) / item.size();
    std::string chunk;
    for (int i = 0; i < 4096; ++i) chunk += item;
    std::size_t left = n;
    while (left >= 4096) {
        out << chunk;
        left -= 4096;
    }
    for (; left > 0; --left) out << item;
    out << tail;
}

void write_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// The smallest poll document that opens: a coil window of 2000 rows.
const std::string kHead = "<DoduroVoru><Data><Function>1</Function><Address>0</Address><Quantity>2000</Quantity>";
const std::string kTail = "</Data></DoduroVoru>";

std::string largest_poll_document() { return write_poll_document(test::largest_poll_window()); }

// Documents with paths of 200 characters, as many as the attribute bound lets through.
std::string largest_workspace() {
    Workspace ws = default_workspace();
    for (std::size_t i = 0; i < kMaxDocumentAttributes / 9 - 100; ++i) {
        ws.documents.push_back({"/home/engineer/plants/north/" + std::string(160, 'd') + std::to_string(i) + ".mbp",
                                std::vector<std::uint8_t>(44, 1)});
    }
    return write_workspace_xml(ws);
}

struct Input {
    std::string name;
    std::string file;
    std::function<void(const fs::path&)> write;
};

std::vector<Input> inputs() {
    const std::size_t frame = 6;  // DoduroVoru, Data, Function, Address, Quantity and the list element
    return {
        {"an empty file (the process alone)", "empty.mbp", [](const fs::path& p) { write_text(p, ""); }},
        {"largest legitimate poll document", "largest.mbp",
         [](const fs::path& p) { write_text(p, largest_poll_document()); }},
        {"largest legitimate workspace", "largest.mbw", [](const fs::path& p) { write_text(p, largest_workspace()); }},
        {"elements at the bound", "elements_at_bound.mbp",
         [=](const fs::path& p) {
             std::string s = kHead + "<RowHight>";
             for (std::size_t i = frame; i < kMaxDocumentElements; ++i) s += "<RH/>";
             write_text(p, s + "</RowHight>" + kTail);
         }},
        {"attributes at the bound", "attributes_at_bound.mbp",
         [](const fs::path& p) {
             std::string s = kHead + "<Extra";
             for (std::size_t i = 0; i < kMaxDocumentAttributes; ++i) s += " a=\"\"";
             write_text(p, s + "/>" + kTail);
         }},
        {"value names of 250 characters, to the bound", "long_value_names.mbp",
         [](const fs::path& p) {
             std::string s = kHead + "<ValueNames><Names idx=\"0\">";
             const std::string item = "<Name value=\"1\" name=\"" + std::string(250, 'n') + "\"/>";
             for (std::size_t i = 0; i < (kMaxDocumentAttributes - 1) / 2 && s.size() + item.size() < kFileBytes - 64; ++i)
                 s += item;
             write_text(p, s + "</Names></ValueNames>" + kTail);
         }},
        {"unknown elements of 250 characters, to the bound", "long_unknown.mbp",
         [](const fs::path& p) {
             std::string s = kHead + "<Extra>";
             const std::string item = "<x a=\"1\" b=\"" + std::string(250, 'n') + "\"/>";
             for (std::size_t i = 0; i < (kMaxDocumentAttributes - 1) / 2 && s.size() + item.size() < kFileBytes - 64; ++i)
                 s += item;
             write_text(p, s + "</Extra>" + kTail);
         }},
        {"21 MiB cell name, invalid UTF-8", "invalid_name_21.mbp",
         [](const fs::path& p) {
             std::string s = kHead + "<CellData><Cell idx=\"0\"><Name>";
             s.append(21 << 20, '\xFF');
             write_text(p, s + "</Name></Cell></CellData>" + kTail);
         }},
        {"64 MiB of empty elements", "empty_elements.mbp",
         [](const fs::path& p) { write_filled(p, "<DoduroVoru>", "<a/>", "</DoduroVoru>"); }},
        {"64 MiB of cells", "cells.mbp",
         [](const fs::path& p) { write_filled(p, kHead + "<CellData>", "<Cell idx=\"0\"/>", "</CellData>" + kTail); }},
        {"64 MiB of value names", "value_names.mbp",
         [](const fs::path& p) {
             write_filled(p, kHead + "<ValueNames><Names idx=\"0\">", "<Name value=\"1\" name=\"x\"/>",
                          "</Names></ValueNames>" + kTail);
         }},
        {"64 MiB of attributes", "attributes.mbp",
         [](const fs::path& p) { write_filled(p, kHead + "<Extra", " a=\"\"", "/>" + kTail); }},
        {"64 MiB of nesting", "nesting.mbp", [](const fs::path& p) { write_filled(p, "", "<a>", ""); }},
        {"64 MiB cell name", "long_name.mbp",
         [](const fs::path& p) {
             write_filled(p, kHead + "<CellData><Cell idx=\"0\"><Name>", "x", "</Name></Cell></CellData>" + kTail);
         }},
        {"64 MiB cell name, invalid UTF-8", "invalid_name.mbp",
         [](const fs::path& p) {
             write_filled(p, kHead + "<CellData><Cell idx=\"0\"><Name>", "\xFF", "</Name></Cell></CellData>" + kTail);
         }},
        {"64 MiB unknown element", "unknown.mbp",
         [](const fs::path& p) { write_filled(p, kHead + "<Extra>", "x", "</Extra>" + kTail); }},
        {"64 MiB of workspace documents", "documents.mbw",
         [](const fs::path& p) {
             write_filled(p, "<DoduroVoru><Documents>", "<Document><FilePath>a</FilePath></Document>",
                          "</Documents></DoduroVoru>");
         }},
        {"binary form, 125 rows of 70000 value names", "binary_names.mbp",
         [](const fs::path& p) {
             test::LateDoc d;
             d.version = 11000;
             d.quantity = 125;
             d.names.resize(125);
             for (auto& n : d.names) n.pairs.assign(70000, {1, ""});
             write_bytes(p, test::build(d));
         }},
        {"binary form, 64 MiB of workspace documents", "binary_documents.mbw",
         [](const fs::path& p) {
             test::LegacyWorkspace w;
             w.documents.resize((kFileBytes - 4096) / 562, test::LegacyWorkspaceDoc{test::Bytes(560, 0), "a"});
             write_bytes(p, test::build(w));
         }},
    };
}

int open_one(const std::string& path) {
    auto bytes = read_document_file(path);
    std::string outcome = "accepted";
    if (!bytes) {
        outcome = file_error_text(bytes.error());
    } else if (path.ends_with(".mbw")) {
        auto ws = read_workspace_bytes(std::move(*bytes));
        if (!ws) outcome = file_error_text(ws.error());
    } else {
        auto doc = read_poll_document_bytes(std::move(*bytes));
        if (!doc) outcome = file_error_text(doc.error());
    }
    if (outcome.size() > 110) outcome = outcome.substr(0, 107) + "...";
    std::printf("%s\n", outcome.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--open") return open_one(argv[2]);
    const fs::path dir = fs::temp_directory_path() / ("kestrix-doc-open-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::printf("%-50s %8s %8s %9s  %s\n", "input", "MiB", "seconds", "peak MiB", "outcome");
    std::fflush(stdout);
    for (const Input& in : inputs()) {
        const fs::path file = dir / in.file;
        // Written by a child of its own, so that this process stays small: a spawned
        // process starts out with its parent's peak.
        const pid_t writer = ::fork();
        if (writer == 0) {
            in.write(file);
            std::fflush(nullptr);
            ::_exit(0);
        }
        int written = 0;
        ::waitpid(writer, &written, 0);
        if (!WIFEXITED(written) || WEXITSTATUS(written) != 0) return 1;
        const double mib = static_cast<double>(fs::file_size(file)) / (1 << 20);
        int out[2];
        if (::pipe(out) != 0) return 1;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::string self = fs::read_symlink("/proc/self/exe");
        std::string file_text = file.string();
        char* args[] = {self.data(), const_cast<char*>("--open"), file_text.data(), nullptr};
        const auto start = std::chrono::steady_clock::now();
        pid_t pid = 0;
        if (posix_spawn(&pid, self.c_str(), &actions, nullptr, args, environ) != 0) return 1;
        ::close(out[1]);
        std::string outcome;
        char buf[512];
        for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) outcome.append(buf, static_cast<std::size_t>(n));
        ::close(out[0]);
        int status = 0;
        struct rusage usage {};
        ::wait4(pid, &status, 0, &usage);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        posix_spawn_file_actions_destroy(&actions);
        if (!outcome.empty() && outcome.back() == '\n') outcome.pop_back();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) outcome = "crashed (status " + std::to_string(status) + ")";
        std::printf("%-50s %8.1f %8.2f %9.1f  %s\n", in.name.c_str(), mib, seconds,
                    static_cast<double>(usage.ru_maxrss) / 1024, outcome.c_str());
        std::fflush(stdout);
        fs::remove(file);
    }
    fs::remove_all(dir);
    return 0;
}

// Parse and write throughput of a large poll document, beside libxml2 on the same bytes.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <string>

#include "core/files/mbp.h"
#include "core/files/xml.h"
#include "core/model/table.h"

namespace {

using namespace kestrix;

// 2000 coil rows, each with a name, colours and value names.
const std::string& large_document() {
    // Built once, on the first call, and shared by the benchmarks; each fetches it before its
    // timed loop, so building it is not measured.
    static const std::string text = [] {
        PollWindow w = new_poll_window(1, 1, 0, 2000, 1000);
        for (std::uint64_t i = 0; i < w.table.rows; ++i) {
            CellAttributes& c = w.table.cells[i];
            // The angle brackets and ampersand make the writers escape and the parsers unescape in
            // every row.
            c.name = "Pump station " + std::to_string(i) + " <discharge & suction>";
            // The multiplication scatters the colours and the mask keeps the low 24 bits: row 1
            // gets 0x3779B1, row 2 gets 0x6EF362.
            c.text = static_cast<std::uint32_t>(i * 2654435761u) & 0xFFFFFF;
            c.back = 0x00F0F0F0;
            c.back_rule1 = 0x000000FF;
            c.conditional1 = ConditionalOperator::equal;
            c.compare1 = 1;
            w.table.values[i] = i % 3 == 0;
            w.table.value_names[i] = ValueNames{{{0, "Stopped"}, {1, "Running"}}, true};
        }
        return write_poll_document(w);
    }();
    return text;
}

void BM_ParseOurs(benchmark::State& state) {
    const std::string& text = large_document();
    for (auto _ : state) {
        // The result lives for one pass, so its destruction is timed too, as xmlFreeDoc is in the
        // libxml2 loop.
        auto root = parse_xml(text);
        benchmark::DoNotOptimize(root);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseOurs);

void BM_ParseLibxml2(benchmark::State& state) {
    const std::string& text = large_document();
    for (auto _ : state) {
        // libxml2's fastest tree-building options.
        xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "doc.xml", nullptr,
                                      XML_PARSE_NONET | XML_PARSE_COMPACT | XML_PARSE_NOBLANKS);
        benchmark::DoNotOptimize(doc);
        xmlFreeDoc(doc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseLibxml2);

void BM_WriteOurs(benchmark::State& state) {
    const std::string& text = large_document();
    // Parsed once outside the loop, so that only writing is timed. The dereference below relies on
    // this parse having succeeded.
    auto root = parse_xml(text);
    for (auto _ : state) {
        std::string out = write_xml_document(*root);
        benchmark::DoNotOptimize(out);
    }
    // Counts the bytes of the shared source text, not of the output, so both writers are rated
    // against the same size even if their outputs differ in length.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_WriteOurs);

void BM_WriteLibxml2(benchmark::State& state) {
    const std::string& text = large_document();
    // Without XML_PARSE_NOBLANKS, unlike the parse benchmark, so whitespace between elements stays
    // in the tree and is written out again.
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "doc.xml", nullptr, XML_PARSE_NONET);
    for (auto _ : state) {
        xmlChar* out = nullptr;
        int size = 0;
        xmlDocDumpMemory(doc, &out, &size);
        benchmark::DoNotOptimize(out);
        // xmlDocDumpMemory allocates a new buffer on each pass and the caller owns it; the tree is
        // reused and freed only after the loop.
        xmlFree(out);
    }
    xmlFreeDoc(doc);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_WriteLibxml2);

// The whole document path: text to window and window to text.
void BM_ReadPollDocument(benchmark::State& state) {
    const std::string& text = large_document();
    for (auto _ : state) {
        auto w = read_poll_document(text);
        benchmark::DoNotOptimize(w);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadPollDocument);

void BM_WritePollDocument(benchmark::State& state) {
    const std::string& text = large_document();
    // value() needs a successful read; the window is then reused, so the loop times only window to
    // text.
    PollWindow w = read_poll_document(text).value();
    for (auto _ : state) {
        std::string out = write_poll_document(w);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_WritePollDocument);

}  // namespace

BENCHMARK_MAIN();

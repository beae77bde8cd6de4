// The headless program polling twenty documents from a Modbus TCP device that is
// killed mid-run: every document reports the lost link within about one of its
// turns, rather than one after another while the others still say "ok".
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/json.h"
#include "tests/support/control_rpc.h"
#include "tests/support/kestrix_process.h"
#include "tests/support/peers.h"

namespace kestrix {
namespace {

using test::KestrixProcess;
using test::Rpc;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kDocuments = 20;

std::string doc_arg(int doc) { return R"({"doc":)" + std::to_string(doc) + "}"; }

std::string symbol_of(Rpc& rpc, int doc) {
    const Json result = rpc.ok("doc.read_result", doc_arg(doc));
    const Json* symbol = result.find("symbol");
    return symbol && symbol->is_string() ? symbol->as_string() : "";
}

// Asks every document for its last result until none reports `symbol` or the time is up;
// gives the documents that still do, with what the others report.
struct Reports {
    std::vector<int> still;
    std::vector<std::string> others;
};
Reports until_none_reports(Rpc& rpc, const std::string& symbol, Clock::time_point deadline) {
    for (;;) {
        Reports r;
        for (int doc = 1; doc <= kDocuments; ++doc) {
            std::string s = symbol_of(rpc, doc);
            if (s == symbol) r.still.push_back(doc);
            else r.others.push_back(std::move(s));
        }
        if (r.still.empty() || Clock::now() >= deadline) return r;
        std::this_thread::sleep_for(20ms);
    }
}

std::string listed(const std::vector<int>& docs) {
    std::string text;
    for (int d : docs) text += " " + std::to_string(d);
    return text;
}

TEST(LinkLoss, NoDocumentStillReportsOkASecondAfterItsDeviceIsKilled) {
    struct Case {
        test::PeerBackend backend;
        int scan_ms;
    };
    for (const Case& c : {Case{test::PeerBackend::libmodbus, 100}, Case{test::PeerBackend::pymodbus, 0}}) {
        SCOPED_TRACE("scan " + std::to_string(c.scan_ms) + " ms");
        test::PeerOptions options;
        options.backend = c.backend;
        auto peer = test::ModbusPeer::start(options);
        ASSERT_TRUE(peer);
        auto p = KestrixProcess::start({"--headless", "--control-stdio"});
        ASSERT_TRUE(p);
        Rpc rpc = test::stdio_rpc(*p);
        rpc.ok("conn.set", R"({"connection":1,"ip_address":"127.0.0.1","server_port":)" +
                               std::to_string(peer->port()) + "}");
        rpc.ok("conn.open");
        for (int doc = 1; doc <= kDocuments; ++doc)
            rpc.ok("doc.new_read_holding", R"({"slave":1,"address":0,"quantity":10,"scan_ms":)" +
                                               std::to_string(c.scan_ms) + "}");
        // Every document has read from the device.
        const Reports waiting = until_none_reports(rpc, "uninitialized", Clock::now() + 30s);
        ASSERT_TRUE(waiting.still.empty()) << "no result yet for" << listed(waiting.still);
        for (const std::string& s : waiting.others) ASSERT_EQ(s, "ok");

        ASSERT_EQ(::kill(peer->pid(), SIGKILL), 0);
        // About one turn of each document is enough; the margin is for a loaded machine. A
        // back-off shared by all polls (250 ms each) would take five seconds and more.
        const Reports after = until_none_reports(rpc, "ok", Clock::now() + 1s + 1500ms);
        EXPECT_TRUE(after.still.empty()) << "still ok:" << listed(after.still);
        for (const std::string& s : after.others)
            EXPECT_TRUE(s == "no_connection" || s == "connection_closed" || s == "write" || s == "read") << s;
        peer->stop();

        rpc.call("app.quit");
        EXPECT_EQ(p->wait(), 0);
    }
}

}  // namespace
}  // namespace kestrix

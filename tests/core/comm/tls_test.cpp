/*
 * Opens TLS connections to local peers and checks which certificates, names and key files are
 * accepted, what error text a refusal gives, and how an open link behaves when the peer stalls or
 * leaves. One set of test certificates is made for the whole suite and shared through pki_. Tests
 * start their own peer, take settings that trust the suite's CA and change just the part under
 * test. After a successful open_connection(), exchange() shows that data really passes in both
 * directions.
 */
#include "core/comm/tls.h"

#include <gtest/gtest.h>

#include "core/comm/link.h"
#include "core/comm/master.h"
#include "tests/support/bytes.h"
#include "tests/support/certs.h"
#include "tests/support/peers.h"
#include "tests/support/sockets.h"
#include "tests/support/non_regular_files.h"

namespace kestrix {
namespace {

using namespace std::chrono;
using test::hex;

// Expected both for a path that does not exist and when only one of certificate and key is
// configured.
const std::string kMissing = "No such file or directory (os error 2)";

// Searching backwards from position 0 can match only at the start, so the rest of the text is not
// scanned.
bool starts_with(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

class TlsTest : public ::testing::Test {
protected:
    // Takes ownership out of the smart pointer into a raw static, which TearDownTestSuite must
    // delete. Tests may read the set but must not change it, as later tests use the same one.
    static void SetUpTestSuite() { pki_ = test::make_test_pki().release(); }
    static void TearDownTestSuite() {
        delete pki_;
        pki_ = nullptr;
    }
    // A fatal failure in SetUp keeps the test body from running, so the bodies and helpers can
    // dereference pki_ without a check.
    void SetUp() override { ASSERT_NE(pki_, nullptr); }

    // A TLS peer serving the certificate and key.
    std::unique_ptr<test::ModbusPeer> peer(const std::string& cert, const std::string& key,
                                           const std::string& client_ca = {}) {
        test::PeerOptions options;
        options.kind = test::PeerKind::tls;
        options.cert_file = cert;
        options.key_file = key;
        // When set, the peer asks the client for a certificate and checks it against this CA. The
        // result of start() can be null, so callers assert it before asking for the port.
        options.client_ca_file = client_ca;
        return test::ModbusPeer::start(options);
    }

    static ConnSettings tls_settings(std::uint16_t port, const std::string& host = "127.0.0.1") {
        ConnSettings s;
        s.conn_type = ConnType::tls;
        s.host = host;
        s.port = port;
        // Verification against the suite's CA is the default here; tests of other trust settings
        // overwrite this field.
        s.ca_file = pki_->ca_cert;
        return s;
    }

    // One Modbus request over the open link: true when the peer answered it.
    static bool exchange(Connection& conn) {
        if (!link_write_all(conn, mbap_frame(1, 1, hex("03 00 00 00 01"))).ok()) return false;
        std::uint8_t buf[64];
        ReadOutcome r = link_read_timeout(conn, buf, milliseconds(2000));
        // The kind is tested first because buf holds an answer only when the read delivered data.
        return r.kind == ReadKind::data && Bytes(buf, buf + r.size) == hex("00 01 00 00 00 05 01 03 02 00 00");
    }

    static test::TestPki* pki_;
};

test::TestPki* TlsTest::pki_ = nullptr;

TEST(ValidServerName, DnsNamesAndAddresses) {
    struct Case {
        const char* host;
        bool valid;
    };
    const Case cases[] = {
        {"localhost", true},      {"plc-7.plant.example", true}, {"plant.example.", true},
        {"127.0.0.1", true},      {"::1", true},                 {"fe80::1", true},
        {"", false},              {"bad..host", false},          {"-lead.example", false},
        {"trail-.example", false}, {"with space", false},        {"1.2.3.256", false},
        {"a.b.c.999", false},     {"ünïcode.example", false},
    };
    for (const auto& c : cases) EXPECT_EQ(valid_server_name(c.host), c.valid) << c.host;
}

TEST_F(TlsTest, VerifiedServerByAddressAndByName) {
    auto server = peer(pki_->server_cert, pki_->server_key);
    ASSERT_TRUE(server);
    // One certificate has to cover both forms, since the host setting is what the certificate is
    // verified against.
    for (const char* host : {"127.0.0.1", "localhost"}) {
        auto conn = open_connection(tls_settings(server->port(), host));
        ASSERT_TRUE(conn.ok()) << host << ": " << conn.error();
        EXPECT_EQ(conn->transport_kind(), TransportKind::tls);
        EXPECT_EQ(conn->framing, Framing::mbap);
        // The connection holds its transport through a base pointer; the protocol version is
        // reachable only on the TLS class.
        auto* tls = dynamic_cast<TlsTransport*>(conn->transport.get());
        ASSERT_NE(tls, nullptr);
        EXPECT_EQ(tls->protocol_version(), "TLSv1.3");
        EXPECT_TRUE(exchange(*conn)) << host;
    }
}

TEST_F(TlsTest, HandshakeRefusals) {
    auto good = peer(pki_->server_cert, pki_->server_key);
    auto other_name = peer(pki_->other_name_cert, pki_->other_name_key);
    auto self_signed = peer(pki_->self_signed_cert, pki_->self_signed_key);
    ASSERT_TRUE(good && other_name && self_signed);
    test::TempDir dir;
    // A well-formed PEM file that holds a key but no certificate. It loads without error and
    // leaves nothing to trust, so the refusal comes from the handshake and not from reading the
    // file.
    ASSERT_TRUE(test::write_file(dir.file("key-only.pem"), test::read_file(pki_->ca_key)));
    struct Case {
        const char* what;
        std::uint16_t port;
        std::string host;
        std::string ca_file;
    };
    // Each row breaks one condition. The wrong-name row keeps the right CA, so only the name can
    // cause the refusal; the first row keeps a good server and changes only the CA.
    const Case cases[] = {
        {"unknown CA", good->port(), "127.0.0.1", pki_->other_ca_cert},
        {"wrong host name", other_name->port(), "localhost", pki_->ca_cert},
        {"self-signed", self_signed->port(), "localhost", pki_->ca_cert},
        {"system store refuses a private CA", good->port(), "localhost", ""},
        {"CA file without certificates", good->port(), "localhost", dir.file("key-only.pem")},
    };
    for (const auto& c : cases) {
        ConnSettings s = tls_settings(c.port, c.host);
        s.ca_file = c.ca_file;
        auto conn = open_connection(s);
        ASSERT_FALSE(conn.ok()) << c.what;
        // Only the prefix is fixed; the reason after it differs from case to case.
        EXPECT_TRUE(starts_with(conn.error(), "TLS handshake failed: ")) << c.what << ": " << conn.error();
    }
}

TEST_F(TlsTest, NoVerifyAcceptsAnyCertificateWithoutReadingTheCaFile) {
    auto other_name = peer(pki_->other_name_cert, pki_->other_name_key);
    auto self_signed = peer(pki_->self_signed_cert, pki_->self_signed_key);
    ASSERT_TRUE(other_name && self_signed);
    for (std::uint16_t port : {other_name->port(), self_signed->port()}) {
        ConnSettings s = tls_settings(port, "localhost");
        s.tls_no_verify = true;
        // With verification on, this path would fail with a CA file error before any handshake.
        // Success therefore shows that the file is not opened.
        s.ca_file = "/nonexistent/ca.pem";
        auto conn = open_connection(s);
        ASSERT_TRUE(conn.ok()) << conn.error();
        EXPECT_TRUE(exchange(*conn));
    }
}

TEST_F(TlsTest, ClientCertificateForAServerThatAsksForOne) {
    auto server = peer(pki_->server_cert, pki_->server_key, pki_->ca_cert);
    ASSERT_TRUE(server);
    ConnSettings s = tls_settings(server->port());
    s.cert_file = pki_->client_cert;
    s.key_file = pki_->client_key;
    auto conn = open_connection(s);
    ASSERT_TRUE(conn.ok()) << conn.error();
    // In TLS 1.3 the client can finish its side of the handshake before the server has judged the
    // client certificate, so an open connection alone proves little. An answered request shows
    // that the server accepted it.
    EXPECT_TRUE(exchange(*conn));
}

TEST_F(TlsTest, SetupFailuresBeforeTheHandshake) {
    // None of these gets as far as a handshake, so a plain listener will do.
    test::LoopbackTcp listener(true);
    test::TempDir dir;
    ASSERT_TRUE(test::write_file(dir.file("broken.pem"), "-----BEGIN CERTIFICATE-----\n!!!!\n-----END CERTIFICATE-----\n"));
    // Unlike broken.pem, the body is valid base64, so the file loads and the failure moves to the
    // next stage, where the content is refused as a certificate.
    ASSERT_TRUE(test::write_file(dir.file("bad-der.pem"), "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n"));
    // Only a regular file is read: a FIFO would hold the connect until something wrote to it.
    const std::string fifo = dir.file("fifo.pem");
    ASSERT_FALSE(test::make_non_regular_file(fifo, test::NonRegularFile::fifo));
    struct Case {
        const char* what;
        std::string ca_file, cert_file, key_file;
        std::string text;  // exact, or a prefix when it ends in ": "
    };
    const Case cases[] = {
        {"missing CA file", dir.file("none.pem"), "", "", "Could not load the CA file: " + kMissing},
        {"CA file that is a FIFO", fifo, "", "", "Could not load the CA file: " + fifo + " is not a regular file."},
        {"key file that is a folder", pki_->ca_cert, pki_->client_cert, dir.path(),
         "Could not load the key file: " + dir.path() + " is not a regular file."},
        {"malformed CA file", dir.file("broken.pem"), "", "", "Could not load the CA file: "},
        {"CA certificate refused", dir.file("bad-der.pem"), "", "", "Bad CA certificate: "},
        {"key without certificate file", pki_->ca_cert, "", pki_->client_key,
         "Could not load the certificate file: " + kMissing},
        {"certificate without key file", pki_->ca_cert, pki_->client_cert, "", "Could not load the key file: " + kMissing},
        {"key file without a key", pki_->ca_cert, pki_->client_cert, pki_->client_cert,
         "Could not load the key file: no private key found."},
        {"key of another certificate", pki_->ca_cert, pki_->client_cert, pki_->server_key,
         "Private key does not match the certificate: "},
    };
    for (const auto& c : cases) {
        ConnSettings s = tls_settings(listener.port());
        s.ca_file = c.ca_file;
        s.cert_file = c.cert_file;
        s.key_file = c.key_file;
        test::FifoWatch watch(fifo);
        auto conn = open_connection(s);
        // Checked ahead of the ASSERT on the result, which would leave the test and hide it. The
        // watch runs in every case, though only one names the FIFO.
        EXPECT_FALSE(watch.released()) << c.what;
        ASSERT_FALSE(conn.ok()) << c.what;
        // The size test comes first because size() - 2 would wrap around on a shorter text. A text
        // such as "Bad CA certificate: " is a prefix, and something must follow it; one ending in
        // a full stop has to match completely.
        if (c.text.size() >= 2 && c.text.substr(c.text.size() - 2) == ": ") {
            EXPECT_TRUE(starts_with(conn.error(), c.text) && conn.error().size() > c.text.size())
                << c.what << ": " << conn.error();
        } else {
            EXPECT_EQ(conn.error(), c.text) << c.what;
        }
    }
}

TEST_F(TlsTest, ServerThatNeverAnswersTheHandshake) {
    auto stall = test::StallPeer::start("silent-tcp");
    ASSERT_TRUE(stall);
    ConnSettings s = tls_settings(stall->port());
    // The response time-out also limits the handshake, so a peer that accepts the connection and
    // stays silent cannot block the open.
    s.response_timeout_ms = 200;
    auto conn = open_connection(s);
    ASSERT_FALSE(conn.ok());
    EXPECT_EQ(conn.error(), "TLS handshake failed: Connection timed out (os error 110)");
}

TEST_F(TlsTest, SendToAPeerThatStopsReadingFailsAtTheDeadline) {
    auto stall = test::StallPeer::start("tls-stall", pki_->server_cert, pki_->server_key);
    ASSERT_TRUE(stall);
    ConnSettings s = tls_settings(stall->port());
    s.response_timeout_ms = 200;
    auto conn = open_connection(s);
    ASSERT_TRUE(conn.ok()) << conn.error();
    // 64 MiB is far more than the socket buffers take, so the write has to wait for a peer that no
    // longer reads and runs into the 200 ms limit.
    Bytes huge(64u << 20, 0x55);
    auto r = link_write_all(*conn, huge);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, ETIMEDOUT);
}

TEST_F(TlsTest, PeerThatGoesAwayClosesTheLink) {
    auto server = peer(pki_->server_cert, pki_->server_key);
    ASSERT_TRUE(server);
    auto conn = open_connection(tls_settings(server->port()));
    ASSERT_TRUE(conn.ok()) << conn.error();
    ASSERT_TRUE(exchange(*conn));
    server->stop();
    std::uint8_t buf[16];
    // The flush comes before the read on purpose: discarding old input must not lose the fact that
    // the peer has gone, which the read then reports.
    EXPECT_EQ(link_flush_input(*conn), FlushOutcome::flushed);
    EXPECT_EQ(link_read_timeout(*conn, buf, milliseconds(2000)).kind, ReadKind::closed);
    EXPECT_TRUE(conn->closed_by_peer);
}

}  // namespace
}  // namespace kestrix

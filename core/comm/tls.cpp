/*
 * Runs a Modbus link through TLS with OpenSSL. open_tls_transport builds a context, loads the CA
 * certificates and the client's own certificate, makes a session on the connected socket and
 * completes the handshake; a step that fails ends the set-up with a text for the user. The
 * finished TlsTransport then owns socket, context and session. The handshake leaves the socket
 * non-blocking, so reads and writes try OpenSSL first and poll only when it asks for it, up to a
 * deadline. OpenSSL keeps its errors in a queue per thread, which is cleared before calls whose
 * result is examined.
 */
#include "core/comm/tls.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>

#include <cerrno>
#include <vector>

#include "core/base/file_io.h"
#include "core/base/sys.h"
#include "core/base/try.h"

namespace kestrix {

namespace {

using namespace std::chrono;
using Clock = steady_clock;

// Takes the newest entry of the thread's error queue and leaves it there, so it must run before
// ERR_clear_error. The numeric form is the fallback for an error that OpenSSL has no reason text
// for.
std::string openssl_reason() {
    unsigned long e = ERR_peek_last_error();
    if (e == 0) return "unknown error";
    const char* reason = ERR_reason_error_string(e);
    if (reason) return reason;
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    return buf;
}

struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;
struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

struct PemSection {
    std::string label;
    std::vector<unsigned char> der;
};

// The largest certificate or key file that is read: far above a bundle of every public
// certificate authority (some 200 KiB).
constexpr std::uint64_t kMaxPemFileBytes = std::uint64_t{16} << 20;

// Reads every PEM section of a file. The error is the text after the caller's prefix.
// Only a regular file of at most 16 MiB is read, opened without blocking, so that a FIFO
// or a device named by mistake cannot hold the connect or fill the memory.
Result<std::vector<PemSection>, std::string> read_pem_sections(const std::string& path) {
    auto bytes = read_regular_file(path, kMaxPemFileBytes);
    if (!bytes) {
        switch (bytes.error().refusal) {
            case ReadRefusal::not_regular: return fail(not_regular_file_text(path));
            case ReadRefusal::too_large: return fail(path + " is larger than 16 MiB.");
            case ReadRefusal::failed: break;
        }
        return fail(os_error_text(bytes.error().error.value()));
    }
    // The BIO reads straight from the bytes without a copy, so they must outlive it. The 16 MiB
    // limit keeps the size within an int.
    BioPtr bio(BIO_new_mem_buf(bytes->data(), static_cast<int>(bytes->size())));
    if (!bio) {
        std::string why = openssl_reason();
        ERR_clear_error();
        return fail(why);
    }
    std::vector<PemSection> sections;
    for (;;) {
        char* name = nullptr;
        char* header = nullptr;
        unsigned char* data = nullptr;
        long len = 0;
        ERR_clear_error();
        if (PEM_read_bio(bio.get(), &name, &header, &data, &len) != 1) {
            unsigned long e = ERR_peek_last_error();
            // Running out of input is reported as an error too: no start line. It ends the loop
            // normally, so text without any PEM block gives an empty list, not a failure.
            if (ERR_GET_LIB(e) == ERR_LIB_PEM && ERR_GET_REASON(e) == PEM_R_NO_START_LINE) {
                ERR_clear_error();
                break;  // no further section
            }
            std::string why = openssl_reason();
            ERR_clear_error();
            return fail(why);
        }
        sections.push_back({name, std::vector<unsigned char>(data, data + len)});
        OPENSSL_free(name);
        OPENSSL_free(header);
        OPENSSL_free(data);
    }
    return sections;
}

X509Ptr parse_certificate(const std::vector<unsigned char>& der) {
    const unsigned char* p = der.data();
    return X509Ptr(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

bool is_ip_literal(const std::string& host) {
    unsigned char buf[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

// Must directly follow the failed call, because SSL_get_error looks at the error queue and errno
// as that call left them. For a rejected certificate the verification result is added, as in
// "certificate verify failed (certificate has expired)".
std::string handshake_error(SSL* ssl, int ret) {
    int err = SSL_get_error(ssl, ret);
    if (err == SSL_ERROR_SSL) {
        std::string why = openssl_reason();
        long verify = SSL_get_verify_result(ssl);
        if (verify != X509_V_OK) why += " (" + std::string(X509_verify_cert_error_string(verify)) + ")";
        return why;
    }
    if (err == SSL_ERROR_SYSCALL) {
        if (errno != 0) return os_error_text(errno);
        return "unexpected end of file";
    }
    if (err == SSL_ERROR_ZERO_RETURN) return "connection closed by the server";
    return openssl_reason();
}

}  // namespace

TlsTransport::TlsTransport(Socket socket, SSL_CTX* ctx, SSL* ssl, milliseconds send_timeout)
    : socket_(std::move(socket)), ctx_(ctx), ssl_(ssl), send_timeout_(send_timeout) {}

// SSL_set_fd does not hand the descriptor over to OpenSSL, so SSL_free leaves it open; socket_
// closes it after this body.
TlsTransport::~TlsTransport() {
    // No close alert: the session is dropped and the socket closed.
    SSL_free(ssl_);
    SSL_CTX_free(ctx_);
}

std::string TlsTransport::protocol_version() const { return SSL_get_version(ssl_); }

Result<void, LinkError> TlsTransport::write_all(ByteView frame) {
    // SSL_write must not be called with a length of zero.
    if (frame.empty()) return {};
    // A write to a socket whose peer is gone raises SIGPIPE, which by default ends the process.
    // Reads and the handshake can write to the socket too, so they hold the same guard.
    SigpipeBlock no_sigpipe;
    auto deadline = Clock::now() + send_timeout_;
    for (;;) {
        ERR_clear_error();
        errno = 0;
        // A retry after a wait must repeat the call with the same data, as it does here. Partial
        // writes are not enabled, so a positive result means the whole frame was taken.
        int n = SSL_write(ssl_, frame.data(), static_cast<int>(frame.size()));
        if (n > 0) return {};
        int err = SSL_get_error(ssl_, n);
        // TLS may have to read before it can write, and the other way round, so the wait follows
        // what OpenSSL asks for and not the direction of the call.
        short events = err == SSL_ERROR_WANT_READ ? POLLIN : err == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
        if (events == 0) return fail(LinkError{errno != 0 ? errno : EIO});
        if (Clock::now() >= deadline || !wait_socket(socket_.get(), events, deadline))
            return fail(LinkError{ETIMEDOUT});
    }
}

ReadOutcome TlsTransport::read(std::span<std::uint8_t> buffer, nanoseconds timeout) {
    SigpipeBlock no_sigpipe;
    auto deadline = Clock::now() + timeout;
    for (;;) {
        ERR_clear_error();
        errno = 0;
        // The read comes before any wait, since OpenSSL may already hold decrypted bytes that a
        // poll on the socket cannot see. For the same reason a timeout of zero still returns data
        // that is ready.
        int n = SSL_read(ssl_, buffer.data(), static_cast<int>(buffer.size()));
        if (n > 0) return {ReadKind::data, static_cast<std::size_t>(n)};
        int err = SSL_get_error(ssl_, n);
        switch (err) {
            case SSL_ERROR_WANT_READ:
            case SSL_ERROR_WANT_WRITE:
                if (Clock::now() >= deadline ||
                    !wait_socket(socket_.get(), err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline))
                    return {ReadKind::timed_out, 0};
                continue;
            case SSL_ERROR_ZERO_RETURN:  // the peer's close alert
                return {ReadKind::closed, 0};
            case SSL_ERROR_SYSCALL:
                // A connection that ends without a close alert shows up as errno 0 here or as the
                // unexpected-EOF reason below, depending on the OpenSSL release. Both count as
                // closed, like a reset, and not as a failed read.
                if (errno == 0 || errno == ECONNRESET || errno == ECONNABORTED || errno == EPIPE)
                    return {ReadKind::closed, 0};
                if (errno == EINTR) continue;
                return {ReadKind::failed, 0};
            case SSL_ERROR_SSL: {
                unsigned long e = ERR_peek_last_error();
                if (ERR_GET_LIB(e) == ERR_LIB_SSL && ERR_GET_REASON(e) == SSL_R_UNEXPECTED_EOF_WHILE_READING)
                    return {ReadKind::closed, 0};
                return {ReadKind::failed, 0};
            }
            default:
                return {ReadKind::failed, 0};
        }
    }
}

// An IP address passes at once. Otherwise one trailing dot is dropped, the name may have 253
// characters and each label 1 to 63 letters, digits, hyphens or underscores, with no hyphen at
// either end. "plc-1.local." passes, "a..b" fails on its empty label.
bool valid_server_name(const std::string& host) {
    if (is_ip_literal(host)) return true;
    std::string name = host;
    if (!name.empty() && name.back() == '.') name.pop_back();
    if (name.empty() || name.size() > 253) return false;
    std::size_t start = 0;
    std::string last;
    while (start <= name.size()) {
        std::size_t dot = name.find('.', start);
        std::string label = name.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        for (char c : label) {
            bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
            if (!ok) return false;
        }
        last = label;
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    bool all_digits = true;
    for (char c : last) all_digits = all_digits && c >= '0' && c <= '9';
    return !all_digits;
}

namespace {

using CtxPtr = std::unique_ptr<SSL_CTX, void (*)(SSL_CTX*)>;
using SslPtr = std::unique_ptr<SSL, void (*)(SSL*)>;

// 1. Configuration: TLS 1.2 and 1.3 with the library's default suites.
Result<CtxPtr, std::string> new_client_context() {
    SSL_CTX* raw_ctx = SSL_CTX_new(TLS_client_method());
    if (!raw_ctx) return fail("Error creating TLS context: " + openssl_reason());
    CtxPtr ctx(raw_ctx, SSL_CTX_free);
    if (SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION) != 1 ||
        SSL_CTX_set_max_proto_version(ctx.get(), TLS1_3_VERSION) != 1)
        return fail("Error creating TLS context: " + openssl_reason());
    return ctx;
}

// 2. Trust: none checked, the system store, or only the CA file's certificates.
Result<void, std::string> load_trust(SSL_CTX* ctx, const ConnSettings& s) {
    if (!s.tls_no_verify) {
        if (s.ca_file.empty()) {
            (void)SSL_CTX_set_default_verify_paths(ctx);
            ERR_clear_error();
        } else {
            auto sections = read_pem_sections(s.ca_file);
            if (!sections) return fail("Could not load the CA file: " + sections.error());
            X509_STORE* store = SSL_CTX_get_cert_store(ctx);
            for (const auto& section : *sections) {
                // Other blocks, such as a private key in the same file, are passed over. One
                // certificate that does not parse rejects the whole file.
                if (section.label != "CERTIFICATE") continue;
                X509Ptr cert = parse_certificate(section.der);
                if (!cert || X509_STORE_add_cert(store, cert.get()) != 1) {
                    std::string why = openssl_reason();
                    ERR_clear_error();
                    return fail("Bad CA certificate: " + why);
                }
            }
        }
    }
    return {};
}

// 3. Client authentication: the certificate chain and its private key, when either file is set.
Result<void, std::string> load_client_identity(SSL_CTX* ctx, const ConnSettings& s) {
    // Setting either path asks for client authentication, and then both files have to load.
    if (!s.cert_file.empty() || !s.key_file.empty()) {
        auto cert_sections = read_pem_sections(s.cert_file);
        if (!cert_sections) return fail("Could not load the certificate file: " + cert_sections.error());
        std::vector<X509Ptr> chain;
        for (const auto& section : *cert_sections) {
            if (section.label != "CERTIFICATE") continue;
            X509Ptr cert = parse_certificate(section.der);
            if (!cert) {
                std::string why = openssl_reason();
                ERR_clear_error();
                return fail("Could not load the certificate file: " + why);
            }
            chain.push_back(std::move(cert));
        }
        auto key_sections = read_pem_sections(s.key_file);
        if (!key_sections) return fail("Could not load the key file: " + key_sections.error());
        const PemSection* key_section = nullptr;
        for (const auto& section : *key_sections) {
            // The first block with one of these labels wins; an "EC PARAMETERS" block ahead of it
            // is skipped. A key labelled "ENCRYPTED PRIVATE KEY" does not match and ends in "no
            // private key found".
            if (section.label == "PRIVATE KEY" || section.label == "RSA PRIVATE KEY" ||
                section.label == "EC PRIVATE KEY") {
                key_section = &section;
                break;
            }
        }
        if (!key_section) return fail(std::string("Could not load the key file: no private key found."));
        const unsigned char* p = key_section->der.data();
        PkeyPtr key(d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(key_section->der.size())));
        if (!key) {
            std::string why = openssl_reason();
            ERR_clear_error();
            return fail("Could not load the key file: " + why);
        }
        if (chain.empty()) return fail(std::string("Private key does not match the certificate: no certificate found"));
        // The file must hold the client's own certificate first and its issuers after it. The own
        // certificate is set first because the chain calls attach to the current one; the key
        // comes last and is checked against it.
        bool ok = SSL_CTX_use_certificate(ctx, chain[0].get()) == 1;
        for (std::size_t i = 1; ok && i < chain.size(); ++i) ok = SSL_CTX_add1_chain_cert(ctx, chain[i].get()) == 1;
        ok = ok && SSL_CTX_use_PrivateKey(ctx, key.get()) == 1 && SSL_CTX_check_private_key(ctx) == 1;
        if (!ok) {
            std::string why = openssl_reason();
            ERR_clear_error();
            return fail("Private key does not match the certificate: " + why);
        }
    }
    return {};
}

// 4 and 5. The session on the socket, with the server name to send and to check.
Result<SslPtr, std::string> new_session(SSL_CTX* ctx, int fd, const ConnSettings& s) {
    if (!valid_server_name(s.host)) return fail(std::string("Invalid server name: invalid dns name"));
    bool ip_name = is_ip_literal(s.host);

    // 5. Session.
    SSL* ssl = SSL_new(ctx);
    if (!ssl) return fail("Error creating TLS structure: " + openssl_reason());
    SslPtr session(ssl, SSL_free);
    bool configured = SSL_set_fd(ssl, fd) == 1;
    // The server name extension may carry only DNS names, so an address is not sent.
    if (configured && !ip_name) configured = SSL_set_tlsext_host_name(ssl, s.host.c_str()) == 1;
    if (configured && !s.tls_no_verify) {
        SSL_set_verify(ssl, SSL_VERIFY_PEER, nullptr);
        X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
        // "*.example.com" still matches a host, but a wildcard inside a label such as
        // "plc*.example.com" does not.
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        // These calls only store the expected name; the comparison takes place in the handshake,
        // where SSL_VERIFY_PEER makes a mismatch fatal. An address is compared with the
        // certificate's IP entries, not its DNS names.
        configured = ip_name ? X509_VERIFY_PARAM_set1_ip_asc(param, s.host.c_str()) == 1
                             : X509_VERIFY_PARAM_set1_host(param, s.host.c_str(), s.host.size()) == 1;
    } else if (configured) {
        SSL_set_verify(ssl, SSL_VERIFY_NONE, nullptr);
    }
    if (!configured) return fail("Error creating TLS structure: " + openssl_reason());
    return session;
}

// 6 and 7. The handshake.
Result<void, std::string> handshake(SSL* ssl, int fd, milliseconds wait_limit) {
    // Handshake over the socket, each wait for the server bounded by the response
    // time-out. The socket stays non-blocking; every later wait is a poll with its own limit.
    int flags = fcntl(fd, F_GETFL);
    // On a blocking socket SSL_connect would wait inside the call and the limit below would have
    // no effect.
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        return fail("TLS handshake failed: " + os_error_text(errno));
    SigpipeBlock no_sigpipe;
    for (;;) {
        ERR_clear_error();
        errno = 0;
        int r = SSL_connect(ssl);
        if (r == 1) break;
        int err = SSL_get_error(ssl, r);
        if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
            // The limit starts afresh at each wait. With 1000 ms and a server that answers in
            // three parts 800 ms apart, the handshake can still succeed after 2400 ms.
            if (!wait_socket(fd, err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, Clock::now() + wait_limit))
                return fail("TLS handshake failed: " + os_error_text(ETIMEDOUT));
            continue;
        }
        if (err == SSL_ERROR_SYSCALL && errno == EINTR) continue;
        std::string why = handshake_error(ssl, r);
        ERR_clear_error();
        return fail("TLS handshake failed: " + why);
    }
    return {};
}

}  // namespace

Result<std::unique_ptr<Transport>, std::string> open_tls_transport(Socket socket, const ConnSettings& s) {
    ERR_clear_error();
    KX_TRY(ctx, new_client_context());
    KX_CHECK(load_trust(ctx.get(), s));
    KX_CHECK(load_client_identity(ctx.get(), s));
    KX_TRY(session, new_session(ctx.get(), socket.get(), s));
    const milliseconds wait_limit(s.response_timeout_ms);
    KX_CHECK(handshake(session.get(), socket.get(), wait_limit));
    return std::unique_ptr<Transport>(std::make_unique<TlsTransport>(std::move(socket), ctx.release(),
                                                                     session.release(), wait_limit));
}

}  // namespace kestrix

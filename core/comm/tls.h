// Modbus/TCP Security: a TLS 1.2/1.3 client session over a connected TCP socket (OpenSSL).
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "core/comm/conn_settings.h"
#include "core/comm/net.h"
#include "core/comm/transport.h"

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace kestrix {

class TlsTransport final : public Transport {
public:
    TlsTransport(Socket socket, SSL_CTX* ctx, SSL* ssl, std::chrono::milliseconds send_timeout);
    ~TlsTransport() override;
    TlsTransport(const TlsTransport&) = delete;
    TlsTransport& operator=(const TlsTransport&) = delete;

    TransportKind kind() const override { return TransportKind::tls; }
    // Nothing is discarded: a late answer stays readable for the next request.
    FlushOutcome flush_input() override { return FlushOutcome::flushed; }
    Result<void, LinkError> write_all(ByteView frame) override;
    ReadOutcome read(std::span<std::uint8_t> buffer, std::chrono::nanoseconds timeout) override;
    // The negotiated protocol version text ("TLSv1.3", ...).
    std::string protocol_version() const;

private:
    Socket socket_;
    SSL_CTX* ctx_;
    SSL* ssl_;
    std::chrono::milliseconds send_timeout_;
};

// True when the text can serve as a TLS server name: an IP address or a valid DNS name.
bool valid_server_name(const std::string& host);

// Sets up the TLS session on a connected TCP socket with the normalised settings and completes
// the handshake. The error is the user-facing text; the socket is closed then.
Result<std::unique_ptr<Transport>, std::string> open_tls_transport(Socket socket, const ConnSettings& normalised);

}  // namespace kestrix

// Open links (connections) made from connection settings, and the place the engine keeps one.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/comm/conn_settings.h"
#include "core/base/result.h"
#include "core/comm/transport.h"

namespace kestrix {

// An open link. Dropping it closes the port, socket or TLS session.
struct Connection {
    ConnSettings settings;  // normalised copy the link was opened with
    std::unique_ptr<Transport> transport;
    std::chrono::steady_clock::time_point last_activity{};  // last send or received byte
    std::uint16_t transaction_id = 0;                      // MBAP counter; the first request carries 1
    bool closed_by_peer = false;
    Framing framing = Framing::rtu;

    TransportKind transport_kind() const { return transport->kind(); }
};

// Limits that normalising applies beyond the plain range rules.
inline constexpr std::uint32_t kMinBaud = 50;
inline constexpr std::uint32_t kMaxBaud = 100'000'000;
inline constexpr std::uint32_t kMaxDelayBetweenPollsMs = 1000;
inline constexpr std::uint32_t kMaxExtraGapMs = 1000;
inline constexpr std::uint32_t kMaxRtsDelayMs = 100;

// Brings every field into the range the link and the transaction rely on.
ConnSettings normalise_conn_settings(const ConnSettings& settings);

// The line speed in use: custom_baud_value when custom_baud is set, else baud.
std::uint32_t effective_baud(const ConnSettings& settings);

// MBAP for types 1, 2 and 5; otherwise ASCII when mode is 1, else RTU.
Framing framing_for(const ConnSettings& normalised);

// Wraps an open transport into a connection: normalised settings, framing, counters at zero.
Connection make_connection(const ConnSettings& settings, std::unique_ptr<Transport> transport);

// Opens the link the settings describe. The error is the user-facing text; nothing stays open.
Result<Connection, std::string> open_connection(const ConnSettings& settings);

// Where the engine keeps its one open connection, behind its own mutex.
struct ConnectionPlace {
    std::mutex mutex;
    std::optional<Connection> connection;
};

// Opens a link from the settings and, on success, puts it in the place, closing the one it
// replaces. On failure the current connection stays as it is, except that a serial device held
// by the current connection is released first so that the same port can be opened again.
// The returned settings are the normalised copy the new link runs with.
Result<ConnSettings, std::string> replace_connection(ConnectionPlace& place, const ConnSettings& settings);

}  // namespace kestrix

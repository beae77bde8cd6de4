// Runs whole transactions against a peer that answers with arbitrary bytes, on every framing
// over a stream and over datagrams: whatever arrives, the transaction ends in a status and
// never reads outside what it received.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/comm/conn.h"
#include "core/comm/transaction.h"
#include "fuzz_requests.h"

namespace {

using namespace kestrix;
// Read codes 1 to 4, quantities 0 to 299, and at most 299 coils or 123 registers in a write.
constexpr fuzz::RequestBounds kTransactionBounds{1, 4, 300, 299, 123};

// Hands the peer's bytes out in pieces (datagrams on UDP), then times out.
class FuzzTransport final : public Transport {
public:
    // The bytes are borrowed and must outlive the transport. A piece of 0 would make read() report
    // data without moving on; the caller passes 1 to 64.
    FuzzTransport(TransportKind kind, const std::uint8_t* data, std::size_t size, std::size_t piece)
        : kind_(kind), data_(data), size_(size), piece_(piece) {}
    TransportKind kind() const override { return kind_; }
    // Reports success but drops nothing, so a flush cannot use up the peer's bytes.
    FlushOutcome flush_input() override { return FlushOutcome::flushed; }
    Result<void, LinkError> write_all(ByteView) override { return {}; }
    ReadOutcome read(std::span<std::uint8_t> buffer, std::chrono::nanoseconds) override {
        // Returns at once instead of waiting out the timeout, which keeps runs fast. With 12
        // bytes, pieces of 5 and a large enough buffer, reads give 5, 5 and 2, then this.
        if (at_ >= size_) return {ReadKind::timed_out, 0};
        std::size_t n = std::min({buffer.size(), piece_, size_ - at_});
        std::memcpy(buffer.data(), data_ + at_, n);
        at_ += n;
        return {ReadKind::data, n};
    }

private:
    TransportKind kind_;
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t piece_;
    std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Byte 0 picks the link, 1 to 5 the request, 6 the unit and 7 the piece size; the peer's
    // answer is the rest, possibly empty.
    if (size < 8) return 0;
    struct Link {
        ConnType conn_type;
        SerialMode mode;
        TransportKind kind;
    };
    static const Link links[] = {
        {ConnType::rtu_over_tcp, SerialMode::rtu, TransportKind::tcp},
        {ConnType::rtu_over_tcp, SerialMode::ascii, TransportKind::tcp},
        {ConnType::rtu_over_udp, SerialMode::rtu, TransportKind::udp},
        {ConnType::rtu_over_udp, SerialMode::ascii, TransportKind::udp},
        {ConnType::tcp, SerialMode::rtu, TransportKind::tcp},
        {ConnType::udp, SerialMode::rtu, TransportKind::udp},
    };
    // The divisor must match the number of entries in links.
    const Link& link = links[data[0] % 6];
    const std::size_t piece = 1 + data[7] % 64;
    ModbusRequest request = fuzz::request_from_bytes(data + 1, kTransactionBounds);
    const std::uint8_t unit = data[6];

    ConnSettings s;
    s.conn_type = link.conn_type;
    s.mode = link.mode;
    s.response_timeout_ms = 50;
    // Copied so that reading past the peer's bytes is caught.
    std::unique_ptr<std::uint8_t[]> peer(new std::uint8_t[size - 8]);
    std::memcpy(peer.get(), data + 8, size - 8);
    // Declared after peer, so the connection is destroyed first, while the bytes its transport
    // points to still exist.
    Connection conn = make_connection(s, std::make_unique<FuzzTransport>(link.kind, peer.get(), size - 8, piece));
    // Taken from the input, so that an input can carry a reply with the matching id.
    conn.transaction_id = static_cast<std::uint16_t>(data[1] << 8 | data[2]);

    TransactionResult r = master_transaction(conn, unit, request);
    // A failed transaction must not hand out values or a response.
    if (r.status != PollStatus::ok && (!r.values.empty() || !r.response_pdu.empty())) std::abort();
    // A broadcast gets no answer, so success without a response is right there.
    if (r.status == PollStatus::ok && !is_broadcast(s.conn_type, unit)) {
        if (r.response_pdu.empty() || r.received_frame.empty()) std::abort();
        if (const auto* read = request.get_if<ModbusRequest::Read>(); read && r.values.size() != read->quantity) std::abort();
    }
    if (r.received_frame.size() > size - 8 + 1024) std::abort();
    return 0;
}

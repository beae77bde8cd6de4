/*
 * Simulates a Modbus TCP slave in memory, behind the Transport interface the engine uses.
 * write_all records each request and at once queues the framed answer in input_, which read then
 * hands out. The switches for stalling, failing, ignoring a unit and closing change what those
 * calls report. Test and engine may use a slave from different threads, so one mutex guards its
 * state and changed_ wakes the waiters. seen_writes decodes the recorded frames afterwards, so a
 * test can check what was written.
 */
#include "tests/support/fake_slave.h"

#include <algorithm>

#include "core/comm/master.h"
#include "tests/support/peers.h"

namespace kestrix::test {

namespace {

using namespace std::chrono;

constexpr std::size_t kImageSize = 2000;

// Reads a big-endian value; the caller must ensure that at + 1 is inside the view.
std::uint16_t get16(ByteView b, std::size_t at) { return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]); }

void put_be16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

// An exception answer is the function code with its top bit set, then the code: function 3 with
// code 2 gives 83 02.
Bytes exception_pdu(std::uint8_t function, std::uint8_t code) {
    return {static_cast<std::uint8_t>(function | 0x80), code};
}

}  // namespace

Bytes fake_slave_answer(ByteView pdu) {
    if (pdu.empty()) return {};
    const std::uint8_t f = pdu[0];
    if (f >= 1 && f <= 4) {
        if (pdu.size() < 5) return exception_pdu(f, 3);
        std::uint16_t address = get16(pdu, 1), quantity = get16(pdu, 3);
        // Address 1995 with quantity 10 would end at 2005, past the 2000 entries, and gets
        // exception 2; quantity 5 still fits.
        if (std::size_t{address} + quantity > kImageSize) return exception_pdu(f, 2);
        Bytes out{f};
        if (f <= 2) {
            out.push_back(static_cast<std::uint8_t>((quantity + 7) / 8));
            std::size_t start = out.size();
            // Bits are packed eight to a byte, rounded up: 10 coils take (10 + 7) / 8 = 2 bytes,
            // zeroed so that only the set bits need writing.
            out.resize(start + (quantity + 7) / 8, 0);
            for (std::uint16_t i = 0; i < quantity; ++i) {
                std::uint16_t a = static_cast<std::uint16_t>(address + i);
                bool on = f == 1 ? peer_coil(a) : peer_discrete_input(a);
                // The lowest bit comes first: i = 9 sets bit 1 of the second data byte.
                if (on) out[start + i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
            }
        } else {
            out.push_back(static_cast<std::uint8_t>(2 * quantity));
            for (std::uint16_t i = 0; i < quantity; ++i) {
                std::uint16_t a = static_cast<std::uint16_t>(address + i);
                put_be16(out, f == 3 ? peer_holding_register(a) : peer_input_register(a));
            }
        }
        return out;
    }
    // A write is confirmed by echoing function, address and value or quantity. Nothing is stored,
    // so later reads still give the fixed image.
    if ((f == 5 || f == 6) && pdu.size() >= 5) return Bytes(pdu.begin(), pdu.begin() + 5);
    if ((f == 15 || f == 16) && pdu.size() >= 5) return Bytes(pdu.begin(), pdu.begin() + 5);
    return exception_pdu(f, 1);
}

// With address 10 and three values, at(12) gives the third and at(13) nothing. Testing a < address
// first keeps the subtraction from wrapping.
std::optional<std::uint16_t> SeenWrite::at(std::uint16_t a) const {
    if (a < address || std::size_t{a} - address >= values.size()) return std::nullopt;
    return values[a - address];
}

// Lists the write requests among the recorded frames in the order sent. Frames that are too short,
// incomplete or of another function are left out; each continue inside the switch moves on to the
// next frame.
std::vector<SeenWrite> seen_writes(const FakeSlave& slave) {
    constexpr std::size_t kPdu = 7;  // after the MBAP header
    std::vector<SeenWrite> writes;
    for (const SentFrame& frame : slave.frames()) {
        const ByteView b(frame.bytes);
        if (b.size() < kPdu + 5) continue;
        const ByteView pdu = b.subspan(kPdu);
        SeenWrite w{pdu[0], get16(pdu, 1), {}};
        switch (w.function) {
            // A single coil is switched on by the value FF00; it is listed as 1, anything else as
            // 0.
            case 5: w.values = {static_cast<std::uint16_t>(get16(pdu, 3) == 0xFF00 ? 1 : 0)}; break;
            case 6: w.values = {get16(pdu, 3)}; break;
            case 15:
            case 16: {
                const std::size_t quantity = get16(pdu, 3);
                if (pdu.size() < 6 || pdu.size() < 6 + std::size_t{pdu[5]}) continue;
                const ByteView data = pdu.subspan(6, pdu[5]);
                for (std::size_t i = 0; i < quantity; ++i) {
                    if (w.function == 15 && i / 8 < data.size()) w.values.push_back((data[i / 8] >> (i % 8)) & 1u);
                    if (w.function == 16 && 2 * i + 1 < data.size()) w.values.push_back(get16(data, 2 * i));
                }
                // Fewer data bytes than the quantity calls for leave values short, and such a
                // request is not listed.
                if (w.values.size() != quantity) continue;
                break;
            }
            default: continue;
        }
        writes.push_back(std::move(w));
    }
    return writes;
}

FlushOutcome FakeSlave::flush_input() {
    std::lock_guard lock(mutex_);
    if (closed_) return FlushOutcome::peer_closed;
    input_.clear();
    return FlushOutcome::flushed;
}

// Reports success even for ignored or failing units, so the trouble shows up only in the read that
// follows.
Result<void, LinkError> FakeSlave::write_all(ByteView frame) {
    std::lock_guard lock(mutex_);
    frames_.push_back({Bytes(frame.begin(), frame.end()), steady_clock::now()});
    // Byte 6 of the MBAP header is the unit. The flag is set anew for each frame, so a request to
    // another unit ends the failure.
    failing_request_ = frame.size() >= kMbapHeaderSize && failing_units_.contains(frame[6]);
    if (frame.size() >= kMbapHeaderSize && !ignored_.contains(frame[6]) && !failing_request_) {
        Bytes answer = fake_slave_answer(frame.subspan(kMbapHeaderSize));
        Bytes reply = mbap_frame(get16(frame, 0), frame[6], answer);
        input_.insert(input_.end(), reply.begin(), reply.end());
    }
    changed_.notify_all();
    return {};
}

// The answer is queued before write_all returns, so an empty input means none is coming, and
// timed_out is returned without waiting out the timeout.
ReadOutcome FakeSlave::read(std::span<std::uint8_t> buffer, nanoseconds timeout) {
    std::unique_lock lock(mutex_);
    ++reads_started_;
    changed_.notify_all();
    // Waiting releases the mutex, which lets stall(false) get in. If the stall outlasts the
    // timeout, the read goes on and may still deliver queued bytes.
    if (stalled_) changed_.wait_for(lock, timeout, [&] { return !stalled_; });
    if (failing_ || failing_request_) return {ReadKind::failed, 0};
    if (input_.empty()) return {ReadKind::timed_out, 0};
    std::size_t n = std::min(buffer.size(), input_.size());
    std::copy_n(input_.begin(), n, buffer.begin());
    // Bytes that did not fit the buffer stay queued for the next read.
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(n));
    return {ReadKind::data, n};
}

void FakeSlave::stall(bool on) {
    std::lock_guard lock(mutex_);
    stalled_ = on;
    changed_.notify_all();
}

// The count runs from the slave's creation, so a test waiting for a further read must ask for a
// higher number.
bool FakeSlave::wait_read_started(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, seconds(5), [&] { return reads_started_ >= count; });
}

void FakeSlave::fail_reads(bool on) {
    std::lock_guard lock(mutex_);
    failing_ = on;
}

void FakeSlave::fail_reads_of(std::uint8_t unit) {
    std::lock_guard lock(mutex_);
    failing_units_.insert(unit);
}

void FakeSlave::ignore_unit(std::uint8_t unit) {
    std::lock_guard lock(mutex_);
    ignored_.insert(unit);
}

// Shows at the next flush_input, which then reports peer_closed.
void FakeSlave::close_by_peer() {
    std::lock_guard lock(mutex_);
    closed_ = true;
}

// Returns a copy, so the caller can go through it while the engine keeps sending.
std::vector<SentFrame> FakeSlave::frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
}

std::size_t FakeSlave::frame_count() const {
    std::lock_guard lock(mutex_);
    return frames_.size();
}

bool FakeSlave::wait_frames(std::size_t n, milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return frames_.size() >= n; });
}

namespace {

// The connection's transport: the slave itself lives on to the end of the
// test program, so that a test may still look at it after the engine has
// dropped the connection (a peer that closed the link).
class SlaveLink final : public Transport {
public:
    explicit SlaveLink(FakeSlave& slave) : slave_(slave) {}
    TransportKind kind() const override { return slave_.kind(); }
    FlushOutcome flush_input() override { return slave_.flush_input(); }
    Result<void, LinkError> write_all(ByteView frame) override { return slave_.write_all(frame); }
    ReadOutcome read(std::span<std::uint8_t> buffer, std::chrono::nanoseconds timeout) override {
        return slave_.read(buffer, timeout);
    }

private:
    FakeSlave& slave_;
};

}  // namespace

std::pair<Connection, FakeSlave*> fake_slave_connection(const ConnSettings& settings) {
    static std::mutex mutex;
    // Holds pointers so that growth of the vector moves only those; the slaves stay put, and
    // earlier raw pointers and SlaveLink references remain valid.
    static std::vector<std::unique_ptr<FakeSlave>> slaves;
    FakeSlave* raw = nullptr;
    {
        std::lock_guard lock(mutex);
        raw = slaves.emplace_back(std::make_unique<FakeSlave>()).get();
    }
    ConnSettings s = settings;
    // The slave answers with MBAP frames, so the connection must be TCP whatever the settings say.
    s.conn_type = ConnType::tcp;
    return {make_connection(s, std::make_unique<SlaveLink>(*raw)), raw};
}

}  // namespace kestrix::test

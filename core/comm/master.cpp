/*
 * Turns a typed Modbus request into its PDU and reads the answer back with the same request as the
 * key. The variant alternative decides the function code, the field layout and the response
 * length, so a response is decoded by what was asked and not by what it says about itself. For
 * TCP, the PDU is then wrapped in an MBAP header carrying a transaction id, which parsing compares
 * with the id that was sent. The only state is the transaction counter, and the caller owns it.
 */
#include "core/comm/master.h"

namespace kestrix {

namespace {

using R = ModbusRequest;

void put16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

// Does no bounds check: the caller must have made sure that at + 1 lies inside the view.
std::uint16_t get16(ByteView b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}

void put_registers(Bytes& out, const std::vector<std::uint16_t>& values) {
    // The byte count is a single byte, so it can represent at most 127 registers.
    out.push_back(static_cast<std::uint8_t>(2 * values.size()));
    for (std::uint16_t v : values) put16(out, v);
}

// Merges several lambdas into one visitor, with overload resolution choosing by alternative type.
// An alternative that no lambda accepts stops the build, so a new request kind cannot be forgotten
// in the visits below.
template <class... F>
struct Overload : F... {
    using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

// The values after the byte count of a read response long enough for them.
std::vector<std::uint16_t> registers(ByteView pdu, std::size_t count) {
    std::vector<std::uint16_t> values(count);
    // Values start at offset 2, after the function code and the byte count; register 1 is
    // therefore read from bytes 4 and 5.
    for (std::size_t i = 0; i < count; ++i) values[i] = get16(pdu, 2 + 2 * i);
    return values;
}

// Unpacks one bit per value, lowest bit first. With ten bits, value 9 comes from pdu[3], bit 1.
// The caller checks the length beforehand.
std::vector<std::uint16_t> bits(ByteView pdu, std::size_t count) {
    std::vector<std::uint16_t> values(count);
    for (std::size_t i = 0; i < count; ++i) values[i] = (pdu[2 + i / 8] >> (i % 8)) & 1;
    return values;
}

}  // namespace

RequestKind request_kind(const ModbusRequest& request) {
    // Relies on the order of the alternatives in Body matching the RequestKind numbers; reorder
    // one and the other must follow.
    return static_cast<RequestKind>(request.body.index());
}

std::uint8_t expected_function_code(const ModbusRequest& request) {
    // The lambdas must agree on one return type for std::visit, hence the explicit std::uint8_t
    // values.
    return std::visit(Overload{
                          [](const R::Read& r) { return r.function; },
                          [](const R::WriteSingleCoil&) { return std::uint8_t{0x05}; },
                          [](const R::WriteSingleRegister&) { return std::uint8_t{0x06}; },
                          [](const R::WriteMultipleCoils&) { return std::uint8_t{0x0F}; },
                          [](const R::WriteMultipleRegisters&) { return std::uint8_t{0x10}; },
                          [](const R::WriteMultipleRegistersEnron&) { return std::uint8_t{0x10}; },
                          [](const R::MaskWriteRegister&) { return std::uint8_t{0x16}; },
                          [](const R::ReadWriteMultipleRegisters&) { return std::uint8_t{0x17}; },
                          [](const R::Diagnostics&) { return std::uint8_t{0x08}; },
                          [](const R::GetCommEventCounter&) { return std::uint8_t{0x0B}; },
                          [](const R::ReportServerId&) { return std::uint8_t{0x11}; },
                          [](const R::ReadDeviceIdentification&) { return std::uint8_t{0x2B}; },
                      },
                      request.body);
}

Bytes encode_request_pdu(const ModbusRequest& request) {
    Bytes pdu;
    pdu.push_back(expected_function_code(request));
    std::visit(Overload{
                   [&](const R::Read& r) {
                       put16(pdu, r.address);
                       put16(pdu, r.quantity);
                   },
                   [&](const R::WriteSingleCoil& r) {
                       put16(pdu, r.address);
                       put16(pdu, r.on ? 0xFF00 : 0x0000);
                   },
                   [&](const R::WriteSingleRegister& r) {
                       put16(pdu, r.address);
                       put16(pdu, r.value);
                   },
                   [&](const R::WriteMultipleCoils& r) {
                       std::size_t n = r.values.size();
                       put16(pdu, r.address);
                       put16(pdu, static_cast<std::uint16_t>(n));
                       // Rounds up to whole bytes: 10 coils take (10 + 7) / 8 = 2 bytes.
                       pdu.push_back(static_cast<std::uint8_t>((n + 7) / 8));
                       std::size_t start = pdu.size();
                       // The new bytes start at zero, so the loop only has to set the ON coils and
                       // the padding bits stay clear. Coil 9 becomes bit 1 of the second byte.
                       pdu.resize(start + (n + 7) / 8, 0);
                       for (std::size_t i = 0; i < n; ++i)
                           if (r.values[i] != 0) pdu[start + i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
                   },
                   [&](const R::WriteMultipleRegisters& r) {
                       put16(pdu, r.address);
                       put16(pdu, static_cast<std::uint16_t>(r.values.size()));
                       put_registers(pdu, r.values);
                   },
                   [&](const R::WriteMultipleRegistersEnron& r) {
                       put16(pdu, r.address);
                       // The quantity is sent as the request gives it, while the byte count still
                       // follows from the values, so the two may differ.
                       put16(pdu, r.quantity);
                       put_registers(pdu, r.values);
                   },
                   [&](const R::MaskWriteRegister& r) {
                       put16(pdu, r.address);
                       put16(pdu, r.and_mask);
                       put16(pdu, r.or_mask);
                   },
                   [&](const R::ReadWriteMultipleRegisters& r) {
                       put16(pdu, r.read_address);
                       put16(pdu, r.read_quantity);
                       put16(pdu, r.write_address);
                       // The write quantity comes from the number of values; only the read
                       // quantity is a field of its own.
                       put16(pdu, static_cast<std::uint16_t>(r.values.size()));
                       put_registers(pdu, r.values);
                   },
                   [&](const R::Diagnostics& r) {
                       put16(pdu, r.subfunction);
                       put16(pdu, r.data);
                   },
                   [](const R::GetCommEventCounter&) {},
                   [](const R::ReportServerId&) {},
                   [&](const R::ReadDeviceIdentification& r) {
                       pdu.push_back(0x0E);
                       pdu.push_back(r.read_device_id_code);
                       pdu.push_back(r.object_id);
                   },
               },
               request.body);
    return pdu;
}

std::optional<std::size_t> expected_byte_count(const ModbusRequest& request) {
    if (const auto* r = request.get_if<R::Read>())
        return r->function < 3 ? (std::size_t{r->quantity} + 7) / 8 : 2 * std::size_t{r->quantity};
    if (const auto* r = request.get_if<R::ReadWriteMultipleRegisters>()) return 2 * std::size_t{r->read_quantity};
    return std::nullopt;
}

std::optional<std::size_t> expected_response_pdu_length(const ModbusRequest& request) {
    // The 2 covers the function code and the byte count itself, so reading 3 registers gives 2 + 6
    // = 8.
    if (const auto count = expected_byte_count(request)) return 2 + *count;
    if (request.is<R::MaskWriteRegister>()) return 7;
    if (request.is<R::ReportServerId>() || request.is<R::ReadDeviceIdentification>()) return std::nullopt;
    // Function code plus two 16-bit fields, the shape shared by the remaining writes, diagnostics
    // and the event counter.
    return 5;
}

Result<std::vector<std::uint16_t>, DecodeError> decode_response_data(const ModbusRequest& request,
                                                                     ByteView pdu) {
    using Values = std::vector<std::uint16_t>;
    using Out = Result<Values, DecodeError>;
    // The length needed comes from the request. The function code and the byte count inside the
    // PDU are not looked at, so callers must rule out exception or mismatched responses first.
    // Surplus bytes are ignored.
    if (const auto count = expected_byte_count(request)) {
        if (pdu.size() < 2 + *count) return fail(DecodeError::short_pdu);
        if (const auto* r = request.get_if<R::Read>(); r && r->function < 3) return bits(pdu, r->quantity);
        return registers(pdu, *count / 2);
    }
    if (request.is<R::Diagnostics>()) {
        if (pdu.size() < 5) return fail(DecodeError::short_pdu);
        // Bytes 1 and 2 hold the subfunction, which is skipped; only the data word is returned.
        return Values{get16(pdu, 3)};
    }
    if (request.is<R::GetCommEventCounter>()) {
        if (pdu.size() < 5) return fail(DecodeError::short_pdu);
        // Gives the status word first, then the event count.
        return Values{get16(pdu, 1), get16(pdu, 3)};
    }
    return Out(Values{});
}

std::uint16_t next_transaction_id(std::uint16_t& counter) {
    counter = static_cast<std::uint16_t>(counter + 1);
    return counter;
}

Bytes mbap_frame(std::uint16_t transaction_id, std::uint8_t unit, ByteView pdu) {
    Bytes frame;
    frame.reserve(kMbapHeaderSize + pdu.size());
    put16(frame, transaction_id);
    put16(frame, 0);
    // The length field counts the unit byte as well as the PDU: a 5-byte PDU gives 6, in a frame
    // of 12 bytes.
    put16(frame, static_cast<std::uint16_t>(pdu.size() + 1));
    frame.push_back(unit);
    frame.insert(frame.end(), pdu.begin(), pdu.end());
    return frame;
}

bool mbap_header_plausible(ByteView head) {
    if (head.size() < 6) return false;
    std::uint16_t length = get16(head, 4);
    // The lower bound is a unit and a function code; the upper is a unit and the largest Modbus
    // PDU of 253 bytes.
    return get16(head, 2) == 0 && length >= 2 && length <= 254;
}

std::size_t mbap_announced_size(ByteView head) {
    if (head.size() < 6) return 0;
    // The six bytes up to and including the length field are not counted in it, so a length of 6
    // announces 12 bytes.
    return std::size_t{get16(head, 4)} + 6;
}

Result<MbapAdu, MbapError> parse_mbap_frame(ByteView frame, std::uint16_t sent_transaction_id) {
    // Eight bytes are the header and a function code, which also keeps every index below in range.
    if (frame.size() < 8) return fail(MbapError::too_short);
    std::uint16_t tid = get16(frame, 0);
    // Tested before the other fields so that a caller can tell an answer to another request from a
    // damaged frame.
    if (tid != sent_transaction_id) return fail(MbapError::other_transaction);
    if (get16(frame, 2) != 0 || std::size_t{get16(frame, 4)} != frame.size() - 6)
        return fail(MbapError::malformed);
    return MbapAdu{tid, frame[6], frame.subspan(kMbapHeaderSize)};
}

}  // namespace kestrix

// Modbus request PDUs, response data decoding and the MBAP header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/comm/frame.h"
#include "core/base/result.h"

namespace kestrix {

// A request to encode. The alternative's index is the kind's number (RequestKind).
struct ModbusRequest {
    struct Read {  // function 1, 2, 3 or 4 (any code is written as given)
        std::uint8_t function = 3;
        std::uint16_t address = 0;
        std::uint16_t quantity = 0;
        bool operator==(const Read&) const = default;
    };
    struct WriteSingleCoil {  // 05
        std::uint16_t address = 0;
        bool on = false;
        bool operator==(const WriteSingleCoil&) const = default;
    };
    struct WriteSingleRegister {  // 06
        std::uint16_t address = 0;
        std::uint16_t value = 0;
        bool operator==(const WriteSingleRegister&) const = default;
    };
    struct WriteMultipleCoils {  // 0F; a value other than 0 is an ON coil
        std::uint16_t address = 0;
        std::vector<std::uint16_t> values;
        bool operator==(const WriteMultipleCoils&) const = default;
    };
    struct WriteMultipleRegisters {  // 10
        std::uint16_t address = 0;
        std::vector<std::uint16_t> values;
        bool operator==(const WriteMultipleRegisters&) const = default;
    };
    struct WriteMultipleRegistersEnron {  // 10 with an explicit quantity field
        std::uint16_t address = 0;
        std::uint16_t quantity = 0;
        std::vector<std::uint16_t> values;
        bool operator==(const WriteMultipleRegistersEnron&) const = default;
    };
    struct MaskWriteRegister {  // 16
        std::uint16_t address = 0;
        std::uint16_t and_mask = 0;
        std::uint16_t or_mask = 0;
        bool operator==(const MaskWriteRegister&) const = default;
    };
    struct ReadWriteMultipleRegisters {  // 17
        std::uint16_t read_address = 0;
        std::uint16_t read_quantity = 0;
        std::uint16_t write_address = 0;
        std::vector<std::uint16_t> values;
        bool operator==(const ReadWriteMultipleRegisters&) const = default;
    };
    struct Diagnostics {  // 08
        std::uint16_t subfunction = 0;
        std::uint16_t data = 0;
        bool operator==(const Diagnostics&) const = default;
    };
    struct GetCommEventCounter {  // 0B
        bool operator==(const GetCommEventCounter&) const = default;
    };
    struct ReportServerId {  // 11
        bool operator==(const ReportServerId&) const = default;
    };
    struct ReadDeviceIdentification {  // 2B / MEI 0E
        std::uint8_t read_device_id_code = 1;
        std::uint8_t object_id = 0;
        bool operator==(const ReadDeviceIdentification&) const = default;
    };

    using Body = std::variant<Read, WriteSingleCoil, WriteSingleRegister, WriteMultipleCoils,
                              WriteMultipleRegisters, WriteMultipleRegistersEnron, MaskWriteRegister,
                              ReadWriteMultipleRegisters, Diagnostics, GetCommEventCounter,
                              ReportServerId, ReadDeviceIdentification>;

    Body body;

    ModbusRequest() : body(Read{}) {}
    template <class T, class = std::enable_if_t<std::is_constructible_v<Body, T&&> &&
                                                !std::is_same_v<std::decay_t<T>, ModbusRequest>>>
    ModbusRequest(T&& kind) : body(std::forward<T>(kind)) {}

    template <class T>
    const T* get_if() const { return std::get_if<T>(&body); }
    template <class T>
    bool is() const { return std::holds_alternative<T>(body); }

    bool operator==(const ModbusRequest&) const = default;
};

// The kind's number, as stored and compared.
enum class RequestKind : std::uint8_t {
    Read = 0,
    WriteSingleCoil = 1,
    WriteSingleRegister = 2,
    WriteMultipleCoils = 3,
    WriteMultipleRegisters = 4,
    WriteMultipleRegistersEnron = 5,
    MaskWriteRegister = 6,
    ReadWriteMultipleRegisters = 7,
    Diagnostics = 8,
    GetCommEventCounter = 9,
    ReportServerId = 10,
    ReadDeviceIdentification = 11,
};

RequestKind request_kind(const ModbusRequest& request);

// The function code a response must carry: `function` for Read, the fixed code otherwise.
std::uint8_t expected_function_code(const ModbusRequest& request);

// The byte count a read response carries: (quantity + 7) / 8 for the bit reads (function
// codes below 3), twice the quantity for the register reads and for the read part of
// function 23; nothing for the kinds whose response has no byte count.
std::optional<std::size_t> expected_byte_count(const ModbusRequest& request);

// The length of the complete response PDU (function code first) to the request: 2 + the byte
// count for the reads, 7 for mask write and 5 for the other fixed kinds; nothing for the
// kinds of variable length (report server ID, device identification).
std::optional<std::size_t> expected_response_pdu_length(const ModbusRequest& request);

// Function code and data of the request, big-endian fields. Never fails.
Bytes encode_request_pdu(const ModbusRequest& request);

enum class DecodeError : std::uint8_t {
    short_pdu,  // the PDU lacks bytes that the request implies
};

// The 16-bit values carried by a response PDU (function code first) that answers the request.
// Empty for writes, mask write, report server ID and device identification.
Result<std::vector<std::uint16_t>, DecodeError> decode_response_data(const ModbusRequest& request,
                                                                     ByteView pdu);

// MBAP (Modbus TCP) application header.
inline constexpr std::size_t kMbapHeaderSize = 7;

// Adds 1 to the transaction counter (wrapping from 0xFFFF to 0) and gives the new value.
std::uint16_t next_transaction_id(std::uint16_t& counter);

// Header (transaction id, protocol 0, length = PDU length + 1, unit) followed by the PDU.
Bytes mbap_frame(std::uint16_t transaction_id, std::uint8_t unit, ByteView pdu);

// Check of the first six bytes of a received frame: protocol identifier 0 and a length field
// of 2..254. False when fewer than six bytes are given.
bool mbap_header_plausible(ByteView head);

// Total frame size that the length field of the first six bytes announces (length + 6), or 0
// when fewer than six bytes are given.
std::size_t mbap_announced_size(ByteView head);

enum class MbapError : std::uint8_t {
    too_short,          // fewer than 8 bytes
    other_transaction,  // transaction identifier differs from the one sent
    malformed,          // protocol identifier not 0, or length field not the bytes that follow
};

struct MbapAdu {
    std::uint16_t transaction_id = 0;
    std::uint8_t unit = 0;
    ByteView pdu;  // points into the checked frame
};

// Takes a whole received frame apart, in the order of the receive checks: size, transaction
// identifier, then protocol identifier and length.
Result<MbapAdu, MbapError> parse_mbap_frame(ByteView frame, std::uint16_t sent_transaction_id);

}  // namespace kestrix

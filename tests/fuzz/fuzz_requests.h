// Shared by the fuzz targets that need a request to go with arbitrary bytes: a request of
// every kind, chosen by the first five input bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "core/comm/master.h"

namespace kestrix::fuzz {

// How far the chosen requests may stray: the read function codes on offer (from first_read,
// read_count of them, so a decoder can meet codes no request carries), the quantity's bound
// (0: any 16-bit value) and the longest coil and register lists written.
struct RequestBounds {
    std::uint8_t first_read = 1;
    std::uint8_t read_count = 4;
    std::uint32_t quantity_limit = 0;
    std::uint16_t coil_limit = 2000;
    std::uint16_t register_limit = 123;
};

// p points at five bytes: the kind, then the address and the quantity, big-endian.
inline ModbusRequest request_from_bytes(const std::uint8_t* p, const RequestBounds& bounds) {
    using R = ModbusRequest;
    std::uint16_t a = static_cast<std::uint16_t>(p[1] << 8 | p[2]);
    std::uint32_t raw_q = static_cast<std::uint32_t>(p[3] << 8 | p[4]);
    std::uint16_t q = static_cast<std::uint16_t>(bounds.quantity_limit ? raw_q % bounds.quantity_limit : raw_q);
    switch (p[0] % 12) {
        case 0:
            return R::Read{static_cast<std::uint8_t>(p[0] / 12 % bounds.read_count + bounds.first_read), a, q};
        case 1: return R::WriteSingleCoil{a, (q & 1) != 0};
        case 2: return R::WriteSingleRegister{a, q};
        case 3: return R::WriteMultipleCoils{a, std::vector<std::uint16_t>(q % (bounds.coil_limit + 1u), 1)};
        case 4: return R::WriteMultipleRegisters{a, std::vector<std::uint16_t>(q % (bounds.register_limit + 1u), 7)};
        case 5: return R::WriteMultipleRegistersEnron{a, q, {1, 2}};
        case 6: return R::MaskWriteRegister{a, q, a};
        case 7: return R::ReadWriteMultipleRegisters{a, q, a, {}};
        case 8: return R::Diagnostics{a, q};
        case 9: return R::GetCommEventCounter{};
        case 10: return R::ReportServerId{};
        default: return R::ReadDeviceIdentification{p[1], p[2]};
    }
}

}  // namespace kestrix::fuzz

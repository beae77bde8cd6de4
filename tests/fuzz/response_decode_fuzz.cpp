// Decodes arbitrary response PDUs against requests chosen by the first input bytes, and takes
// arbitrary bytes apart as MBAP and RTU frames: nothing may read outside its input.
#include <cstdint>
#include <cstdlib>

#include "core/comm/frame.h"
#include "core/comm/master.h"

namespace {

using kestrix::ModbusRequest;
using R = ModbusRequest;

ModbusRequest pick_request(const std::uint8_t* p) {
    std::uint16_t a = static_cast<std::uint16_t>(p[1] << 8 | p[2]);
    std::uint16_t q = static_cast<std::uint16_t>(p[3] << 8 | p[4]);
    switch (p[0] % 12) {
        case 0: return R::Read{static_cast<std::uint8_t>(p[0] / 12 % 6), a, q};
        case 1: return R::WriteSingleCoil{a, (q & 1) != 0};
        case 2: return R::WriteSingleRegister{a, q};
        case 3: return R::WriteMultipleCoils{a, std::vector<std::uint16_t>(q % 2000, 1)};
        case 4: return R::WriteMultipleRegisters{a, std::vector<std::uint16_t>(q % 130, 7)};
        case 5: return R::WriteMultipleRegistersEnron{a, q, {1, 2}};
        case 6: return R::MaskWriteRegister{a, q, a};
        case 7: return R::ReadWriteMultipleRegisters{a, q, a, {}};
        case 8: return R::Diagnostics{a, q};
        case 9: return R::GetCommEventCounter{};
        case 10: return R::ReportServerId{};
        default: return R::ReadDeviceIdentification{p[1], p[2]};
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrix;
    if (size < 5) return 0;
    ModbusRequest request = pick_request(data);
    ByteView pdu(data + 5, size - 5);

    auto values = decode_response_data(request, pdu);
    if (values.ok()) {
        // Decoded values of a bit read are 0 or 1.
        if (const auto* r = request.get_if<R::Read>(); r && r->function < 3)
            for (std::uint16_t v : *values)
                if (v > 1) std::abort();
    }
    (void)encode_request_pdu(request);

    std::uint16_t sent = static_cast<std::uint16_t>(data[1] << 8 | data[2]);
    (void)mbap_header_plausible(pdu);
    (void)mbap_announced_size(pdu);
    if (auto adu = parse_mbap_frame(pdu, sent); adu.ok()) {
        if (adu->pdu.data() < pdu.data() || adu->pdu.data() + adu->pdu.size() > pdu.data() + pdu.size()) std::abort();
        (void)decode_response_data(request, adu->pdu);
    }
    if (rtu_crc_valid(pdu) && pdu.size() >= 4) (void)decode_response_data(request, pdu.subspan(1, pdu.size() - 3));
    return 0;
}

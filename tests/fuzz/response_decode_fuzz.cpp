// Decodes arbitrary response PDUs against requests chosen by the first input bytes, and takes
// arbitrary bytes apart as MBAP and RTU frames: nothing may read outside its input.
#include <cstdint>
#include <cstdlib>

#include "core/comm/frame.h"
#include "core/comm/master.h"
#include "fuzz_requests.h"

namespace {

// Read function codes 0 to 5, so that the decoder meets codes no read carries, and lists
// longer than a frame holds.
constexpr kestrix::fuzz::RequestBounds kDecodeBounds{0, 6, 0, 1999, 129};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrix;
    if (size < 5) return 0;
    ModbusRequest request = fuzz::request_from_bytes(data, kDecodeBounds);
    ByteView pdu(data + 5, size - 5);

    auto values = decode_response_data(request, pdu);
    if (values.ok()) {
        // Decoded values of a bit read are 0 or 1.
        if (const auto* r = request.get_if<ModbusRequest::Read>(); r && r->function < 3)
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

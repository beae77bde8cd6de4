// Typed cell values: any text in any format and scaling is parsed without a crash,
// and what is accepted encodes to the format's register count.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "core/model/entry.h"
#include "core/model/messages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const kestrix::DisplayFormat format = data[0] % kestrix::kFormatCount;
    kestrix::Scale scale;
    scale.enabled = data[1] & 1;
    if (data[1] & 2) scale.x2 = scale.x1;
    if (data[1] & 4) scale.y2 = -1e300;
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
    auto r = kestrix::parse_cell_entry(format, scale, text);
    if (r.ok() && r->size() != kestrix::register_count(format)) std::abort();
    if (r.ok()) (void)kestrix::format_registers(format, *r, data[1] & 8);
    (void)kestrix::fill_placeholders(text, {text, 1});
    return 0;
}

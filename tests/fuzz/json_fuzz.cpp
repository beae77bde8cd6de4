// Reads arbitrary bytes as JSON. Whatever reads must write and read back to
// the same value in both written forms, and must map to settings without harm.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/base/json.h"
#include "core/settings/settings.h"

using namespace kestrix;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

void round_trip(std::string_view text, const JsonReadOptions& opts) {
    auto v = parse_json(text, opts);
    if (!v) {
        const JsonError& e = v.error();
        check(!e.message.empty() && e.line >= 1 && e.offset <= text.size() && e.column <= text.size());
        return;
    }
    const std::string pretty = to_json_pretty(*v);
    auto from_pretty = parse_json(pretty, opts);
    check(from_pretty.ok() && *from_pretty == *v);

    const std::string compact = to_json_compact(*v);
    auto from_compact = parse_json(compact, opts);
    check(from_compact.ok() && to_json_compact(*from_compact) == compact);

    auto s = settings_from_json(*v);
    if (s) {
        const std::string file = settings_to_text(*s);
        auto back = settings_from_text(file);
        check(back.ok() && settings_to_text(*back) == file);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    round_trip(text, JsonReadOptions{});
    JsonReadOptions merge;
    merge.duplicate_keys = DuplicateKeys::last_wins;
    round_trip(text, merge);
    return 0;
}

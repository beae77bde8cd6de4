// The connection settings on the control interface: editing them with
// conn.set, showing them with conn.get, and naming connection failures.
#pragma once

#include <string_view>

#include "core/comm/conn_settings.h"
#include "core/control/control.h"
#include "core/base/json.h"
#include "core/base/result.h"

namespace kestrix {

// The error code of a failed conn.open, from words in the failure text.
std::string_view connection_error_code(std::string_view failure_text);

// Applies the conn.set arguments key by key; the first bad value ends it with
// its error, and the keys before it stay applied.
Result<void, ControlError> validate_conn_set(ConnSettings& settings, const Json& args);

// conn.get shows every field of the settings as the settings file writes them:
// conn_settings_to_json (core/settings/settings.h).

}  // namespace kestrix

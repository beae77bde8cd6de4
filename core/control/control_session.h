// The JSON-lines loop of the control interface: one reply line per request
// line, and the handler's events in between.
#pragma once

#include <optional>
#include <string>

#include "core/control/control.h"
#include "core/control/control_lines.h"

namespace kestrix {

// How the session reads request lines.
inline constexpr JsonReadOptions kControlJsonOptions{128, DuplicateKeys::last_wins};

// Serves requests from the channel until the end of input (false), a failed
// write (false) or the handler asking to quit after a reply (true). Events are
// polled after every reply and at least every 100 ms whatever lines come: a
// blank line gets no reply and no poll of its own, but never puts off the one
// that is due, so that a client sending only blank lines, however fast, holds
// no result back. While the output not yet handed to the client is at the
// channel's bound, no request is taken; the channel is told the output's size
// after every step.
bool control_session(ControlHandler& handler, LineReceiver& lines, LineWriter& out);

// The reply line (without its line feed) to one request line: the line is
// parsed, the command dispatched and the outcome wrapped. A blank line gives
// nothing.
std::optional<std::string> control_reply(ControlHandler& handler, const ControlLine& line);

// {"error":{"code":CODE,"message":MESSAGE},"id":ID,"ok":false}
std::string control_error_line(const Json& id, const ControlError& error);

}  // namespace kestrix

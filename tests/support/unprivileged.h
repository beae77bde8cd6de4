// A piece of a test run as an unprivileged user, so that file permissions hold for it
// even when the tests run as root (as they do in CI), where a file without read
// permission would be read anyway.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace kestrix::test {

// Runs the body and gives the text it returns (what the test then checks). As root it
// runs in a forked child that has given up root for the user nobody (its groups too)
// before the body starts; otherwise in this process. Nothing when the child could not be
// started, could not give up root, or did not end normally. The body sees a copy of the
// test's state: what it changes stays in the child, so it reports what it saw in its text.
std::optional<std::string> as_unprivileged_user(const std::function<std::string()>& body);

}  // namespace kestrix::test

/*
 * Checks the command-line helpers on plain string vectors: port text to a 16-bit number, the value
 * that follows an option, and the file arguments left once options and their values are taken out.
 */
#include "app/args.h"

#include <gtest/gtest.h>

namespace kestrix {
namespace {

TEST(PortValue, AcceptsAnOptionalPlusAndDigitsUpTo65535) {
    const std::vector<std::pair<std::string, std::optional<std::uint16_t>>> cases{
        {"8000", 8000}, {"+8000", 8000}, {"0", 0}, {"65535", 65535}, {"007", 7},
        {"65536", std::nullopt}, {"-1", std::nullopt}, {"80a", std::nullopt}, {"", std::nullopt},
        {"+", std::nullopt}, {"-", std::nullopt}, {" 80", std::nullopt}, {"99999999999999999999", std::nullopt},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(parse_port_value(text), want) << text;
}

TEST(OptionValue, TakesTheArgumentAfterTheFirstOccurrence) {
    const std::vector<std::string> args{"--token", "--headless", "--token", "b", "--control-port"};
    // The next argument is taken as it stands, even when it looks like an option, so the later "b"
    // is not reached.
    EXPECT_EQ(option_value(args, "--token"), "--headless");
    EXPECT_EQ(option_value(args, "--control-port"), std::nullopt);  // last: no value
    EXPECT_EQ(option_value(args, "--control-socket"), std::nullopt);
    EXPECT_EQ(option_value({"--token", ""}, "--token"), "");
}

TEST(FileArguments, SkipsOptionsAndOptionValues) {
    const std::vector<std::string> args{"a.mbp", "--headless", "--token", "t.mbp", "-", "-x", "--",
                                        "--control-port", "--control-socket", "s", "w.MBW", "--token", "u"};
    // --token consumes t.mbp and --control-port consumes --control-socket, which leaves s over as
    // a file.
    EXPECT_EQ(file_arguments(args), (std::vector<std::string>{"a.mbp", "-", "-x", "s", "w.MBW"}));
}

}  // namespace
}  // namespace kestrix

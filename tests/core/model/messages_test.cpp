/*
 * Pins down the fixed texts a user reads: numbered messages, the values filled into them and the
 * help topics. An id must match exactly, and an unknown one comes back as its own text, both from
 * a plain lookup and from filling. An unknown help topic gives an empty optional instead, so the
 * two kinds of miss are told apart by their callers in different ways.
 */
#include "core/model/messages.h"

#include <gtest/gtest.h>

#include <set>

namespace kestrix {
namespace {

TEST(Catalogue, LooksUpExactIds) {
    EXPECT_EQ(message_catalogue().size(), 49u);
    std::set<std::string_view> ids;
    // insert reports false for an id already in the set, so a duplicate entry fails here and its
    // id is printed.
    for (const MessageEntry& e : message_catalogue()) EXPECT_TRUE(ids.insert(e.id).second) << e.id;
    EXPECT_EQ(message_text("F-22"), "Excel log done.");
    EXPECT_EQ(message_text("V-16B"), "Check \"Disable Read/Write\" before Read/Write once.");
    EXPECT_EQ(message_text("F-18A"),
              "No values are linked to any series \u2014 select a cell and use Display \u25B8 Link to Chart.");
    EXPECT_EQ(message_text("V-19"), "V-19");
    EXPECT_EQ(message_text("v-1"), "v-1");
    EXPECT_EQ(message_text(" V-1"), " V-1");
}

TEST(Catalogue, FillsPlaceholders) {
    EXPECT_EQ(fill_placeholders("F-4", {"/tmp/a.mbp"}), "/tmp/a.mbp was not found.");
    EXPECT_EQ(fill_placeholders("V-1E", {1, 247}), "Enter an integer between 1 and 247 (end \u2265 start).");
    // With one value for two places, {0} becomes 40001 and {1} stays in the text as it is.
    EXPECT_EQ(fill_placeholders("V-12", {40001}), "Address 40001 is already linked to series {1}.");
    EXPECT_EQ(fill_placeholders("V-99", {1, 2}), "V-99");
    EXPECT_EQ(fill_placeholders("V-2", {-1.5, 2.25}), "Enter a number between -1.5 and 2.25.");
    EXPECT_EQ(fill_placeholders("C-9", {"unused"}), "Connection closed by server.");
}

TEST(Catalogue, InsertedValuesAreNotFilledAgain) {
    // The first value is itself the text {1}. Filling must not scan inserted text again, or it
    // would turn into x.
    EXPECT_EQ(fill_placeholders("V-1", {"{1}", "x"}), "Enter an integer between {1} and x.");
    EXPECT_EQ(fill_placeholders("F-4", {"{0}"}), "{0} was not found.");
}

TEST(Help, KnownTopicsOnly) {
    auto chart = help_text("chart");
    ASSERT_TRUE(chart.has_value());
    EXPECT_EQ(chart->substr(0, 6), "Chart\n");
    EXPECT_EQ(help_text("Chart"), std::nullopt);
    auto function = help_text("function");
    ASSERT_TRUE(function.has_value());
    EXPECT_NE(function->find("FC 23 read 125 / write 121"), std::string_view::npos);
    EXPECT_EQ(std::count(function->begin(), function->end(), '\n'), 1);
    auto scaling = help_text("scaling");
    ASSERT_TRUE(scaling.has_value());
    EXPECT_NE(scaling->find("(Y2\u2212Y1)/(X2\u2212X1)\u00B7(x\u2212X1)+Y1"), std::string_view::npos);
    for (auto topic : {"definition", "connection", "testcenter", "scan", "colors"}) {
        auto h = help_text(topic);
        ASSERT_TRUE(h.has_value()) << topic;
        EXPECT_NE(h->back(), '\n');
    }
}

}  // namespace
}  // namespace kestrix

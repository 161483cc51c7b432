/*
 * Checks how a Value converts between numbers, text and null, and that DateTime and OLE automation
 * day numbers map onto each other both ways.
 */
#include "shared/Value.h"

#include <gtest/gtest.h>

using valmo::DateTime;
using valmo::Value;

TEST(Value, ConvertsLikeThePlatform) {
    EXPECT_EQ(Value("42").asInt(), 42);
    EXPECT_DOUBLE_EQ(Value(3).asDouble(), 3.0);
    EXPECT_EQ(Value(2.5).asString(), "2.5");
    EXPECT_EQ(Value().asString(), "");
    EXPECT_THROW(Value("4x").asInt(), std::invalid_argument);
    EXPECT_TRUE(Value(nullptr).isNull());
}

TEST(Value, OADateRoundTrip) {
    struct Case {
        DateTime d;
        double oa;
    };
    // Day 0 is 30 December 1899, so 1 January 1900 is 2.0; the hour is the fraction, so noon ends
    // in .5.
    const Case cases[] = {
        {{1899, 12, 30}, 0.0},
        {{1900, 1, 1}, 2.0},
        {{2000, 2, 29, 12}, 36585.5},
        {{2026, 12, 17}, 46373.0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(c.d.toOADate(), c.oa);
        EXPECT_EQ(DateTime::fromOADate(c.oa), c.d);
    }
    EXPECT_FALSE((DateTime{2023, 2, 29}).isValid());
    EXPECT_TRUE((DateTime{2024, 2, 29}).isValid());
}

// The profile format: what is taken, and every way a profile is refused
// with the line that is wrong.
#include <gtest/gtest.h>

#include <string>

#include "profile.h"

namespace {

using tandorctl::format_profile;
using tandorctl::parse_profile;
using tandorctl::Profile;

// The required first line, put in front of most cases below.
constexpr char kHead[] = "format = tandor-profile 1\n";

// One profile that must be taken, with the dist, lot and lux it must yield.
struct GoodCase {
    const char *name;
    std::string text;
    long dist, lot, lux;  // -1: not in the profile
    // The save flag expected; false also when the profile has no save line.
    bool save;
};

// limits ends without a newline; comments_blanks_crlf mixes CR LF line ends, padding, a tab and a
// trailing comment; leading zeros stay decimal, so 0030 reads as 30.
const GoodCase kGood[] = {
    {"all", std::string(kHead) + "dist = 5\nlot = 600\nlux = 1500\nsave = yes\n", 5, 600, 1500, true},
    {"comments_blanks_crlf", "# commissioning, floor 2\r\n\r\n  format=tandor-profile 1  \r\n\tdist=0 # nearest\r\n", 0,
     -1, -1, false},
    {"limits", std::string(kHead) + "dist = 255\nlot = 65535\nlux = 0\nsave = no", 255, 65535, 0, false},
    {"byte_order_mark", "\xEF\xBB\xBF" + std::string(kHead) + "lux = 7\n", -1, -1, 7, false},
    {"leading_zeros", std::string(kHead) + "lot = 0030\n", -1, 30, -1, false},
};

TEST(Profile, TakesWellFormedProfiles) {
    for (const GoodCase &c : kGood) {
        SCOPED_TRACE(c.name);
        const auto parsed = parse_profile(c.text);
        ASSERT_EQ(parsed.error, "");
        // Ordered as values[0], values[1], values[2] hold them: dist, lot, lux.
        const long expected[] = {c.dist, c.lot, c.lux};
        for (std::size_t i = 0; i < 3; ++i) {
            // value_or(-1) turns a value the profile left out into the -1 marker the cases use.
            EXPECT_EQ(parsed.profile.values[i].value_or(-1), expected[i]) << i;
        }
        EXPECT_EQ(parsed.profile.save, c.save);
    }
}

// A profile that must be refused, the line the error must name, and text the error must contain.
struct BadCase {
    const char *name;
    std::string text;
    int line;  // 0: about the whole profile
    const char *error;
};

const BadCase kBad[] = {
    {"no_format", "dist = 5\n", 1, "must begin with 'format = tandor-profile 1'"},
    {"empty", "# nothing\n\n", 0, "no 'format = tandor-profile 1' line"},
    {"later_format", "format = tandor-profile 2\ndist = 5\n", 1,
     "format 'tandor-profile 2' is not one this tandorctl reads"},
    {"sets_nothing", std::string(kHead) + "save = yes\n", 0, "sets none of dist, lot, lux"},
    {"unknown_key", std::string(kHead) + "dist = 5\ndistance = 5\n", 3, "unknown key 'distance'"},
    {"control_key", std::string(kHead) + "dist = 5\ndi\x1b[2Jst = 5\n", 3, "unknown key 'di\\x1B[2Jst'"},
    {"twice", std::string(kHead) + "lux = 5\n\nlux = 6\n", 4, "lux is given twice (first on line 2)"},
    {"format_twice", std::string(kHead) + kHead + "dist = 1\n", 2, "format is given twice"},
    {"dist_high", std::string(kHead) + "dist = 256\n", 2, "dist 256 is out of range (0 to 255)"},
    {"lot_high", std::string(kHead) + "lot = 65536\n", 2, "lot 65536 is out of range (0 to 65535)"},
    {"negative", std::string(kHead) + "lux = -1\n", 2, "lux -1 is out of range (0 to 65535)"},
    {"dist_negative", std::string(kHead) + "dist = -1\n", 2, "dist -1 is out of range (0 to 255)"},
    {"minus_alone", std::string(kHead) + "dist = -\n", 2, "dist '-' is not a number"},
    {"hex", std::string(kHead) + "dist = 0x10\n", 2, "dist '0x10' is not a number"},
    {"empty_value", std::string(kHead) + "dist =\n", 2, "dist '' is not a number"},
    {"huge", std::string(kHead) + "lot = 99999999999999999999\n", 2,
     "lot 99999999999999999999 is out of range (0 to 65535)"},
    {"save_word", std::string(kHead) + "dist = 1\nsave = true\n", 3, "save is 'true', not yes or no"},
    {"no_equals", std::string(kHead) + "dist 5\n", 2, "'dist 5' is not 'key = value'"},
    {"no_key", std::string(kHead) + "= 5\n", 2, "a value without a key"},
};

TEST(Profile, RefusesWithTheLineThatIsWrong) {
    for (const BadCase &c : kBad) {
        SCOPED_TRACE(c.name);
        const auto parsed = parse_profile(c.text);
        // A substring check: the error may carry more words around the expected text.
        EXPECT_NE(parsed.error.find(c.error), std::string::npos) << parsed.error;
        EXPECT_EQ(parsed.error_line, c.line);
    }
}

TEST(Profile, WhatDumpWritesReadsBackTheSame) {
    // Values in dist, lot, lux order, the save flag and a port path; the text must begin with a
    // comment line and parse back to the same values.
    const std::string text = format_profile({15, 3600, 5000}, true, "/dev/ttyUSB0");
    EXPECT_EQ(text.rfind("# ", 0), 0u) << text;
    const auto parsed = parse_profile(text);
    ASSERT_EQ(parsed.error, "") << text;
    EXPECT_EQ(parsed.profile.values[0], 15);
    EXPECT_EQ(parsed.profile.values[1], 3600);
    EXPECT_EQ(parsed.profile.values[2], 5000);
    EXPECT_TRUE(parsed.profile.save);
}

}  // namespace

/*
 * Pins the exact text of a written configuration: two-space indentation, real numbers in their
 * shortest form that reads back unchanged, and nothing but ASCII. The cases compare whole files,
 * often with one member wrapped by single_member, so a stray blank or line end fails as well. In
 * several tests the text is also parsed again with the JSON library, which shows that the output
 * is valid and not merely as expected.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/settings/config.h"
#include "support/test_support.h"

namespace tessivar {
namespace {

using Json = nlohmann::ordered_json;

// The text of a record holding the single member "k".
std::string single_member(const std::string& value_text) {
    // The value is inserted as it stands, so one that spans several lines must bring its own
    // indentation for the second level.
    return "{\n  \"k\": " + value_text + "\n}";
}

TEST(FormatConfig, DefaultRecordMatchesTheFileByteForByte) {
    // The formatted text ends at the closing brace, so the data file must have no line end after
    // it and must keep its plain line feeds when it is edited.
    const std::string expected =
        testing::read_file(std::string(TESSIVAR_TEST_DATA_DIR) + "/config/default_config.json");
    EXPECT_EQ(format_config(make_default_config(), "\n"), expected);
}

TEST(FormatConfig, UsesTheGivenLineEndingBetweenLinesOnly) {
    const ConfigRecord record = {{"a", 1}, {"b", Json::array({true, nullptr})}};
    EXPECT_EQ(format_config(record, "\r\n"),
              "{\r\n  \"a\": 1,\r\n  \"b\": [\r\n    true,\r\n    null\r\n  ]\r\n}");
}

TEST(FormatConfig, LaysOutNestedAndEmptyContainers) {
    ConfigRecord record;
    record["list"] = Json::array({1, "x", Json::array(), Json::object({{"deep", Json::object()}})});
    record["empty_list"] = Json::array();
    record["empty_object"] = Json::object();
    // 18446744073709551615 is 2^64 - 1, the largest unsigned value of 64 bits; written through a
    // signed type it would come out as -1.
    record["object"] = Json::object({{"n", -7}, {"u", std::uint64_t{18446744073709551615u}}});

    EXPECT_EQ(format_config(record, "\n"),
              "{\n"
              "  \"list\": [\n"
              "    1,\n"
              "    \"x\",\n"
              "    [],\n"
              "    {\n"
              "      \"deep\": {}\n"
              "    }\n"
              "  ],\n"
              "  \"empty_list\": [],\n"
              "  \"empty_object\": {},\n"
              "  \"object\": {\n"
              "    \"n\": -7,\n"
              "    \"u\": 18446744073709551615\n"
              "  }\n"
              "}");
    EXPECT_EQ(format_config(Json::object(), "\n"), "{}");
    // JSON has no binary type, so the bytes become an array of numbers, taken as unsigned: 255,
    // not -1.
    EXPECT_EQ(format_config({{"k", Json::binary({1, 255})}}, "\n"),
              single_member("[\n    1,\n    255\n  ]"));
}

TEST(FormatConfig, WritesNonFiniteRealsAsNull) {
    // JSON has no spelling for infinity or NaN; null keeps the rest of the file readable.
    for (double value :
         {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
          std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_EQ(format_config({{"k", value}}, "\n"), single_member("null"));
    }
}

TEST(FormatReal, WritesTheShortestFormWithAPointOrAnExponent) {
    struct Case {
        double value;
        const char* text;
    };
    // Among these values the plain form holds from 0.0001 up to 9999999999999998.0; 0.000015 and
    // 1e16 lie outside and take an exponent, which has a sign and at least two digits. A whole
    // number gets .0 so that it stays a real when read back. 0.1 + 0.2 needs all 17 digits, as it
    // is not the same double as 0.3.
    const std::vector<Case> cases = {
        {1.0, "1.0"},
        {0.5, "0.5"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {-2.5, "-2.5"},
        {0.0001, "0.0001"},
        {0.00012, "0.00012"},
        {0.00001, "1e-05"},
        {0.000015, "1.5e-05"},
        {12345.5, "12345.5"},
        {123456789.123, "123456789.123"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e15, "1000000000000000.0"},
        {9999999999999998.0, "9999999999999998.0"},
        {1e16, "1e+16"},
        {1.5e16, "1.5e+16"},
        {-1e22, "-1e+22"},
        {1e300, "1e+300"},
        {1e-300, "1e-300"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_real(c.value), c.text);
        EXPECT_EQ(format_config({{"k", c.value}}, "\n"), single_member(c.text));
    }
}

TEST(FormatReal, ReadsBackToTheSameDouble) {
    // The fixed seed makes a failure repeat with the same value.
    std::mt19937_64 rng(20261215);
    for (int i = 0; i < 20000; ++i) {
        // Random bits rather than random numbers: they spread evenly over signs and exponents,
        // from tiny to huge. One pattern in 2048 has all its exponent bits set, which is an
        // infinity or a NaN, and is skipped below.
        const std::uint64_t bits = rng();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        if (!std::isfinite(value)) continue;

        const std::string text = format_real(value);
        ASSERT_NE(text.find_first_of(".e"), std::string::npos) << text;
        double back = 0.0;
        std::from_chars(text.data(), text.data() + text.size(), back);
        // Comparing the bytes tells -0.0 from 0.0, which == does not.
        ASSERT_EQ(std::memcmp(&back, &value, sizeof value), 0) << text;
        ASSERT_EQ(Json::parse(text).get<double>(), value) << text;
    }
}

TEST(FormatConfig, EscapesTextsIntoPureAscii) {
    struct Case {
        std::string text;
        std::string written;
    };
    // The control characters need their length given because a NUL would end the literal. U+FFFF
    // is the last character with a single escape; beyond it a surrogate pair is needed. For
    // U+1F600, taking away 10000 hex leaves F600: its upper ten bits, 3D, give d83d and its lower
    // ten bits, 200, give de00.
    const std::vector<Case> cases = {
        {"plain text", "plain text"},
        {"C:\\Foto\\à", "C:\\\\Foto\\\\\\u00e0"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"a/b", "a/b"},
        {"\b\f\n\r\t", "\\b\\f\\n\\r\\t"},
        {std::string("\x00\x01\x1f", 3), "\\u0000\\u0001\\u001f"},
        {"\x7f", "\\u007f"},
        {"~", "~"},
        {"\xc2\x80", "\\u0080"},
        {"€", "\\u20ac"},
        {"\xef\xbf\xbf", "\\uffff"},
        {"😀", "\\ud83d\\ude00"},
        {"\xf4\x8f\xbf\xbf", "\\udbff\\udfff"},
    };
    for (const auto& c : cases) {
        const std::string file = format_config({{"k", c.text}}, "\n");
        EXPECT_EQ(file, single_member("\"" + c.written + "\""));
        EXPECT_EQ(Json::parse(file)["k"], c.text) << c.written;
    }
}

TEST(FormatConfig, EscapesKeysLikeTexts) {
    // A quote left unescaped would end the key early and make the file unreadable.
    EXPECT_EQ(format_config({{"città\t\"", 1}}, "\n"), "{\n  \"citt\\u00e0\\t\\\"\": 1\n}");
}

// Each byte that does not belong to a well-formed UTF-8 sequence becomes U+FFFD on its own; the
// valid characters around it are kept.
TEST(FormatConfig, WritesInvalidUtf8BytesAsReplacementCharacters) {
    struct Case {
        std::string text;
        std::string written;
    };
    // In the last case E2 announces three bytes but x continues nothing, so E2 and 82 are replaced
    // one by one, while x and the letter after it stay. When adding a case, mind that a hex escape
    // swallows every hex digit that follows it, so the next character must not be one.
    const std::vector<Case> cases = {
        {"foto\xe9.jpg", "foto\\ufffd.jpg"},
        {"\x80", "\\ufffd"},
        {"\xff\xfe", "\\ufffd\\ufffd"},
        {"\xc0\xaf", "\\ufffd\\ufffd"},                        // overlong slash
        {"\xe0\x80\x80", "\\ufffd\\ufffd\\ufffd"},             // overlong NUL
        {"\xed\xa0\x80", "\\ufffd\\ufffd\\ufffd"},             // UTF-16 surrogate
        {"\xf4\x90\x80\x80", "\\ufffd\\ufffd\\ufffd\\ufffd"},  // beyond U+10FFFF
        {"\xe2\x82", "\\ufffd\\ufffd"},                        // cut short at the end
        {"\xe2\x82x\xc3\xa0", "\\ufffd\\ufffdx\\u00e0"},       // cut short before valid text
    };
    for (const auto& c : cases) {
        const std::string file = format_config({{"k", c.text}}, "\n");
        EXPECT_EQ(file, single_member("\"" + c.written + "\"")) << c.written;
        EXPECT_TRUE(Json::accept(file)) << c.written;
    }
}

TEST(FormatConfig, IsPureAsciiAndParsesBackToTheSameRecord) {
    ConfigRecord record = make_default_config();
    merge_config(record, {{"source", "/média/Fotografie/2024 – estate/📷"},
                          {"lang", "it"},
                          {"nested", {{"list", {1, 2.5, "ü", nullptr}}}}});
    const std::string file = format_config(record, "\n");

    // The line feed, 0a, is the lowest byte let through, so a raw tab would fail. The cast matters
    // where char is signed: bytes from 80 hex up would be negative there.
    for (char c : file) {
        ASSERT_GE(static_cast<unsigned char>(c), 0x0a);
        ASSERT_LT(static_cast<unsigned char>(c), 0x7f);
    }
    EXPECT_EQ(Json::parse(file), record);
}

}  // namespace
}  // namespace tessivar

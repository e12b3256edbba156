/*
 * Holds the hand-written JSON text functions to the exact output of the nlohmann library, which
 * serves as the reference for strings, doubles, integers and booleans. Fixed lists cover the known
 * edge cases, and random input with fixed seeds covers the combinations between them, so a failure
 * repeats on the next run. For strings the two must also agree on which input is refused.
 */
#include "JsonText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

namespace Varnix::PF::Serializer {
namespace {

using nlohmann::json;

// The text the JSON library's compact dump gives, or none where it refuses (a string that is not UTF-8).
std::optional<std::string> LibraryText(const json& value) {
    try {
        return value.dump(-1, ' ', false, json::error_handler_t::strict);
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

void ExpectStringAsLibrary(const std::string& text) {
    const std::optional<std::string> expected = LibraryText(json(text));
    // StringLength doubles as the validity check: it gives no length where the library throws, and
    // AppendString is called only once a length was given. The length counts quotes and escapes,
    // so an empty string has length 2.
    const std::optional<std::size_t> length = JsonText::StringLength(text);
    ASSERT_EQ(length.has_value(), expected.has_value()) << testing::PrintToString(text);
    if (expected) {
        std::string out = "kept";
        JsonText::AppendString(out, text);
        EXPECT_EQ(out, "kept" + *expected) << testing::PrintToString(text);
        EXPECT_EQ(*length, expected->size()) << testing::PrintToString(text);
    }
}

TEST(JsonText, StringsAsTheLibraryWritesThemOrRefusesThem) {
    const std::string cases[] = {
        "",
        "plain",
        "a\"b\\c",
        std::string("\0\x01\x1f\x7f", 4),
        "\b\t\n\f\r/",
        "\xC3\xA4",          // two bytes
        "\xE2\x82\xAC",      // three
        "\xF0\x9F\x98\x80",  // four
        "\xF4\x8F\xBF\xBF",  // the last code point
        "\xC3",              // cut short
        "\xC0\xAF",          // overlong
        "\xE0\x9F\xBF",      // overlong
        "\xED\xA0\x80",      // surrogate
        "\xF4\x90\x80\x80",  // past the last code point
        "\xF5\x80\x80\x80",
        "\x80",
        "\xFF",
        "ok\xE2\x82",
    };
    for (const std::string& text : cases) {
        ExpectStringAsLibrary(text);
    }
    // Short strings of bytes drawn mostly from where UTF-8 has its edges.
    std::mt19937 random(7);
    const unsigned char edges[] = {0x00, 0x08, 0x1F, 0x20, 0x22, 0x5C, 0x7F, 0x80, 0x8F, 0x90,
                                   0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC,
                                   0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF, 'a'};
    for (int n = 0; n < 20000; ++n) {
        std::string text(random() % 9, '\0');
        for (char& c : text) {
            // About three bytes in four come from the edges and the rest from the full range;
            // evenly drawn bytes would seldom form a nearly valid sequence.
            c = static_cast<char>(random() % 4 == 0 ? random() % 256 : edges[random() % sizeof(edges)]);
        }
        ExpectStringAsLibrary(text);
    }
}

TEST(JsonText, NumbersAsTheLibraryWritesThem) {
    const double doubles[] = {0.0,
                              -0.0,
                              2.0,
                              1e20,
                              0.00001,
                              0.5,
                              static_cast<double>(0.1f),
                              -123.456,
                              1e300,
                              std::numeric_limits<double>::denorm_min(),
                              std::numeric_limits<double>::max(),
                              std::numeric_limits<double>::lowest(),
                              std::nan(""),
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity()};
    for (double value : doubles) {
        std::string out;
        JsonText::AppendDouble(out, value);
        EXPECT_EQ(out, json(value).dump()) << value;
    }
    std::mt19937_64 random(11);
    for (int n = 0; n < 20000; ++n) {
        const std::uint64_t bits = random();
        double value = 0;
        // Random bit patterns can reach subnormals and NaNs as well as ordinary numbers. The
        // failure message prints the bits because a printed NaN would not identify the input.
        std::memcpy(&value, &bits, sizeof value);
        std::string out;
        JsonText::AppendDouble(out, value);
        ASSERT_EQ(out, json(value).dump()) << bits;
    }
    std::string out;
    JsonText::AppendUnsigned(out, std::numeric_limits<std::uint64_t>::max());
    out += ',';
    JsonText::AppendSigned(out, std::numeric_limits<std::int64_t>::min());
    out += ',';
    JsonText::AppendBool(out, true);
    out += ',';
    JsonText::AppendBool(out, false);
    // Starting at 1 and taking out.size() characters strips the array's brackets: the 54
    // characters of the dump become the 52 of the four joined values.
    EXPECT_EQ(out, json::array({std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::int64_t>::min(),
                                true, false})
                       .dump()
                       .substr(1, out.size()));
}

}  // namespace
}  // namespace Varnix::PF::Serializer

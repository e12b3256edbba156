/*
 * Checks a SHA-256 digest cut to 20 hex digits, and a scan that takes a string value by its key
 * from text that need not be well-formed JSON.
 */
#include "LoginDigest.h"

#include <gtest/gtest.h>

namespace Varnix::PF::External {
namespace {

TEST(LoginDigest, TwentyHexDigitsOfTheSha256) {
    EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afb");
    EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea4141");
}

// The first of two equal keys wins. A missing key, a number or an unclosed string gives the same
// empty result as an empty value.
TEST(LoginDigest, QuotedKeyScan) {
    const struct {
        const char* text;
        const char* value;
    } cases[] = {
        {R"({"projectVersion":"1.2.3"})", "1.2.3"},
        {R"({"a":"x", "projectVersion" : "V 2", "projectVersion":"later"})", "V 2"},
        {R"({"projectVersion":""})", ""},
        {R"({"projectVersion":7})", ""},
        {R"({"projectVersion":"open)", ""},
        {R"({"projectVersion"})", ""},
        {R"({"otherVersion":"1"})", ""},
        {"projectVersion", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FindJsonStringValue(c.text, "projectVersion"), c.value) << c.text;
    }
}

}  // namespace
}  // namespace Varnix::PF::External

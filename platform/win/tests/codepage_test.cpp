#include "zv/win/codepage.h"

#include <gtest/gtest.h>

namespace zv::win {
namespace {

TEST(CodePage, ChineseTextRoundTripsThroughCodePage936) {
    const std::string text = "解压tools-1.2.zip失败";
    std::string coded = Utf8ToCp936(text);
    EXPECT_EQ(coded, "\xBD\xE2\xD1\xB9tools-1.2.zip\xCA\xA7\xB0\xDC");
    EXPECT_EQ(Cp936ToUtf8(coded), text);
}

TEST(CodePage, UnconvertibleInputBecomesQuestionMarks) {
    struct Case {
        std::string in;
        std::string toCp936;
    } cases[] = {
        {"a\xFF"
         "b",
         "a?b"},  // invalid UTF-8 byte
        {"x\xE8\xA7",
         "x?"
         "?"},                        // cut sequence at the end
        {"\xF0\x9F\x98\x80!", "?!"},  // emoji: not in the code page
    };
    for (const auto& c : cases) EXPECT_EQ(Utf8ToCp936(c.in), c.toCp936) << c.in;
    EXPECT_EQ(Cp936ToUtf8("a\xFF"
                          "b"),
              "a?b");
}

}  // namespace
}  // namespace zv::win

#include "BoundedText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Varnix::PF::Utility::BoundedText;

TEST(BoundedText, PiecesThatDoNotFitAreCutAtTheEnd) {
    BoundedText<16> text;
    text.Append("(%d):", 12345);
    text.Append("|%s", "a piece far longer than the room that is left");
    // Without clamping, the position would now lie past the buffer and the next write would land beyond it.
    text.Append("|%s|", "more");
    text.Append("%c", 'x');
    EXPECT_EQ(text.View(), "(12345):|a piec");
}

TEST(BoundedText, FillsExactlyToCapacityLessOne) {
    BoundedText<8> text;
    text.Append("%s", "1234567");
    EXPECT_EQ(text.View(), "1234567");
    text.Append("%s", "8");
    EXPECT_EQ(text.View(), "1234567");

    BoundedText<8> empty;
    empty.Append("%s", "");
    empty.Append("%s", "ab");
    EXPECT_EQ(empty.View(), "ab");
}

}  // namespace

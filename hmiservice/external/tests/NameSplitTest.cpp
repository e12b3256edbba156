/*
 * Checks how variable names are split into an object and an attribute, with "::" turned into '.'
 * in the object. Subscribing and writing follow different rules, so each has its own table, and a
 * last test bounds the time for a very long name.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "NameSplit.h"

namespace Varnix::PF::External {
namespace {

struct SubscribeCase {
    const char* name;
    bool hmiMode;
    const char* object;
    const char* attribute;
};

TEST(NameSplit, SubscriptionNames) {
    const SubscribeCase cases[] = {
        {"Prog::Var", false, "Prog.Var", ""},
        {"Prog::Var", true, "Prog.Var", ""},
        {"Prog::Var.Member", false, "Prog.Var", ".Member"},
        {"Prog::Arr[3]", true, "Prog.Arr", "[3]"},
        {"Prog::S.A[2]", false, "Prog.S", ".A[2]"},
        {"Prog::A[1].B", false, "Prog.A", "[1].B"},
        {"A::B::C.D", true, "A.B.C", ".D"},
        {"Obj.Attr", false, "Obj", "Attr"},
        {"Obj.Attr", true, "Obj.Attr", ""},
        {"a:b.c", false, "a:b", ".c"},
        {"GVar", false, "GVar", ""},
        {"", false, "", ""},
        {"Prog::", false, "Prog.", ""},
        {"x:", true, "x:", ""},
    };
    for (const auto& c : cases) {
        const SplitName split = SplitSubscribeName(c.name, c.hmiMode);
        EXPECT_EQ(split.object, c.object) << c.name << " hmi " << c.hmiMode;
        EXPECT_EQ(split.attribute, c.attribute) << c.name << " hmi " << c.hmiMode;
    }
}

// Here only names with "::" are split; Obj.Attr and a:b.c stay whole. The member or index is
// appended to ValueActual, which stands alone when there is none.
TEST(NameSplit, WriteNames) {
    const struct {
        const char* name;
        const char* object;
        const char* attribute;
    } cases[] = {
        {"Prog::Var", "Prog.Var", "ValueActual"},
        {"Prog::Var.Member", "Prog.Var", "ValueActual.Member"},
        {"Prog::Arr[3]", "Prog.Arr", "ValueActual[3]"},
        {"A::B::C.D", "A.B.C", "ValueActual.D"},
        {"GVar", "GVar", "ValueActual"},
        {"Obj.Attr", "Obj.Attr", "ValueActual"},
        {"a:b.c", "a:b.c", "ValueActual"},
        {"", "", "ValueActual"},
    };
    for (const auto& c : cases) {
        const SplitName split = SplitWriteName(c.name);
        EXPECT_EQ(split.object, c.object) << c.name;
        EXPECT_EQ(split.attribute, c.attribute) << c.name;
    }
}

// Every "::" of a long name becomes '.' in one pass over it.
TEST(NameSplit, LongNamesSplitInTimeLinearInTheirLength) {
    // The name has 200,000 separators in about 600,000 characters. Shifting the tail at each one
    // would move some 60 billion characters, far beyond the two seconds allowed.
    std::string name;
    std::string object;
    for (int i = 0; i < 200000; ++i) {
        name += "A::";
        object += "A.";
    }
    name += "V.M";
    object += "V";
    const auto start = std::chrono::steady_clock::now();
    const SplitName subscribed = SplitSubscribeName(name, true);
    const SplitName written = SplitWriteName(name);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(subscribed.object, object);
    EXPECT_EQ(subscribed.attribute, ".M");
    EXPECT_EQ(written.object, object);
    EXPECT_EQ(written.attribute, "ValueActual.M");
}

}  // namespace
}  // namespace Varnix::PF::External

/*
 * Checks the form and uniqueness of generated callback names, and recomputes a seeded draw to pin
 * the exact algorithm.
 */
#include "CallbackName.h"

#include <gtest/gtest.h>

#include <set>

namespace Varnix::PF::External {
namespace {

TEST(CallbackName, NamesAreTwelveHexDigitsAndNeverRepeatInAProcess) {
    std::set<std::string> names;
    for (int i = 0; i < 1000; ++i) {
        const std::string name = MakeCallbackName();
        // Leading zeros are not printed, so a draw with five or more of its 16 digits zero in
        // front gives a shorter name.
        EXPECT_LE(name.size(), 12u);
        EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), std::string::npos) << name;
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 1000u);
}

TEST(CallbackName, ANameInUseIsDrawnAgain) {
    CallbackNameSource reference(42);
    const std::string first = reference.Next([](const std::string&) { return false; });
    const std::string second = reference.Next([](const std::string&) { return false; });
    EXPECT_NE(first, second);

    // The draws follow the seed: high half first, lower-case hexadecimal, the first 12 characters.
    std::mt19937 engine(42);
    // Drawn in its own statement, because the operands of | have no fixed evaluation order.
    const std::uint64_t high = engine();
    char text[17];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(high << 32 | engine()));
    EXPECT_EQ(first, std::string(text).substr(0, 12));

    CallbackNameSource source(42);
    // Rejecting the first draw must yield the second.
    EXPECT_EQ(source.Next([&](const std::string& name) { return name == first; }), second);
}

}  // namespace
}  // namespace Varnix::PF::External

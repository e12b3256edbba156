/*
 * Checks that password values are replaced by asterisks before they are logged, whether the
 * attribute itself or a member nested in its JSON carries the name, in either letter case, while
 * other values stay readable.
 */
#include "LogMasking.h"

#include <gtest/gtest.h>

namespace Varnix::PF::Service {
namespace {

TEST(LogMasking, PasswordsNeverReachTheLogText) {
    struct Case {
        const char* attribute;
        const char* json;
        const char* logged;
    };
    const Case cases[] = {
        {"Speed", "42", "42"},
        {"UserPassword", R"("secret")", "******"},
        {"Users", R"([{"Name":"a","Password":[1,2],"Role":1}])", R"([{"Name":"a","Password":"******","Role":1}])"},
        {"Config", R"({"inner":{"password":"x","keep":"y"}})", R"({"inner":{"keep":"y","password":"******"}})"},
        {"Text", R"("no secret here")", R"("no secret here")"},
    };
    for (const Case& c : cases) {
        std::string text = c.json;
        MaskValueText(c.attribute, text);
        EXPECT_EQ(text, c.logged) << c.attribute;
    }
    // Here the type name alone decides: the bytes are masked without being a valid user list.
    EXPECT_EQ(MaskedBytesText("vector<UMACUser>", {1, 2, 3}), "******");
    EXPECT_EQ(MaskedBytesText("string", {'a', 'b'}), "ab");
}

}  // namespace
}  // namespace Varnix::PF::Service

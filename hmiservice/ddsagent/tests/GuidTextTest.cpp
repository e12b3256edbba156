/*
 * Checks that a GUID prints as twelve two-digit hex bytes joined by dots, a bar, and four entity
 * bytes without leading zeros. A default GUID prints as unknown, while a default prefix alone
 * prints in full.
 */
#include <gtest/gtest.h>

#include "GuidText.h"

namespace Varnix::PF::DDSAgent {
namespace {

TEST(GuidText, PrintsPrefixAndEntityId) {
    struct Case {
        Varnix::rtps::GUID guid;
        const char* text;
    };
    const Case cases[] = {
        {{}, "|Guid UNKNOWN|"},
        {{{0x01, 0x0f, 0x00, 0x2a, 0, 0, 0, 0x01, 0, 0, 0, 0}, {0x00, 0x00, 0x01, 0xc1}},
         "01.0f.00.2a.00.00.00.01.00.00.00.00|0.0.1.c1"},
        {{{}, {0, 0, 0, 1}}, "00.00.00.00.00.00.00.00.00.00.00.00|0.0.0.1"},
        {{{0xff, 0xfe, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10}, {}}, "ff.fe.00.00.00.00.00.00.00.00.00.10|0.0.0.0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GuidText(c.guid), c.text);
    }
    EXPECT_EQ(GuidPrefixText({}), "00.00.00.00.00.00.00.00.00.00.00.00");
}

}  // namespace
}  // namespace Varnix::PF::DDSAgent

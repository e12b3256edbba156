/*
 * Checks the request id counter at its edges: 0 is never issued, so 65535 and anything above it go
 * back to 1.
 */
#include "ClientSessionUtils.h"

#include <gtest/gtest.h>

namespace Varnix::PF::Service {
namespace {

TEST(ClientSessionUtils, RequestIdsRunFromOneTo65535AndWrapToOne) {
    struct Case {
        std::uint32_t counter;
        std::uint32_t next;
    };
    for (const Case& c : {Case{0, 1}, Case{1, 2}, Case{65534, 65535}, Case{65535, 1}, Case{0xFFFFFFFF, 1}}) {
        // A copy, because NextSequenceId also advances its argument.
        std::uint32_t counter = c.counter;
        EXPECT_EQ(ClientSessionUtils::NextSequenceId(counter), c.next) << c.counter;
        EXPECT_EQ(counter, c.next);
    }
}

}  // namespace
}  // namespace Varnix::PF::Service

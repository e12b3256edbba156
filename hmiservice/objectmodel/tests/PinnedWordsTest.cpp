// The result words of the registry and the class version check that callers and log readers know by
// value: each one, reached through the real call, is that exact word, line field included.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ios>

#include "objectmodel/AttributeContainer.h"
#include "objectmodel/ClassVersion.h"

namespace {

using namespace Varnix::PF;
using namespace Varnix::PF::Serializer;

TEST(PinnedWords, RegistryAndVersionCheck) {
    AttributeContainer registry;
    auto* record = new StructTypeData("Pinned", 7, 0, 1, 0, {});
    ASSERT_GE(registry.Register(record), 0);

    struct Case {
        const char* name;
        std::function<ResultCode()> run;
        std::uint64_t word;
    };
    const Case cases[] = {
        {"the same record registered again", [&] { return registry.Register(record); }, 0x200002F6011F0046},
        {"peer version below the class's", [] { return CheckClassVersionCode(628, 1); }, 0x8080012800420020},
        {"class the schema lacks", [] { return CheckClassVersionCode(4, 1); }, 0x8080001800420024},
        {"class check passed", [] { return CheckClassVersionCode(628, 2); }, 0x0080000800420026},
    };
    for (const Case& c : cases) {
        const auto word = static_cast<std::uint64_t>(c.run());
        EXPECT_EQ(word, c.word) << c.name << ": 0x" << std::hex << std::uppercase << word;
    }
}

}  // namespace

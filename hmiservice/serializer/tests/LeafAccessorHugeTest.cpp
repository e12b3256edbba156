// The writers refuse containers that a reader would refuse: 2 GiB of them, so a program of its own, whose
// sanitizer settings let those gigabytes and their shadow come in huge pages.

#include <string>
#include <vector>

#include <sys/mman.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include "AccessorTestSupport.h"
#include "AccessorLimits.h"

#if defined(__SANITIZE_ADDRESS__)
// Every fresh page of the shadow costs a fault of its own otherwise: half a minute on a machine where faults are dear.
extern "C" const char* __asan_default_options() { return "no_huge_pages_for_shadow=0"; }
#endif

namespace Varnix::PF::Serializer::Testing {
namespace {

// A container of `size` elements of `value` whose storage asks for huge pages before it is filled: where every
// fresh page costs a fault, 2 GiB take a thousand of them instead of half a million.
template <class Container>
Container HugeContainer(std::size_t size, typename Container::value_type value) {
    Container container;
    container.reserve(size);
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<std::uintptr_t>(container.data()) + page - 1) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(container.data()) + container.capacity()) / page * page;
    if (end > begin) {
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
    container.resize(size, value);
    return container;
}

// A container the count field cannot carry back is refused before a byte is written, instead of going
// out with a cut count and desynchronising every later message.
TEST(LeafAccessorFailures, WritersRefuseContainersAReaderWouldRefuse) {
    struct sysinfo memory {};
    if (sysinfo(&memory) != 0 || std::uint64_t{memory.totalram} * memory.mem_unit < (std::uint64_t{8} << 30)) {
        GTEST_SKIP() << "needs 8 GiB of memory for a 2 GiB container";
    }
    {
        auto huge = HugeContainer<std::string>(MaxSingleAttributeSize, 'a');
        MemoryBuffer buffer;
        EXPECT_EQ(ShapeOf(Encode(25, &huge, buffer)), Err(20, 0x8000D));
        EXPECT_TRUE(buffer.WriteLengths().empty());
    }
    {
        auto huge = HugeContainer<std::vector<unsigned char>>(MaxSingleAttributeSize, 0);
        MemoryBuffer buffer;
        EXPECT_EQ(ShapeOf(Encode(10, &huge, buffer)), Err(20, 0x80016));
        EXPECT_TRUE(buffer.WriteLengths().empty());
    }
}

}  // namespace
}  // namespace Varnix::PF::Serializer::Testing

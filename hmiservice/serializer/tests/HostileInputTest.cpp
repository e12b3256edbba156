// Replies and records from a hostile peer: counts and lengths that promise far more than arrives, at
// every field of every reply and value class, at every nesting depth. Each read must fail cleanly while
// memory is capped at 512 MiB: in a child process limited by RLIMIT_AS, or, under AddressSanitizer or
// ThreadSanitizer (which reserve a huge address space), with every allocation above 512 MiB treated as
// fatal.

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include "SchemaFiller.h"
#include "WalkTestSupport.h"

#define ZV_SANITIZER_MEMORY_CAP "max_allocation_size_mb=512:allocator_may_return_null=0"
#if defined(__SANITIZE_ADDRESS__)
#define ZV_UNDER_SANITIZER 1
extern "C" const char* __asan_default_options() { return ZV_SANITIZER_MEMORY_CAP; }
#elif defined(__SANITIZE_THREAD__)
#define ZV_UNDER_SANITIZER 1
extern "C" const char* __tsan_default_options() { return ZV_SANITIZER_MEMORY_CAP; }
#else
#define ZV_UNDER_SANITIZER 0
#endif

namespace Varnix::PF::Serializer::Testing {
namespace {

constexpr rlim_t kMemoryCap = rlim_t{512} << 20;

// Runs `body` with memory capped; the body reports failures by returning false.
template <class Body>
void RunCapped(Body&& body) {
    if constexpr (ZV_UNDER_SANITIZER) {
        EXPECT_TRUE(body());
    } else {
        const auto capped = [&] {
            const rlimit cap{kMemoryCap, kMemoryCap};
            if (setrlimit(RLIMIT_AS, &cap) != 0) std::_Exit(2);
            std::_Exit(body() ? 0 : 1);
        };
        EXPECT_EXIT(capped(), ::testing::ExitedWithCode(0), "");
    }
}

struct Hostile {
    std::vector<std::uint8_t> bytes;
    bool mustFail;  // the image ends before everything it promises; with trailing data it may be read
};

// Every 4-byte field of an image in turn replaced by a huge value, the image cut right behind it, with
// and without a little trailing data.
std::vector<Hostile> HostileVariants(const std::vector<std::uint8_t>& image, const std::vector<std::int32_t>& writes) {
    std::vector<Hostile> variants;
    std::size_t offset = 0;
    for (std::int32_t length : writes) {
        if (length == 4) {
            for (std::uint32_t huge : {0x7FFFFFFEu, 0x40000000u, 0x00100001u}) {
                for (std::size_t tail : {0u, 64u}) {
                    std::vector<std::uint8_t> bytes(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(offset));
                    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(huge >> (8 * i)));
                    bytes.insert(bytes.end(), tail, 0x01);
                    variants.push_back({std::move(bytes), tail == 0 && offset + 4 < image.size()});
                }
            }
        }
        offset += static_cast<std::size_t>(length);
    }
    return variants;
}

template <class Root, class T>
std::vector<Hostile> VariantsOf(T& object) {
    MemoryBuffer image;
    Context context;
    Serialize<Root>(&object, 11, image, context);
    return HostileVariants(image.Bytes(), image.WriteLengths());
}

TEST(HostileInput, HugeCountsAndLengthsInEveryReplyFailCleanly) {
    std::vector<Hostile> inputs;
    ForEachDataClass<PickResponse>([&]<class T>(T*) {
        T reply;
        reply.ResponseType = T::kClassId;
        SchemaFiller filler;
        filler.Fill(reply);
        for (auto& variant : VariantsOf<ServerResponseData>(reply)) inputs.push_back(std::move(variant));
    });
    ASSERT_GT(inputs.size(), 100u);
    RunCapped([&] {
        for (const Hostile& input : inputs) {
            MemoryBuffer in(input.bytes);
            ServerResponseData* response = nullptr;
            Context context;
            const ResultCode status = Deserialize<ServerResponseData>(response, 11, in, context);
            DeleteResponse(response);
            if (input.mustFail && status >= 0) {
                ADD_FAILURE() << "accepted " << ToHex(input.bytes);
                return false;
            }
        }
        return true;
    });
}

TEST(HostileInput, HugeCountsAndLengthsInEveryValueClassFailCleanly) {
    std::vector<std::pair<std::function<ResultCode(IBuffer&)>, Hostile>> inputs;
    ForEachDataClass<PickValueClass>([&]<class T>(T*) {
        T value;
        SchemaFiller filler;
        filler.Fill(value);
        for (auto& variant : VariantsOf<T>(value)) {
            inputs.emplace_back(
                [](IBuffer& buffer) {
                    T read;
                    T* target = &read;
                    Context context;
                    return Deserialize<T>(target, 11, buffer, context);
                },
                std::move(variant));
        }
    });
    RunCapped([&] {
        for (const auto& [read, input] : inputs) {
            MemoryBuffer in(input.bytes);
            if (read(in) >= 0 && input.mustFail) {
                ADD_FAILURE() << "accepted " << ToHex(input.bytes);
                return false;
            }
        }
        return true;
    });
}

// Allocation that the process cannot satisfy becomes a negative result, never an exception: a string
// whose bytes really arrive but do not fit in the capped memory.
TEST(HostileInput, ExhaustedMemoryIsAResultNotAnException) {
    if (ZV_UNDER_SANITIZER) GTEST_SKIP() << "a sanitizer's allocator aborts on exhausted memory instead of throwing";
    RunCapped([] {
        const std::uint32_t length = 300u << 20;
        std::vector<std::uint8_t> image(4 + std::size_t{length}, 0x61);
        std::memcpy(image.data(), &length, 4);
        MemoryBuffer in(std::move(image));
        std::string target;
        Context context;
        return ShapeOf(Decode(25, &target, in, context)) == Err(20, 0x8002B);
    });
}

}  // namespace
}  // namespace Varnix::PF::Serializer::Testing

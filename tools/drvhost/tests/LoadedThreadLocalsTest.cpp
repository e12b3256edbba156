// The leak check at a program's exit with a block of thread-locals of a loaded library 16 bytes past a page boundary,
// where a C library older than 2.19 kept a block's bounds in front of it: the check reads no such bounds.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

constexpr std::uintptr_t kPage = 4096;
constexpr std::uintptr_t kOldHeaderSize = 16;

std::uintptr_t Address(const void* pointer) { return reinterpret_cast<std::uintptr_t>(pointer); }

// The program ends with its thread's block there; the leak check at its exit must pass.
TEST(LoadedThreadLocalsTest, BlockPastAPageBoundaryPassesTheLeakCheck) {
    void* library = ::dlopen(ZV_THREAD_LOCALS_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    using Touch = char* (*)();
    const auto touch = reinterpret_cast<Touch>(::dlsym(library, "TouchThreadLocals"));
    ASSERT_NE(touch, nullptr);

    // Allocations of the block's size (the library's 41 bytes) follow each other at one step: take them until the next
    // one falls there.
    const std::size_t blockSize = 41;
    std::vector<void*> taken;
    taken.reserve(kPage);
    taken.push_back(std::malloc(blockSize));
    taken.push_back(std::malloc(blockSize));
    const std::uintptr_t step = Address(taken[1]) - Address(taken[0]);
    while (taken.size() < kPage && (Address(taken.back()) + step) % kPage != kOldHeaderSize) {
        taken.push_back(std::malloc(blockSize));
    }
    const char* block = touch();
    for (void* allocation : taken) {
        std::free(allocation);
    }
    if (Address(block) % kPage != kOldHeaderSize) {
        GTEST_SKIP() << "this allocator put the block elsewhere";
    }
}

}  // namespace

#pragma once
// What one read may make its reader hold. A reader that is given a budget charges it before it sizes a
// container or creates an object, with what that will hold once everything announced has arrived; a
// charge that does not fit ends the read with the size-limit result. So a peer's counts and lengths
// never make the reader hold more than the budget, however much they promise.

#include <cstdint>

#include "serializer/Context.h"

namespace Varnix::PF::Serializer {

class ReadBudget {
public:
    explicit ReadBudget(std::uint64_t bytes) : mLeft(bytes) {}

    // Takes `count` items of `size` bytes; false, taking nothing, when they do not fit.
    bool Take(std::uint64_t count, std::uint64_t size) {
        std::uint64_t bytes = 0;
        if (__builtin_mul_overflow(count, size, &bytes) || bytes > mLeft) return false;
        mLeft -= bytes;
        return true;
    }
    std::uint64_t Left() const { return mLeft; }

private:
    std::uint64_t mLeft;
};

// What a map holds per pair beyond the pair itself: the links and colour of its tree node.
inline constexpr std::uint64_t kMapNodeOverhead = 32;

// Charges the context's budget; true when the read has none.
inline bool Charge(const Context& context, std::uint64_t count, std::uint64_t size) {
    return context.budget == nullptr || context.budget->Take(count, size);
}

}  // namespace Varnix::PF::Serializer

// A read with a budget: each container and object is charged with what it will hold before anything of it
// is read, so a count or length beyond what is left ends the read right after the count, with the
// size-limit result; what fits is read as usual and is taken from the budget.

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AccessorTestSupport.h"
#include "objectmodel/ObjectFactories.h"
#include "serializer/ReadBudget.h"
#include "serializer/Serialize.h"

namespace Varnix::PF::Serializer::Testing {
namespace {

constexpr std::uint32_t kSizeLimit = 20;

std::vector<std::uint8_t> Le32(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// A count or length, then `tail` bytes.
std::vector<std::uint8_t> Image(std::uint32_t count, std::size_t tail, std::uint8_t fill = 0) {
    std::vector<std::uint8_t> bytes = Le32(count);
    bytes.insert(bytes.end(), tail, fill);
    return bytes;
}

// Where one member type is read to.
struct Targets {
    std::string text;
    std::vector<std::uint8_t> bytes;
    std::vector<std::string> texts;
    std::map<std::string, std::string> pairs;
    std::vector<RTObjectData*> objects;

    ~Targets() {
        for (RTObjectData* object : objects) delete object;
    }
    void* For(std::uint32_t memberTypeId) {
        switch (memberTypeId) {
            case 25:
                return &text;
            case 10:
                return &bytes;
            case 48:
                return &texts;
            case 29:
                return &pairs;
            default:
                return &objects;
        }
    }
};

struct BudgetCase {
    const char* name;
    std::uint32_t memberTypeId;
    std::vector<std::uint8_t> image;
    std::uint64_t budget;
    std::uint64_t charged;  // what a read that fits takes; a budget below it refuses the read
    bool complete;          // the image holds everything it announces
};

constexpr std::uint64_t kPairCharge = sizeof(std::pair<const std::string, std::string>) + kMapNodeOverhead;

// A charge takes count times size when that fits what is left, and nothing otherwise: also when the product
// of the count and the size is beyond any budget.
TEST(ReadBudget, TakesWhatFitsAndNothingElse) {
    struct Case {
        std::uint64_t left, count, size;
        bool fits;
    };
    constexpr std::uint64_t kHalf = std::uint64_t{1} << 63;
    const Case cases[] = {
        {100, 25, 4, true}, {100, 26, 4, false},      {100, 0, 1000, true},    {100, 1000, 0, true},
        {0, 1, 1, false},   {~0ull, kHalf, 2, false}, {~0ull, kHalf, 1, true}, {100, kHalf + 1, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " x " + std::to_string(c.size) + " of " + std::to_string(c.left));
        ReadBudget budget(c.left);
        EXPECT_EQ(budget.Take(c.count, c.size), c.fits);
        EXPECT_EQ(budget.Left(), c.fits ? c.left - c.count * c.size : c.left);
    }
}

TEST(ReadBudget, ContainersAreChargedBeforeTheirContentIsRead) {
    const std::vector<std::uint8_t> emptyTexts = [] {
        std::vector<std::uint8_t> bytes = Le32(3);
        for (int i = 0; i < 3; ++i) bytes.insert(bytes.end(), 4, 0);
        return bytes;
    }();
    const std::vector<std::uint8_t> onePair = [] {
        std::vector<std::uint8_t> bytes = Le32(1);
        bytes.insert(bytes.end(), 8, 0);
        return bytes;
    }();
    const BudgetCase cases[] = {
        {"text", 25, Image(100, 100, 'a'), 1000, 100, true},
        {"byte vector", 10, Image(50, 50), 1000, 50, true},
        {"texts", 48, emptyTexts, 1000, 3 * sizeof(std::string), true},
        {"map", 29, onePair, 1000, kPairCharge, true},
        {"objects", 54, Image(0x10000000, 16), 1u << 20, std::uint64_t{0x10000000} * sizeof(void*), false},
    };
    for (const BudgetCase& c : cases) {
        for (const bool fits : {true, false}) {
            if (fits && !c.complete) continue;
            SCOPED_TRACE(std::string(c.name) + (fits ? " within the budget" : " beyond it"));
            const std::uint64_t budgetBytes = fits ? std::max(c.budget, c.charged) : c.charged - 1;
            ReadBudget budget(budgetBytes);
            Context context;
            context.budget = &budget;
            MemoryBuffer in(c.image);
            Targets targets;
            const ResultCode status = Decode(c.memberTypeId, targets.For(c.memberTypeId), in, context);
            if (fits) {
                EXPECT_GE(status, 0);
                EXPECT_EQ(budget.Left(), budgetBytes - c.charged);
            } else {
                EXPECT_EQ(ShapeOf(status).error, kSizeLimit);
                EXPECT_EQ(in.Consumed(), 4u);
            }
        }
    }
}

// Every created object is charged, so many small object images cannot add up to more than the budget.
TEST(ReadBudget, CreatedObjectsAreCharged) {
    SessionData session;
    session.Type = static_cast<eObjectType>(SessionData::kClassId);
    MemoryBuffer one;
    Context plain;
    ASSERT_GE(Serialize<RTObjectData>(&session, 11, one, plain), 0);
    std::vector<std::uint8_t> image = Le32(1000);
    for (int i = 0; i < 1000; ++i) image.insert(image.end(), one.Bytes().begin(), one.Bytes().end());
    ReadBudget budget(64 * 1024);
    Context context;
    context.budget = &budget;
    MemoryBuffer in(image);
    Targets targets;
    const ResultCode status = Decode(54, targets.For(54), in, context);
    EXPECT_EQ(ShapeOf(status).error, kSizeLimit);
    const auto created = std::count_if(targets.objects.begin(), targets.objects.end(),
                                       [](const RTObjectData* object) { return object != nullptr; });
    EXPECT_GT(created, 0);
    EXPECT_LT(created, 100);
    EXPECT_LT(in.Consumed(), image.size() / 2);
}

}  // namespace
}  // namespace Varnix::PF::Serializer::Testing

#include "FixedRuns.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace Varnix::PF::Serializer {
namespace {

constexpr auto kRecordRoot = static_cast<std::size_t>(WalkRoot::kRecord);

// What one member adds to a run: its blocks, measured from the member's own address, the newest
// since-version it needs, and the words that its writer and reader return.
struct MemberBlocks {
    std::vector<std::pair<std::int32_t, std::uint32_t>> blocks;  // offset, bytes
    std::uint32_t since = 0;
    ResultCode written = 0;
    ResultCode read = 0;
};

class RunFinder {
public:
    explicit RunFinder(const PlanLookup& planOf) : mPlanOf(planOf) {}

    // None for a member of varying size, or a class-id member.
    std::optional<MemberBlocks> OfMember(const PlannedMember& step) const {
        if (step.family == nullptr || IsClassIdMember(step.nameId)) return std::nullopt;
        if (step.family->fixedBytes > 0) {
            return MemberBlocks{
                {{0, step.family->fixedBytes}}, step.sinceVersion, step.family->fixedWritten, step.family->fixedRead};
        }
        if (step.family->recordClassId == 0) return std::nullopt;
        std::optional<MemberBlocks> record = OfRecord(step.family->recordClassId);
        if (record) record->since = std::max(record->since, step.sinceVersion);
        return record;
    }

private:
    // A value record all of whose members have fixed sizes, taken whole from a peer of its class's version on;
    // its words are those of its last member, as its walk returns them.
    std::optional<MemberBlocks> OfRecord(std::uint32_t classId) const {
        const WalkPlan* plan = mPlanOf(classId);
        if (plan == nullptr || !plan->placed[kRecordRoot]) return std::nullopt;
        MemberBlocks record;
        record.since = plan->classSince;
        for (const PlannedMember& step : plan->members) {
            const std::optional<MemberBlocks> member = OfMember(step);
            const std::int32_t place = step.place[kRecordRoot];
            if (!member || place == kNoPlace) return std::nullopt;
            for (const auto& [offset, bytes] : member->blocks) record.blocks.emplace_back(place + offset, bytes);
            record.since = std::max(record.since, member->since);
            record.written = member->written;
            record.read = member->read;
        }
        return record;
    }

    const PlanLookup& mPlanOf;
};

void MakeRun(WalkPlan& plan, std::size_t first, const std::vector<MemberBlocks>& members) {
    FixedRun& run = plan.members[first].run;
    run.length = static_cast<std::uint32_t>(members.size());
    run.firstPiece = static_cast<std::uint32_t>(plan.pieces.size());
    for (std::size_t root = 0; root < kWalkRoots; ++root) {
        if (plan.placed[root]) run.roots |= static_cast<std::uint8_t>(1u << root);
    }
    for (std::size_t k = 0; k < members.size(); ++k) {
        const PlannedMember& step = plan.members[first + k];
        for (std::size_t root = 0; root < kWalkRoots; ++root) {
            if (step.place[root] == kNoPlace) run.roots &= static_cast<std::uint8_t>(~(1u << root));
        }
        for (const auto& [offset, bytes] : members[k].blocks) {
            FixedPiece piece{{}, bytes};
            for (std::size_t root = 0; root < kWalkRoots; ++root) {
                piece.place[root] = step.place[root] == kNoPlace ? kNoPlace : step.place[root] + offset;
            }
            plan.pieces.push_back(piece);
            run.bytes += bytes;
        }
        run.since = std::max(run.since, members[k].since);
    }
    run.pieces = static_cast<std::uint32_t>(plan.pieces.size()) - run.firstPiece;
    run.written = members.back().written;
    run.read = members.back().read;
}

}  // namespace

void FindFixedRuns(WalkPlan& plan, const PlanLookup& planOf) {
    const RunFinder finder(planOf);
    std::vector<MemberBlocks> run;
    for (std::size_t i = 0; i <= plan.members.size(); ++i) {
        std::optional<MemberBlocks> member = i < plan.members.size() ? finder.OfMember(plan.members[i]) : std::nullopt;
        if (member) {
            run.push_back(std::move(*member));
        } else if (!run.empty()) {
            MakeRun(plan, i - run.size(), run);
            run.clear();
        }
    }
}

}  // namespace Varnix::PF::Serializer

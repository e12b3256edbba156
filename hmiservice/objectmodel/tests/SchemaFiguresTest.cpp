// The schema checked against the figures that describe it: counts, id bands, since-versions and flags.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>

#include "SchemaWalk.h"
#include "objectmodel/ClassVersion.h"
#include "objectmodel/MemberTypeTable.h"
#include "SchemaBuilder.h"

namespace {

using namespace Varnix::PF::Serializer;
using objectmodel_test::Walk;

// The figures below are read from the process-wide registry that Instance() hands out, so a test
// that uses it must neither change nor delete its records.
const StructTypeMap& Types() { return AttributeContainer::Instance()->Types(); }

// at() throws for an id without a record, so a base id that leads nowhere fails the test instead
// of yielding a null record.
const StructTypeData& Record(std::uint32_t classId) { return *Types().at(classId); }

// Climbs the base ids until one is 0 and returns the last class reached; for the motion axis,
// 1201, that is RTObject, class 1. Each base id on the way must be registered, and the chain must
// not form a cycle, or the loop would not end.
std::uint32_t RootOf(std::uint32_t classId) {
    while (Record(classId).m_baseClassId != 0) {
        classId = Record(classId).m_baseClassId;
    }
    return classId;
}

TEST(SchemaList, BuilderMakesEveryRecordAndRegistryTakesThemOver) {
    // This call builds a set of records apart from the registry's, and the test owns them: it
    // counts them here and deletes them itself further down.
    std::vector<StructTypeData*> built = InitStructTypeDataList();
    std::size_t members = 0;
    for (const StructTypeData* record : built) {
        members += record->m_members.size();
    }
    EXPECT_EQ(built.size(), 190u);
    EXPECT_EQ(members, 679u);
    // Construction order: the common records first, the motion axis last.
    EXPECT_EQ(built.front()->m_name, "ReturnInfo");
    EXPECT_EQ(built.back()->m_name, "TCAxisObject");
    for (StructTypeData* record : built) {
        delete record;
    }

    // Instance() has to come before the two checks: the global list is empty because the registry
    // has taken its records over, and they are then found in Types().
    AttributeContainer* registry = AttributeContainer::Instance();
    EXPECT_TRUE(StructTypeDataList().empty());
    EXPECT_EQ(registry->Types().size(), 190u);
}

TEST(SchemaFigures, ClassIdsNamesFamiliesAndTrees) {
    std::set<std::string> names;
    std::map<std::uint32_t, int> sinceCount;
    std::map<std::uint32_t, int> flagCount;
    std::map<std::uint32_t, int> treeSize;
    int roots = 0;
    int memberless = 0;
    for (const auto& [id, record] : Types()) {
        EXPECT_EQ(id, record->m_classId);
        EXPECT_NE(id, 0u);
        // insert() reports false for a name already in the set, so two classes that share a name
        // fail here, and the message shows which name it was.
        EXPECT_TRUE(names.insert(record->m_name).second) << record->m_name;
        ++sinceCount[record->m_sinceVersion];
        ++flagCount[record->m_typeFlags];
        // Each class counts towards the root its chain ends at, so a root's figure includes the
        // root itself and its descendants at any depth.
        ++treeSize[RootOf(id)];
        roots += record->m_baseClassId == 0;
        memberless += record->m_members.empty();
        if (record->m_baseClassId != 0) {
            // A class cannot be older than its base: one that starts at version 11 may extend one
            // from version 1, but not the reverse, since a version 1 peer would then get a class
            // whose base it does not know.
            EXPECT_GE(record->m_sinceVersion, Record(record->m_baseClassId).m_sinceVersion) << record->m_name;
        } else {
            EXPECT_FALSE(record->m_members.empty()) << "root without members: " << record->m_name;
        }
    }
    // Both maps are compared whole, so a version or flag value that is not listed fails as surely
    // as a wrong count. Each adds up to the 190 classes, as in 128 + 4 + 58.
    EXPECT_EQ(sinceCount, (std::map<std::uint32_t, int>{{1, 128}, {2, 4}, {11, 58}}));
    EXPECT_EQ(flagCount, (std::map<std::uint32_t, int>{{0x0, 92},
                                                       {0x2, 4},
                                                       {0x6, 1},
                                                       {0x7, 1},
                                                       {0x8, 2},
                                                       {0x9, 1},
                                                       {0xc, 2},
                                                       {0xd, 66},
                                                       {0xe, 1},
                                                       {0xf, 15},
                                                       {0x16, 1},
                                                       {0x1d, 1},
                                                       {0x48, 1},
                                                       {0x88, 1},
                                                       {0x188, 1}}));
    // Three of the 60 roots are the polymorphic ones checked next. The other 57 roots share the 58
    // classes outside those three trees, so exactly one of these has a base. A new class shifts
    // several of these figures at once.
    EXPECT_EQ(roots, 60);
    EXPECT_EQ(memberless, 44);
    EXPECT_EQ(treeSize[1], 107);
    EXPECT_EQ(treeSize[909], 13);
    EXPECT_EQ(treeSize[100000], 12);
    EXPECT_EQ(190 - 107 - 13 - 12, 58);  // value records, ESReturnInfo among them

    // Class id families: first id, last id, number of classes.
    struct Family {
        std::uint32_t first, last;
        int classes;
    };
    // The ranges do not overlap and their counts add up to 190, so no class id can lie outside
    // them. Gaps inside a range are allowed: 2 to 25 spans 24 ids but holds 22 classes.
    for (const Family& family :
         {Family{1, 1, 1}, Family{2, 25, 22}, Family{301, 350, 47}, Family{601, 631, 28}, Family{901, 908, 7},
          Family{929, 929, 1}, Family{909, 909, 1}, Family{912, 928, 12}, Family{1201, 1201, 1}, Family{2000, 2006, 6},
          Family{3000, 3006, 6}, Family{4000, 4031, 30}, Family{5000, 5015, 14}, Family{6000, 6001, 2},
          Family{100000, 100000, 1}, Family{100001, 100014, 11}}) {
        // The two bounds enclose the ids from first to last inclusive, whether or not the end ids
        // exist themselves. This relies on the map being ordered by class id.
        const auto from = Types().lower_bound(family.first);
        const auto to = Types().upper_bound(family.last);
        EXPECT_EQ(std::distance(from, to), family.classes) << family.first << "-" << family.last;
    }
    // The polymorphic roots begin with their class-id member.
    for (const auto& [classId, memberId] : {std::pair{1u, 6u}, std::pair{909u, 238u}, std::pair{100000u, 223u}}) {
        // A walk lists the root's members before those of derived classes, so this member also
        // comes first in the walk of each class below the root.
        EXPECT_EQ(Record(classId).m_members.front()->m_nameId, memberId);
    }
}

TEST(SchemaFigures, MemberIdsBandsVersionsAndFlags) {
    // One set serves all classes, because a member id must be unique across the whole schema and
    // not just within its class. The address lookups depend on it: an id from outside a class's
    // chain has to resolve to nothing there.
    std::set<std::uint32_t> ids;
    std::map<std::uint32_t, int> sinceCount;
    std::map<std::uint64_t, int> flagCount;
    int newerThanClass = 0;
    for (const auto& [classId, record] : Types()) {
        for (const StructMemberData* member : record->m_members) {
            EXPECT_TRUE(ids.insert(member->m_nameId).second) << member->m_nameId;
            EXPECT_GE(member->m_sinceVersion, record->m_sinceVersion) << record->m_name << "." << member->m_name;
            EXPECT_EQ(member->m_reserved1, 0u);
            EXPECT_EQ(member->m_reserved2, 0u);
            ++sinceCount[member->m_sinceVersion];
            ++flagCount[member->m_flags];
            // Adds 1 for a member that joined its class in a later version than the class itself;
            // such members are the ones a walk for an older peer leaves out while the class is
            // still accepted.
            newerThanClass += member->m_sinceVersion > record->m_sinceVersion;
        }
    }
    EXPECT_EQ(ids.size(), 679u);
    // Member id 0 is a real id, so it cannot serve as a mark for "no member".
    EXPECT_EQ(*ids.begin(), 0u);
    EXPECT_EQ(*ids.rbegin(), 3240u);
    EXPECT_EQ(sinceCount, (std::map<std::uint32_t, int>{{1, 448}, {2, 27}, {11, 204}}));
    EXPECT_EQ(flagCount, (std::map<std::uint64_t, int>{{0x0, 252},
                                                       {0x1, 25},
                                                       {0x4, 220},
                                                       {0x5, 107},
                                                       {0x7, 5},
                                                       {0x8, 13},
                                                       {0xc, 16},
                                                       {0x14, 1},
                                                       {0x1c, 3},
                                                       {0x88, 2},
                                                       {0x188, 2},
                                                       {0x200, 8},
                                                       {0x204, 17},
                                                       {0x604, 6},
                                                       {0x70c, 2}}));
    EXPECT_EQ(newerThanClass, 61);

    // Bands: first id, last id, members, members per since-version.
    struct Band {
        std::uint32_t first, last;
        std::map<std::uint32_t, int> since;
    };
    const Band bands[] = {
        {0, 494, {{1, 436}}}, {1001, 1018, {{1, 12}, {11, 2}}}, {2000, 2030, {{2, 27}}}, {3000, 3240, {{11, 202}}}};
    // Indexes the members of all classes by id, which loses none because the ids are unique, and
    // keeps them sorted so that a band can be cut out as a range.
    std::map<std::uint32_t, const StructMemberData*> byId;
    for (const auto& [classId, record] : Types()) {
        for (const StructMemberData* member : record->m_members) {
            byId[member->m_nameId] = member;
        }
    }
    int inBands = 0;
    for (const Band& band : bands) {
        std::map<std::uint32_t, int> since;
        // upper_bound makes the band's last id inclusive.
        for (auto it = byId.lower_bound(band.first); it != byId.upper_bound(band.last); ++it) {
            ++since[it->second->m_sinceVersion];
            ++inBands;
        }
        EXPECT_EQ(since, band.since) << band.first << "-" << band.last;
    }
    // The bands are disjoint, so reaching the full 679 proves that no member id lies between or
    // beyond them.
    EXPECT_EQ(inBands, 679);
    EXPECT_EQ(byId.at(1018)->m_name, "Interval");
    EXPECT_EQ(byId.at(1017)->m_name, "ChangedContinuousPoints");
}

TEST(SchemaFigures, MemberNamesRepeatAlongAChainOnlyForWebServer) {
    int repeats = 0;
    for (const auto& [classId, record] : Types()) {
        // The multiset keeps a name once per member that bears it, inherited members included, so
        // a count above 1 means a repeat along the chain.
        std::multiset<std::string> names;
        for (const StructMemberData* member : Walk(classId)) {
            names.insert(member->m_name);
        }
        // Goes over the distinct names: iterating the multiset itself would meet a pair of equal
        // names twice and count 2 repeats for one class.
        for (const std::string& name : std::set<std::string>(names.begin(), names.end())) {
            if (names.count(name) > 1) {
                EXPECT_EQ(name, "Deactivated");
                ++repeats;
            }
        }
    }
    EXPECT_EQ(repeats, 1);  // WebServer only
}

TEST(SchemaFigures, TypeNamesAndTypeIdsCorrespondOneToOne) {
    std::map<std::string, std::set<std::uint32_t>> idsOfName;
    std::map<std::uint32_t, std::set<std::string>> namesOfId;
    for (const auto& [classId, record] : Types()) {
        for (const StructMemberData* member : record->m_members) {
            idsOfName[member->m_typeName].insert(member->m_typeId);
            namesOfId[member->m_typeId].insert(member->m_typeName);
        }
    }
    // Equal sizes matter here: with 124 names, 124 ids and a single name per id, checked below, no
    // name can have two ids, so the other direction needs no loop of its own.
    EXPECT_EQ(idsOfName.size(), 124u);
    EXPECT_EQ(namesOfId.size(), 124u);
    for (const auto& [id, names] : namesOfId) {
        ASSERT_EQ(names.size(), 1u) << id;
        const std::string& rowName = *names.begin();
        // For ids 53 and 54 the rows are held to the spelling written here; the other ids must be
        // in the member type table, as at() throws otherwise.
        const std::string tableName = id == 53   ? "RTObjectData*"
                                      : id == 54 ? "vector<RTObjectData*>"
                                                 : MemberTypeNameMap().at(id);
        EXPECT_EQ(rowName, tableName) << id;
    }
    // The member type table also names ids that no row carries.
    for (std::uint32_t unused : {52u, 63u, 64u, 2018u}) {
        EXPECT_EQ(namesOfId.count(unused), 0u);
        EXPECT_EQ(MemberTypeNameMap().count(unused), 1u);
    }
    // Type id ranges.
    for (const auto& [id, names] : namesOfId) {
        EXPECT_TRUE(id <= 80 || (id >= 1000 && id <= 1006) || (id >= 2000 && id <= 2050)) << id;
    }
}

TEST(SchemaFigures, ClassVersionMapHoldsEachClassSinceVersion) {
    // Equal sizes plus a successful at() for each registered class mean that both maps hold the
    // same class ids, with none left over in the version map.
    EXPECT_EQ(ClassVersionMap().size(), 190u);
    for (const auto& [id, record] : Types()) {
        EXPECT_EQ(ClassVersionMap().at(id), record->m_sinceVersion) << record->m_name;
    }
    // These lists are written out by hand so that the versions are also checked against something
    // other than the schema; a class in neither list must date from version 1. They hold 4 and 58
    // ids, matching the counts per version above.
    const std::set<std::uint32_t> since2 = {330, 628, 3005, 3006};
    const std::set<std::uint32_t> since11 = {14,   15,   16,   17,   19,   20,   21,   22,   23,   24,   25,   331,
                                             332,  333,  334,  335,  336,  337,  338,  339,  340,  341,  342,  343,
                                             344,  345,  346,  347,  348,  349,  350,  629,  630,  631,  929,  2003,
                                             2005, 2006, 4018, 4019, 4020, 4021, 4022, 4023, 4024, 4025, 4026, 4027,
                                             4028, 4029, 4030, 4031, 5010, 5011, 5012, 5013, 5014, 5015};
    for (const auto& [id, since] : ClassVersionMap()) {
        const std::uint32_t expected = since2.count(id) ? 2 : since11.count(id) ? 11 : 1;
        EXPECT_EQ(since, expected) << id;
    }
}

// Members one hardware object carries on the wire by peer version; 0 marks an object the class check refuses.
TEST(SchemaFigures, HardwareMembersPerPeerVersion) {
    struct Row {
        // The classes in a row share the same three figures; v2 stands for each peer version from
        // 2 to 10.
        std::vector<std::uint32_t> classes;
        int v1, v2, v11;
    };
    const Row rows[] = {
        {{601, 602, 626, 627, 609}, 17, 17, 27},
        {{629}, 0, 0, 47},
        {{603}, 23, 24, 39},
        {{630}, 0, 0, 11},
        {{604}, 24, 25, 40},
        {{605}, 23, 24, 40},
        {{606, 607, 608}, 22, 22, 33},
        {{610, 612, 616}, 24, 24, 34},
        {{611, 614}, 28, 28, 38},
        {{613}, 25, 25, 35},
        {{619}, 30, 30, 41},
        {{615}, 51, 52, 63},
        {{617}, 34, 34, 45},
        {{631}, 0, 0, 36},
        {{621}, 31, 31, 41},
        {{620}, 31, 31, 45},
        {{628}, 0, 35, 48},
        {{22}, 0, 0, 7},
        {{623, 622}, 7, 7, 7},
    };
    // The class check comes first because a refused class may still inherit members old enough for
    // the peer, and these must not be counted. Class 628 starts at version 2, so it gives 0 at
    // version 1, then 35 and finally 48 at version 11.
    auto carried = [](std::uint32_t classId, std::uint32_t version) {
        return CheckClassVersion(classId, version) < 0 ? 0 : static_cast<int>(Walk(classId, version).size());
    };
    for (const Row& row : rows) {
        for (std::uint32_t classId : row.classes) {
            EXPECT_EQ(carried(classId, 1), row.v1) << classId;
            // Trying each version in between shows that nothing joins before 11: class 603 goes
            // from 23 to 24 members at version 2, stays there up to 10 and reaches 39 at 11.
            for (std::uint32_t version = 2; version <= 10; ++version) {
                EXPECT_EQ(carried(classId, version), row.v2) << classId << " at " << version;
            }
            EXPECT_EQ(carried(classId, 11), row.v11) << classId;
        }
    }
}

}  // namespace

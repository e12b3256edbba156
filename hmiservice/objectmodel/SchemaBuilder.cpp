/*
 * Turns the constant schema rows into heap records, one per class with its members, and holds them
 * in one list until the registry takes them. Each class record owns its members, and the list owns
 * the records still in it.
 */
#include "SchemaBuilder.h"

#include "SchemaRows.h"

namespace Varnix::PF::Serializer {

namespace {

// Owns the records that are still in the list when it is destroyed.
struct RecordList {
    std::vector<StructTypeData*> records = InitStructTypeDataList();

    ~RecordList() {
        for (StructTypeData* record : records) {
            delete record;
        }
    }
};

// Builds the list while the library loads.
[[maybe_unused]] const bool kBuiltAtLoad = (StructTypeDataList(), true);

}  // namespace

std::vector<StructTypeData*> InitStructTypeDataList() {
    const auto classes = SchemaRows::Classes();
    const auto members = SchemaRows::Members();
    std::vector<StructTypeData*> list;
    list.reserve(classes.size());
    for (const SchemaRows::ClassRow& row : classes) {
        std::vector<StructMemberData*> own;
        own.reserve(row.memberCount);
        // A class's members are a slice of the shared rows: first member 10 and count 3 give rows
        // 10 to 12. The slice must lie inside Members(), as subspan() requires.
        for (const SchemaRows::MemberRow& member : members.subspan(row.firstMember, row.memberCount)) {
            own.push_back(new StructMemberData(member.name, member.typeName, member.flags, member.memberId,
                                               member.typeId, 0, member.since, 0));
        }
        list.push_back(
            new StructTypeData(row.name, row.classId, row.baseClassId, row.since, row.typeFlags, std::move(own)));
    }
    return list;
}

std::vector<StructTypeData*>& StructTypeDataList() {
    static RecordList list;
    return list.records;
}

}  // namespace Varnix::PF::Serializer

#pragma once
// Fills every member of an object-model object with distinct values, walking the schema: the tests'
// source of objects that exercise every member kind at every depth.

#include <cstdint>
#include <memory>
#include <vector>

#include "objectmodel/DataClasses.h"
#include "serializer/Serialize.h"

namespace Varnix::PF::Serializer::Testing {

class SchemaFiller {
public:
    explicit SchemaFiller(std::uint64_t seed = 1) : mNext(seed) {}
    SchemaFiller(const SchemaFiller&) = delete;
    SchemaFiller& operator=(const SchemaFiller&) = delete;
    ~SchemaFiller();  // deletes the runtime objects it created for pointer members

    // Fills the members of `object` that its class (as the object names it) has, apart from the member
    // that holds the class id.
    template <class T>
    void Fill(T& object) {
        FillMembers(WalkTraits<T>::ClassId(&object), [&](const std::uint32_t& id, void*& address) {
            WalkTraits<T>::MemberAddress(&object, id, address);
        });
    }

    void FillMember(std::uint32_t memberTypeId, void* address);
    std::uint64_t Next() { return mNext++; }
    RTObjectData* MakeObject(std::uint32_t classId);

private:
    template <class Lookup>
    void FillMembers(std::uint32_t classId, Lookup&& lookup) {
        AttributeContainer* registry = AttributeContainer::Instance();
        const AttributeIterator end = registry->End();
        for (AttributeIterator member = registry->Find(classId); !(member == end); member.Next()) {
            if (member->m_nameId == 6 || member->m_nameId == 238 || member->m_nameId == 223) continue;
            void* address = nullptr;
            lookup(member->m_nameId, address);
            if (address != nullptr) FillMember(member->m_typeId, address);
        }
    }

    std::uint64_t mNext;
    std::vector<RTObjectData*> mObjects;
};

}  // namespace Varnix::PF::Serializer::Testing

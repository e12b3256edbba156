/*
 * Keeps the schema records by class id and hands out iterators that walk a class's members. The
 * first Instance() call moves every record from StructTypeDataList() into the map, which owns them
 * from then on, and publishes the registry last. Iterators point into that same map, so they must
 * not be used once it is cleared or destroyed.
 */
#include "objectmodel/AttributeContainer.h"

#include <atomic>
#include <mutex>

#include "SchemaBuilder.h"
#include "common/ProcessObject.h"

namespace Varnix::PF::Serializer {

namespace {

std::atomic<AttributeContainer*> AttributeContainerInstance{nullptr};
Utility::ProcessObject<AttributeContainer> AttributeContainerHolder;

// Has no destructor to run: it serves as long as the registry.
std::mutex AttributeContainerMutex;

}  // namespace

AttributeContainer* AttributeContainer::Instance() {
    if (AttributeContainer* ready = AttributeContainerInstance.load(std::memory_order_acquire)) {
        return ready;
    }
    std::lock_guard<std::mutex> lock(AttributeContainerMutex);
    // Another thread may have built the registry while this one waited; the mutex already orders
    // the two, so a relaxed load is enough.
    if (AttributeContainer* ready = AttributeContainerInstance.load(std::memory_order_relaxed)) {
        return ready;
    }
    auto* registry = AttributeContainerHolder.Keep(new AttributeContainer);
    std::vector<StructTypeData*>& list = StructTypeDataList();
    for (StructTypeData* record : list) {
        registry->Register(record);
    }
    // The map owns the records now; left in the list they would be deleted a second time with it.
    list.clear();
    // Pairs with the acquire load above: a thread that sees the pointer also sees the filled map.
    AttributeContainerInstance.store(registry, std::memory_order_release);
    return registry;
}

AttributeContainer::AttributeContainer() : m_lastCode(ZV_RESULT_CODE(SUCCESS, OMG, OK, OMG_AttributeContainer_cpp)) {}

AttributeContainer::~AttributeContainer() {
    for (auto& entry : m_types) {
        delete entry.second;
    }
}

ResultCode AttributeContainer::Register(StructTypeData* record) {
    m_lastCode = ZV_RESULT_CODE(SUCCESS, OMG, OK, OMG_AttributeContainer_cpp);
    if (record == nullptr || record->m_classId == 0) {
        m_lastCode = ZV_RESULT_CODE(ERR, OMG, PointerNull, OMG_AttributeContainer_cpp);
        return m_lastCode;
    }
    auto [entry, inserted] = m_types.try_emplace(record->m_classId, record);
    if (inserted) {
        return m_lastCode;
    }
    // Must come before the replacement below, which would delete the record and then keep a
    // pointer to it.
    if (entry->second == record) {
        m_lastCode = ZV_RESULT_CODE_AT(INFO, OMG, AlreadyInContainer, OMG_AttributeContainer_cpp, 70);
        return m_lastCode;
    }
    m_lastCode = ZV_RESULT_CODE(INFO, OMG, MapValuePointerChg, OMG_AttributeContainer_cpp);
    delete entry->second;
    entry->second = record;
    return m_lastCode;
}

ResultCode AttributeContainer::Clear() {
    for (auto& entry : m_types) {
        delete entry.second;
    }
    m_types.clear();
    return m_lastCode;
}

AttributeIterator AttributeContainer::GetIterator(std::uint32_t classId) {
    AttributeIterator iterator;
    iterator.Begin(classId, &m_types);
    return iterator;
}

AttributeIterator AttributeContainer::Find(std::uint32_t classId) { return GetIterator(classId); }

// Begin() refuses class id 0, which leaves the new iterator without a current type: the end state.
AttributeIterator AttributeContainer::End() { return GetIterator(0); }

}  // namespace Varnix::PF::Serializer

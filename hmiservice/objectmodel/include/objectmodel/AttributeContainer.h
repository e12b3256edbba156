#pragma once

#include <cstdint>

#include "common/ResultCode.h"
#include "objectmodel/AttributeIterator.h"
#include "objectmodel/StructTypeData.h"

namespace Varnix::PF::Serializer {

// The schema registry: every class record of the object model by class id. One per process, created and filled
// from StructTypeDataList() on the first Instance() call; read-only afterwards, by any thread, without locks.
class AttributeContainer {
public:
    // The registry of the process; never null. It is never destroyed as the process ends: threads that outlive static
    // destruction (subscription drivers, the DDS engine's threads) may still walk it then. It is freed as the library
    // unloads (common/ProcessObject.h).
    static AttributeContainer* Instance();

    AttributeContainer();
    AttributeContainer(const AttributeContainer&) = delete;
    AttributeContainer& operator=(const AttributeContainer&) = delete;
    virtual ~AttributeContainer();

    // Takes one record. OK when taken, INFO AlreadyInContainer for the same record again, INFO
    // MapValuePointerChg when it replaced (and deleted) another record of its class id, ERR PointerNull for a
    // null record or class id 0 (the record is then not taken).
    ResultCode Register(StructTypeData* record);
    // Deletes every record; returns the last code, unchanged.
    ResultCode Clear();

    // An iterator on the first member of the class, or at the end for class id 0 or an unknown class.
    virtual AttributeIterator GetIterator(std::uint32_t classId);
    virtual AttributeIterator Find(std::uint32_t classId);
    virtual AttributeIterator End();

    ResultCode LastCode() const { return m_lastCode; }
    const StructTypeMap& Types() const { return m_types; }

private:
    ResultCode m_lastCode;
    StructTypeMap m_types;
};

}  // namespace Varnix::PF::Serializer

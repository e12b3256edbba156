/*
 * Walks a class's inherited and own members by means of a stack of class ids. LoadClassChain()
 * follows the base ids upwards from the class and pushes each one, so popping from the back yields
 * the root-most class first; Next() uses up one class's members before it pops the next. The
 * iterator only points into the registry's map and records, which must stay in place and unchanged
 * during a walk.
 */
#include "objectmodel/AttributeIterator.h"

#include <algorithm>

#include "common/ProcessObject.h"

namespace Varnix::PF::Serializer {

namespace {

Utility::ProcessObject<const StructMemberData> EndMemberHolder;

}  // namespace

const StructMemberData& EndMemberData() {
    static const StructMemberData* const end = EndMemberHolder.Keep(new StructMemberData("", "", 0, 0, 0, 0, 0, 0));
    return *end;
}

AttributeIterator::AttributeIterator()
    : m_lastCode(ZV_RESULT_CODE(SUCCESS, OMG, OK, OMG_AttributeIterator_cpp)), m_endMember(&EndMemberData()) {}

// The usual loop step assigns the iterator to itself, because Next() returns a reference to it;
// the stack is then left alone. The last code is reset to OK, not taken from the other iterator.
AttributeIterator& AttributeIterator::operator=(const AttributeIterator& other) {
    m_types = other.m_types;
    if (this != &other) {
        m_classStack = other.m_classStack;
    }
    m_currentType = other.m_currentType;
    m_endMember = other.m_endMember;
    m_classId = other.m_classId;
    m_memberIndex = other.m_memberIndex;
    m_lastCode = ZV_RESULT_CODE(SUCCESS, OMG, OK, OMG_AttributeIterator_cpp);
    return *this;
}

void AttributeIterator::Begin(std::uint32_t classId, const StructTypeMap* types) {
    m_lastCode = ZV_RESULT_CODE(SUCCESS, OMG, OK, OMG_AttributeIterator_cpp);
    if (types == nullptr) {
        m_lastCode = ZV_RESULT_CODE(ERR, OMG, PointerNull, OMG_AttributeIterator_cpp);
        return;
    }
    m_types = types;
    if (classId == 0 || types->find(classId) == types->end()) {
        m_lastCode = ZV_RESULT_CODE(ERR, OMG, UnknownTypeId, OMG_AttributeIterator_cpp);
        return;
    }
    m_classStack.clear();
    m_classId = classId;
    LoadClassChain();
}

ResultCode AttributeIterator::LoadClassChain() {
    m_lastCode = ZV_RESULT_CODE(SUCCESS, OMG, OK, OMG_AttributeIterator_cpp);
    while (true) {
        const auto found = m_types->find(m_classId);
        // The chain ends at a class id that is not registered (the root's base 0 never is), or where base ids
        // would lead back into it.
        if (found == m_types->end() ||
            std::find(m_classStack.begin(), m_classStack.end(), m_classId) != m_classStack.end()) {
            break;
        }
        // For class 7 with base 3, whose base is 0, the stack becomes 7, 3; class 3 is then
        // entered first and 7 stays for Next().
        m_classStack.push_back(m_classId);
        m_classId = found->second->m_baseClassId;
    }
    if (m_classStack.empty()) {
        m_types = nullptr;
        m_currentType = nullptr;
        m_classId = 0;
        m_memberIndex = 0;
        m_lastCode = ZV_RESULT_CODE(ERR, OMG, InitializeObject, OMG_AttributeIterator_cpp);
        return m_lastCode;
    }
    const std::uint32_t rootMost = m_classStack.back();
    m_classStack.pop_back();
    EnterClass(rootMost);
    return m_lastCode;
}

void AttributeIterator::EnterClass(std::uint32_t classId) {
    m_classId = classId;
    // at() finds the id because LoadClassChain() stacked only ids that it had found in this map.
    m_currentType = m_types->at(classId);
    m_memberIndex = 0;
}

AttributeIterator& AttributeIterator::Next() {
    while (true) {
        if (m_classId != 0) {
            ++m_memberIndex;
            if (m_currentType != nullptr && m_memberIndex < m_currentType->m_members.size()) {
                return *this;
            }
            m_classId = 0;
            m_currentType = nullptr;
        }
        // Also reached by a call made at the end, where the class id is already 0: the iterator
        // just stays there.
        if (m_classStack.empty()) {
            m_lastCode = ZV_RESULT_CODE(SUCCESS, OMG, OK, OMG_AttributeIterator_cpp);
            m_types = nullptr;
            m_currentType = nullptr;
            m_classId = 0;
            m_memberIndex = 0;
            return *this;
        }
        const std::uint32_t next = m_classStack.back();
        m_classStack.pop_back();
        EnterClass(next);
        // A class without own members is passed over: the next round finds index 1 not below size
        // 0 and pops the following class.
        if (!m_currentType->m_members.empty()) {
            return *this;
        }
    }
}

}  // namespace Varnix::PF::Serializer

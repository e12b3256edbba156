// Dynamic samples encoded by the engine's own type support of dynamic types, over the payload's memory.
#include "zvdds/DynamicTopicDataType.h"

#include <algorithm>

#include <fastcdr/exceptions/Exception.h>
#include <fastrtps/types/DynamicPubSubType.h>

#include "NativeDynamic.h"

namespace Varnix::dds {
namespace {

namespace native = eprosima::fastrtps::types;
using eprosima::fastrtps::rtps::SerializedPayload_t;

// The engine's guess of the largest sample sizes its first buffers; it is capped, as large bounds make it
// huge (or wrap it), and a larger sample still passes.
constexpr std::uint32_t kSizeHintCap = 64 * 1024;

// The engine's payload record over our payload's memory, handed back untouched when it goes.
class BorrowedPayload {
public:
    explicit BorrowedPayload(const rtps::SerializedPayload& ours) {
        m_payload.encapsulation = ours.encapsulation;
        m_payload.length = ours.length;
        m_payload.data = ours.data;
        m_payload.max_size = ours.max_size;
    }
    ~BorrowedPayload() { m_payload.data = nullptr; }
    BorrowedPayload(const BorrowedPayload&) = delete;
    BorrowedPayload& operator=(const BorrowedPayload&) = delete;
    SerializedPayload_t* get() { return &m_payload; }

private:
    SerializedPayload_t m_payload;
};

native::DynamicData* NativeOf(void* data) { return NativeData(static_cast<DynamicSample*>(data)->Data()); }

}  // namespace

struct DynamicTopicDataType::Engine {
    explicit Engine(const DynamicTypePtr& type) : pubSub(NativeType(*type)) {}
    native::DynamicPubSubType pubSub;
};

DynamicTopicDataType::DynamicTopicDataType(DynamicTypePtr type) : m_type(std::move(type)) {
    if (m_type) {
        m_engine = std::make_unique<Engine>(m_type);
        m_typeName = m_type->Name();
        m_maxSerializedSize = std::min(m_engine->pubSub.m_typeSize, kSizeHintCap);
    }
}

DynamicTopicDataType::~DynamicTopicDataType() = default;

bool DynamicTopicDataType::Serialize(void* data, rtps::SerializedPayload* payload) {
    if (!m_engine || data == nullptr) {
        return false;
    }
    BorrowedPayload engine(*payload);
    try {
        if (!m_engine->pubSub.serialize(NativeOf(data), engine.get())) {
            return false;
        }
    } catch (const eprosima::fastcdr::exception::Exception&) {
        return false;
    }
    payload->encapsulation = engine.get()->encapsulation;
    payload->length = engine.get()->length;
    return true;
}

bool DynamicTopicDataType::Deserialize(rtps::SerializedPayload* payload, void* data) {
    if (!m_engine || data == nullptr) {
        return false;
    }
    BorrowedPayload engine(*payload);
    try {
        return m_engine->pubSub.deserialize(engine.get(), NativeOf(data));
    } catch (const eprosima::fastcdr::exception::Exception&) {
        return false;  // a malformed header or body
    }
}

std::function<std::uint32_t()> DynamicTopicDataType::GetSerializedSizeProvider(void* data) {
    if (!m_engine || data == nullptr) {
        return [] { return 0u; };
    }
    return m_engine->pubSub.getSerializedSizeProvider(NativeOf(data));
}

void* DynamicTopicDataType::CreateData() { return m_type ? new DynamicSample(m_type) : nullptr; }

void DynamicTopicDataType::DeleteData(void* data) { delete static_cast<DynamicSample*>(data); }

}  // namespace Varnix::dds

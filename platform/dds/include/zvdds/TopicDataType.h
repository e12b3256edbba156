// The type support of a topic: how the engine makes, encodes and decodes the samples of one type.
//
// A type is registered with a participant through a TypeSupport, which shares ownership of its
// TopicDataType with every reader and writer of the type. Implementations: a state notice's type (Fast CDR),
// RawBytesType (the serialized bytes as they are), and the dynamic types of the dynamic layer.
//
// The engine calls Serialize on the writing thread and Deserialize on the thread that takes a sample; an
// implementation keeps no per-sample state of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "zvdds/Rtps.h"

namespace Varnix::dds {

class IDomainParticipant;

class TopicDataType {
public:
    virtual ~TopicDataType() = default;

    // Writes the sample into payload->data (payload->max_size bytes, at least what the size provider
    // answered) and sets payload->length and payload->encapsulation. False when it does not fit.
    virtual bool Serialize(void* data, rtps::SerializedPayload* payload) = 0;
    // Reads payload->length bytes into the sample. False, for a payload that is truncated or malformed; the
    // sample is then not delivered, whatever the call left in it.
    virtual bool Deserialize(rtps::SerializedPayload* payload, void* data) = 0;
    // The serialized size of the sample, computed when called (the function keeps the pointer).
    virtual std::function<std::uint32_t()> GetSerializedSizeProvider(void* data) = 0;
    // A new sample, owned by the caller until DeleteData.
    virtual void* CreateData() = 0;
    // Destroys a sample made by CreateData; null is ignored.
    virtual void DeleteData(void* data) = 0;
    // Writes the instance key of a sample into handle (forceMd5: as the digest of the key, however short); false
    // when the type cannot. The default gives none. The engine asks only types that declare a key, and none here
    // does.
    virtual bool GetKey(void* /*data*/, rtps::InstanceHandle* /*handle*/, bool /*forceMd5*/) { return false; }

    void SetName(const std::string& name) { m_typeName = name; }
    const std::string& GetName() const { return m_typeName; }
    std::uint32_t GetMaxSerializedSize() const { return m_maxSerializedSize; }
    // Whether the participant describes the type to its peers during discovery. Off by default.
    void SetTypeObjectFlag(bool enabled) { m_typeObject = enabled; }
    void SetTypeInfomationFlag(bool enabled) { m_typeInformation = enabled; }
    bool GetTypeObjectFlag() const { return m_typeObject; }
    bool GetTypeInfomationFlag() const { return m_typeInformation; }

protected:
    std::string m_typeName;
    // The size the engine expects of most samples; a larger one is still written and read.
    std::uint32_t m_maxSerializedSize = 0;

private:
    bool m_typeObject = false;
    bool m_typeInformation = false;
};

// Shared ownership of one TopicDataType, as participants register it.
class TypeSupport {
public:
    TypeSupport() = default;
    // Takes ownership of `type`.
    explicit TypeSupport(TopicDataType* type) : m_type(type) {}
    explicit TypeSupport(std::shared_ptr<TopicDataType> type) : m_type(std::move(type)) {}

    // Registers the type with the participant under its name: 0 on success (also when this very type is
    // registered already); non-zero when the participant is null, the type is empty, or another type holds
    // the name on that participant.
    int RegisterType(IDomainParticipant* participant) const;
    const std::string& GetTypeName() const;

    TopicDataType* get() const { return m_type.get(); }
    TopicDataType* operator->() const { return m_type.get(); }
    const std::shared_ptr<TopicDataType>& shared() const { return m_type; }
    explicit operator bool() const { return m_type != nullptr; }

private:
    std::shared_ptr<TopicDataType> m_type;
};

}  // namespace Varnix::dds

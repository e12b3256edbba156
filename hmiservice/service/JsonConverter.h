#pragma once
// Typed values: an untyped pointer and the name of its type, which alone says how the pointer is read.
// JsonConverter makes and frees such values by name and writes them as compact JSON text.

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/ResultCode.h"
#include "objectmodel/DataClasses.h"

namespace Varnix::PF::Serializer {

class JsonConverter {
public:
    // A new default value of the named type in `value` (overwritten, not freed), for the caller to free with
    // DeleteVoidPtr under the same name. COM:JsonParseTypeNotFound leaves `value` alone.
    static ReturnInfo AttributeDeSerialString(void*& value, const std::string& typeName);
    // Frees a value made by AttributeDeSerialString; a null value frees nothing. `value` is not reset.
    static ReturnInfo DeleteVoidPtr(void*& value, const std::string& typeName);

    // The JSON text of the value of the named type; `jsonText` changes only when the whole text was made.
    // COM:JsonParseTypeNotFound for a name the converter does not know, COM:DataFormattingError when the
    // text cannot be made (a string that is not UTF-8). A vector of structures gives the result of its
    // last element's form.
    static ReturnInfo AttributeSerialString(std::string& jsonText, void* value, const std::string& typeName);
    // The result AttributeSerialString would give for the value, found without writing its text where the
    // value's kind allows: numbers and byte containers always render, a string renders when it is UTF-8.
    static ReturnInfo CheckAttributeSerialString(void* value, const std::string& typeName);
    // The eleven primitive types and the structures; any other name leaves `jsonText` unchanged.
    static void PrimitiveSerialString(std::string& jsonText, void* value, const std::string& typeName);
    static void StructSerialString(std::string& jsonText, void* value, const std::string& typeName);

    struct Kind;
    class TemporaryValue;
};

// A default value of a named type made for one conversion and freed with the object. It lives inside the
// object, so a value on the stack costs no allocation of its own.
class JsonConverter::TemporaryValue {
public:
    explicit TemporaryValue(const std::string& typeName);
    ~TemporaryValue();
    TemporaryValue(const TemporaryValue&) = delete;
    TemporaryValue& operator=(const TemporaryValue&) = delete;

    // The result of making it, as AttributeDeSerialString gives it: COM:JsonParseTypeNotFound (and no value)
    // for a name the converter does not know.
    ResultCode Made() const;
    // The value; null when none was made.
    void* Get() { return m_kind != nullptr ? m_storage : nullptr; }
    // The schema's member type id of the name, as GetMemberTypeId gives it.
    std::uint32_t MemberTypeId() const { return m_memberTypeId; }
    // As AttributeSerialString and CheckAttributeSerialString for the value; only for a made value.
    ResultCode SerialString(std::string& jsonText) const;
    ResultCode CheckSerialString() const;

    // Room for a value of any type the converter knows.
    static constexpr std::size_t kRoom = 1024;

private:
    const Kind* m_kind;
    std::uint32_t m_memberTypeId;
    alignas(alignof(std::max_align_t)) unsigned char m_storage[kRoom];
};

}  // namespace Varnix::PF::Serializer

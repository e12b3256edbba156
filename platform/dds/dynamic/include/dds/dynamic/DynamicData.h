#pragma once
// Values of dynamic types: a sample owned by the caller, views of the engine's values, and loans of a member.
// Every operation answers an int, 0 on success, as the engine does; out values are written only on success.

#include <cstdint>
#include <string>
#include <vector>

#include "dds/dynamic/DynamicType.h"

namespace Varnix::dds {

// The member id that stands for all items of a borrowed sequence or array.
inline constexpr MemberId kAllItems = 0x0FFFFFFF;

class DynamicDataLoan;

// A view of one value of the engine: a whole sample, or a member borrowed from one. Does not own the value.
// Member ids address a struct's members; on a borrowed sequence, array or map they are item indexes.
class DynamicData {
public:
    explicit DynamicData(void* native) : m_native(native) {}
    void* GetNative() const { return m_native; }

    int GetBoolValue(bool& value, MemberId id) const;
    int GetByteValue(std::uint8_t& value, MemberId id) const;
    int GetUint8Value(std::uint8_t& value, MemberId id) const;
    int GetChar8Value(char& value, MemberId id) const;
    int GetInt16Value(std::int16_t& value, MemberId id) const;
    int GetUint16Value(std::uint16_t& value, MemberId id) const;
    int GetInt32Value(std::int32_t& value, MemberId id) const;
    int GetUint32Value(std::uint32_t& value, MemberId id) const;
    int GetInt64Value(std::int64_t& value, MemberId id) const;
    int GetUint64Value(std::uint64_t& value, MemberId id) const;
    int GetFloat32Value(float& value, MemberId id) const;
    int GetFloat64Value(double& value, MemberId id) const;
    int GetStringValue(std::string& value, MemberId id) const;

    int SetBoolValue(bool value, MemberId id);
    int SetByteValue(std::uint8_t value, MemberId id);
    int SetUint8Value(std::uint8_t value, MemberId id);
    int SetChar8Value(char value, MemberId id);
    int SetInt16Value(std::int16_t value, MemberId id);
    int SetUint16Value(std::uint16_t value, MemberId id);
    int SetInt32Value(std::int32_t value, MemberId id);
    int SetUint32Value(std::uint32_t value, MemberId id);
    int SetInt64Value(std::int64_t value, MemberId id);
    int SetUint64Value(std::uint64_t value, MemberId id);
    int SetFloat32Value(float value, MemberId id);
    int SetFloat64Value(double value, MemberId id);
    int SetStringValue(const std::string& value, MemberId id);

    // Borrows a member (of a struct) or an item (of a collection); the loan ends with the returned object.
    DynamicDataLoan LoanValue(MemberId id);

    // Of a borrowed sequence, array or map: its items (a map counts its pairs), and a sequence's bound.
    std::uint32_t GetItemCount() const;
    std::uint32_t GetSequenceBound() const;
    // Resets a struct's or array's items to their defaults and empties a sequence or map.
    int ClearAllValues();
    // Appends a default item to a borrowed sequence; `index` is its item index. Refused at the bound.
    int AddSequenceData(MemberId& index);
    // Adds the pair to a borrowed map of strings; refused at the bound or for a key already there.
    int AddStringMapData(const std::string& key, const std::string& value);

    // All items of a borrowed sequence or array (id kAllItems).
    int GetUint8SequenceValue(std::vector<std::uint8_t>& values, MemberId id) const;
    int GetUint16SequenceValue(std::vector<std::uint16_t>& values, MemberId id) const;
    int GetStringSequenceValue(std::vector<std::string>& values, MemberId id) const;
    // Appends the items to a borrowed sequence (id kAllItems), stopping at the first refusal.
    int SetUint8SequenceValue(const std::vector<std::uint8_t>& values, MemberId id);
    int SetStringSequenceValue(const std::vector<std::string>& values, MemberId id);

private:
    void* m_native;
};

// A member borrowed from a value; false when the engine refused the loan. Handed back when this object goes.
class DynamicDataLoan {
public:
    DynamicDataLoan(void* owner, void* member) : m_owner(owner), m_member(member) {}
    DynamicDataLoan(DynamicDataLoan&& other) noexcept;
    DynamicDataLoan& operator=(DynamicDataLoan&&) = delete;
    DynamicDataLoan(const DynamicDataLoan&) = delete;
    ~DynamicDataLoan();

    explicit operator bool() const { return m_member.GetNative() != nullptr; }
    DynamicData* operator->() { return &m_member; }
    DynamicData& operator*() { return m_member; }

private:
    void* m_owner;
    DynamicData m_member;
};

// A value of a type, every member at its default, owned by this object.
class DynamicSample {
public:
    explicit DynamicSample(DynamicTypePtr type);
    ~DynamicSample();
    DynamicSample(const DynamicSample&) = delete;
    DynamicSample& operator=(const DynamicSample&) = delete;

    // False when the engine could not make the value.
    explicit operator bool() const { return m_data.GetNative() != nullptr; }
    DynamicData& Data() { return m_data; }
    const DynamicTypePtr& Type() const { return m_type; }

private:
    DynamicTypePtr m_type;
    DynamicData m_data;
};

}  // namespace Varnix::dds

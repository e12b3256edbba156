/*
 * Reads and writes values whose type is known only at run time, by forwarding to the Fast RTPS
 * engine through an untyped handle cast back by Engine(). Engine results leave as plain integers,
 * 0 for success, and getters fill their output only on success. DynamicData itself frees nothing.
 * Ownership lies with DynamicSample, which creates and deletes a whole value, and with
 * DynamicDataLoan, which borrows one member and hands it back when it ends. Sequence calls work on
 * the items of the value they are called on, so a sequence inside a structure is first borrowed
 * with LoanValue.
 */
#include "dds/dynamic/DynamicData.h"

#include <fastrtps/types/TypeDescriptor.h>

#include "NativeDynamic.h"

namespace Varnix::dds {

namespace {

using native::ReturnCode_t;

native::DynamicData* Engine(void* data) { return static_cast<native::DynamicData*>(data); }

// The engine keeps a value's type to itself; this reaches it through the one protected member it has.
struct TypeAccess : native::DynamicData {
    // Naming the member through the derived class satisfies the protected access check, yet the
    // pointer's type belongs to the base. It therefore applies to any engine value without a
    // downcast. The reference returned is the value's own pointer and ends with it.
    static const native::DynamicType_ptr& Of(const native::DynamicData& data) {
        constexpr native::DynamicType_ptr native::DynamicData::*type = &TypeAccess::type_;
        return data.*type;
    }
};

int Code(const ReturnCode_t& code) { return static_cast<int>(code()); }

// Reads through a getter into `value` only when it succeeds.
template <class T, class Getter>
int Read(T& value, Getter getter) {
    // The engine writes into a local, so a getter that fails halfway cannot disturb the caller's
    // value.
    T read{};
    const int code = Code(getter(read));
    if (code == 0) {
        value = read;
    }
    return code;
}

bool IsCollection(native::TypeKind kind) {
    return kind == native::TK_SEQUENCE || kind == native::TK_ARRAY || kind == native::TK_MAP;
}

// Reads every item of a borrowed collection; `values` changes only when all were read.
template <class T, class ItemGetter>
int ReadItems(const native::DynamicData* data, std::vector<T>& values, MemberId id, ItemGetter getter) {
    // The items of the value itself are meant, so any id but kAllItems is refused, as is a value
    // that is no collection.
    if (data == nullptr || id != kAllItems || !IsCollection(data->get_kind())) {
        return Code(ReturnCode_t::RETCODE_BAD_PARAMETER);
    }
    // An empty collection skips the loop and still succeeds, leaving `values` empty. Items are
    // addressed by position: a count of 3 reads ids 0, 1 and 2.
    std::vector<T> items(data->get_item_count());
    for (std::uint32_t i = 0; i < items.size(); ++i) {
        if (const int code = Code(getter(items[i], i)); code != 0) {
            return code;
        }
    }
    values = std::move(items);
    return 0;
}

// Appends the items to a borrowed sequence, stopping at the first refusal.
template <class T, class ItemSetter>
int AppendItems(native::DynamicData* data, const std::vector<T>& values, MemberId id, ItemSetter setter) {
    // Narrower than ReadItems: arrays and maps can be read as lists, but only a sequence can grow.
    if (data == nullptr || id != kAllItems || data->get_kind() != native::TK_SEQUENCE) {
        return Code(ReturnCode_t::RETCODE_BAD_PARAMETER);
    }
    // Nothing is cleared first: three values set on a sequence of two leave five items. A caller
    // that wants a replacement calls ClearAllValues before. After a refusal the items already
    // appended stay, including one that was inserted but whose value was refused.
    for (const T& value : values) {
        native::MemberId index = MEMBER_ID_INVALID;
        if (const int code = Code(data->insert_sequence_data(index)); code != 0) {
            return code;
        }
        if (const int code = Code(setter(value, index)); code != 0) {
            return code;
        }
    }
    return 0;
}

}  // namespace

// Generates one getter and setter pair per scalar type. The handle is dereferenced without a
// check, so these calls need a value that exists.
#define ZV_DYNAMIC_ACCESSORS(Name, T, getter, setter)                                  \
    int DynamicData::Get##Name##Value(T& value, MemberId id) const {                   \
        return Read(value, [&](T& out) { return Engine(m_native)->getter(out, id); }); \
    }                                                                                  \
    int DynamicData::Set##Name##Value(T value, MemberId id) { return Code(Engine(m_native)->setter(value, id)); }

ZV_DYNAMIC_ACCESSORS(Bool, bool, get_bool_value, set_bool_value)
ZV_DYNAMIC_ACCESSORS(Byte, std::uint8_t, get_byte_value, set_byte_value)
ZV_DYNAMIC_ACCESSORS(Uint8, std::uint8_t, get_uint8_value, set_uint8_value)
ZV_DYNAMIC_ACCESSORS(Char8, char, get_char8_value, set_char8_value)
ZV_DYNAMIC_ACCESSORS(Int16, std::int16_t, get_int16_value, set_int16_value)
ZV_DYNAMIC_ACCESSORS(Uint16, std::uint16_t, get_uint16_value, set_uint16_value)
ZV_DYNAMIC_ACCESSORS(Int32, std::int32_t, get_int32_value, set_int32_value)
ZV_DYNAMIC_ACCESSORS(Uint32, std::uint32_t, get_uint32_value, set_uint32_value)
ZV_DYNAMIC_ACCESSORS(Int64, std::int64_t, get_int64_value, set_int64_value)
ZV_DYNAMIC_ACCESSORS(Uint64, std::uint64_t, get_uint64_value, set_uint64_value)
ZV_DYNAMIC_ACCESSORS(Float32, float, get_float32_value, set_float32_value)
ZV_DYNAMIC_ACCESSORS(Float64, double, get_float64_value, set_float64_value)
#undef ZV_DYNAMIC_ACCESSORS

int DynamicData::GetStringValue(std::string& value, MemberId id) const {
    return Read(value, [&](std::string& out) { return Engine(m_native)->get_string_value(out, id); });
}

int DynamicData::SetStringValue(const std::string& value, MemberId id) {
    return Code(Engine(m_native)->set_string_value(value, id));
}

// The loan keeps this value's handle to give the member back, so this value must outlive it. If
// the engine refuses the loan, the member's handle is null and nothing is returned later.
DynamicDataLoan DynamicData::LoanValue(MemberId id) {
    return DynamicDataLoan(m_native, Engine(m_native)->loan_value(id));
}

std::uint32_t DynamicData::GetItemCount() const { return Engine(m_native)->get_item_count(); }

std::uint32_t DynamicData::GetSequenceBound() const {
    const native::DynamicType_ptr& type = TypeAccess::Of(*Engine(m_native));
    // 0 stands for "no bound to report", also for a value that is not a sequence. One built with
    // DynamicType::Sequence(element, 100) gives 100.
    if (!type || type->get_kind() != native::TK_SEQUENCE || type->get_bounds_size() == 0) {
        return 0;
    }
    return type->get_bounds(0);
}

int DynamicData::ClearAllValues() {
    native::DynamicData* data = Engine(m_native);
    const native::TypeKind kind = data->get_kind();
    // A sequence or map has to lose its items, which clear_data does; the other kinds keep their
    // shape and have their values reset.
    return Code(kind == native::TK_SEQUENCE || kind == native::TK_MAP ? data->clear_data() : data->clear_all_values());
}

int DynamicData::AddSequenceData(MemberId& index) {
    native::MemberId added = MEMBER_ID_INVALID;
    const int code = Code(Engine(m_native)->insert_sequence_data(added));
    if (code == 0) {
        index = added;
    }
    return code;
}

// Adds an entry in two steps, since the engine takes a key as a value of its own: the key is built
// and inserted, which yields the id of the new entry's value, and the text is then written under
// that id.
int DynamicData::AddStringMapData(const std::string& key, const std::string& value) {
    native::DynamicData* map = Engine(m_native);
    const native::DynamicType_ptr& type = TypeAccess::Of(*map);
    if (!type || type->get_kind() != native::TK_MAP) {
        return Code(ReturnCode_t::RETCODE_BAD_PARAMETER);
    }
    native::DynamicDataFactory& factory = DataFactory();
    // The key is created from the map's own key type so that it matches what the map expects. It
    // belongs to this method until the delete_data below.
    native::DynamicData* keyData = factory.create_data(type->get_descriptor()->get_key_element_type());
    if (keyData == nullptr) {
        return Code(ReturnCode_t::RETCODE_ERROR);
    }
    native::MemberId keyId = MEMBER_ID_INVALID;
    native::MemberId valueId = MEMBER_ID_INVALID;
    int code = Code(keyData->set_string_value(key));
    if (code == 0) {
        code = Code(map->insert_map_data(keyData, keyId, valueId));
    }
    // Reached whether or not the key was set and inserted, so the temporary is freed on both
    // paths. valueId is used only after a successful insertion; if writing the value then fails,
    // the entry is already in the map.
    factory.delete_data(keyData);
    return code == 0 ? Code(map->set_string_value(value, valueId)) : code;
}

int DynamicData::GetUint8SequenceValue(std::vector<std::uint8_t>& values, MemberId id) const {
    const native::DynamicData* data = Engine(m_native);
    // Read with the byte getter because DynamicType::Primitive builds UInt8 elements as the
    // engine's TK_BYTE. SetUint8SequenceValue writes with the matching byte setter.
    return ReadItems(data, values, id, [data](std::uint8_t& out, MemberId i) { return data->get_byte_value(out, i); });
}

int DynamicData::GetUint16SequenceValue(std::vector<std::uint16_t>& values, MemberId id) const {
    const native::DynamicData* data = Engine(m_native);
    return ReadItems(data, values, id,
                     [data](std::uint16_t& out, MemberId i) { return data->get_uint16_value(out, i); });
}

int DynamicData::GetStringSequenceValue(std::vector<std::string>& values, MemberId id) const {
    const native::DynamicData* data = Engine(m_native);
    return ReadItems(data, values, id, [data](std::string& out, MemberId i) { return data->get_string_value(out, i); });
}

int DynamicData::SetUint8SequenceValue(const std::vector<std::uint8_t>& values, MemberId id) {
    native::DynamicData* data = Engine(m_native);
    return AppendItems(data, values, id, [data](std::uint8_t v, MemberId i) { return data->set_byte_value(v, i); });
}

int DynamicData::SetStringSequenceValue(const std::vector<std::string>& values, MemberId id) {
    native::DynamicData* data = Engine(m_native);
    return AppendItems(data, values, id,
                       [data](const std::string& v, MemberId i) { return data->set_string_value(v, i); });
}

DynamicDataLoan::DynamicDataLoan(DynamicDataLoan&& other) noexcept
    : m_owner(other.m_owner), m_member(other.m_member.GetNative()) {
    // Emptying the source leaves its destructor nothing to return, so a moved loan goes back to
    // the owner exactly once.
    other.m_member = DynamicData(nullptr);
}

DynamicDataLoan::~DynamicDataLoan() {
    if (m_member.GetNative() != nullptr) {
        Engine(m_owner)->return_loaned_value(Engine(m_member.GetNative()));
    }
}

// `type` has been moved from by the time the value is created, so the second initializer reads
// m_type, which must stay declared before m_data. A null type gives a sample with a null handle.
DynamicSample::DynamicSample(DynamicTypePtr type)
    : m_type(std::move(type)), m_data(m_type ? DataFactory().create_data(NativeType(*m_type)) : nullptr) {}

DynamicSample::~DynamicSample() {
    // Runs before the members are destroyed, so the type is still held while the engine deletes
    // the value.
    if (m_data.GetNative() != nullptr) {
        DataFactory().delete_data(NativeData(m_data));
    }
}

}  // namespace Varnix::dds

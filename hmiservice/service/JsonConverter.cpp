#include "JsonConverter.h"

#include <exception>
#include <limits>
#include <new>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "common/ResultCode.h"
#include "objectmodel/MemberTypeTable.h"
#include "serializer/JsonForms.h"
#include "JsonText.h"
#include "TypedValueNames.h"

namespace Varnix::PF::Serializer {

namespace {

using nlohmann::json;

enum class Family { Enumeration, Primitive, Structure, StructureVector, Container };

using RenderJson = ResultCode (*)(json& out, const void* value);
using RenderText = void (*)(std::string& jsonText, const void* value);
using CheckText = ResultCode (*)(const void* value);

// The converter's words, each with the line field it has always carried: reads hand them to their callers and
// logs, and they stay the same wherever the statements that give them move.
constexpr ResultCode kJsonOk = ZV_RESULT_CODE_AT(SUCCESS, COM, OK, MDD_JsonConverter_cpp, 30);
constexpr ResultCode kUnknownToMake = ZV_RESULT_CODE_AT(ERR, COM, JsonParseTypeNotFound, MDD_JsonConverter_cpp, 150);
constexpr ResultCode kMakeFailed = ZV_RESULT_CODE_AT(ERR, COM, DataFormattingError, MDD_JsonConverter_cpp, 154);
constexpr ResultCode kUnknownToFree = ZV_RESULT_CODE_AT(ERR, COM, JsonParseTypeNotFound, MDD_JsonConverter_cpp, 162);
constexpr ResultCode kUnknownToRender = ZV_RESULT_CODE_AT(ERR, COM, JsonParseTypeNotFound, MDD_JsonConverter_cpp, 182);
constexpr ResultCode kFormattingFailed = ZV_RESULT_CODE_AT(ERR, COM, DataFormattingError, MDD_JsonConverter_cpp, 199);

}  // namespace

// What the converter does with values of one type name.
struct JsonConverter::Kind {
    Family family;
    std::uint32_t memberTypeId;  // the schema's id of the name
    void* (*create)();
    void (*destroy)(void*);
    // Make and end a value in storage of TemporaryValue.
    void (*construct)(void* storage);
    void (*destruct)(void* storage);
    // Writes the text straight from the value (throwing when it cannot be made), or null when the value is
    // built as a JSON value first.
    RenderText text;
    // Whether the text can be made, found without making it; null when only making it tells.
    CheckText check;
    // Builds the JSON value; returns the code of the last element form for vectors of structures.
    RenderJson render;
};

namespace {

using Kind = JsonConverter::Kind;

// Types whose text is written straight from the value: numbers, truth values, strings, and byte or number
// containers.
template <class T>
struct DirectText
    : std::bool_constant<std::is_arithmetic_v<T> || std::is_same_v<T, ByteBool> || std::is_same_v<T, std::string>> {};
template <>
struct DirectText<Bytes> : std::true_type {};
template <class E, std::size_t N>
struct DirectText<std::array<E, N>> : std::is_integral<E> {};

template <class T>
void* Create() {
    return new T{};
}

template <class T>
void Destroy(void* value) {
    delete static_cast<T*>(value);
}

template <class T>
void Construct(void* storage) {
    static_assert(sizeof(T) <= JsonConverter::TemporaryValue::kRoom && alignof(T) <= alignof(std::max_align_t));
    new (storage) T{};
}

template <class T>
void Destruct(void* storage) {
    static_cast<T*>(storage)->~T();
}

// Appends the text of one number, truth value or number container.
template <class T>
void AppendValue(std::string& out, const T& value) {
    if constexpr (std::is_same_v<T, ByteBool> || std::is_same_v<T, bool>) {
        JsonText::AppendBool(out, value);
    } else if constexpr (std::is_floating_point_v<T>) {
        JsonText::AppendDouble(out, static_cast<double>(value));
    } else if constexpr (std::is_unsigned_v<T>) {
        JsonText::AppendUnsigned(out, value);
    } else if constexpr (std::is_signed_v<T>) {
        JsonText::AppendSigned(out, value);
    } else {
        out.push_back('[');
        for (const auto& element : value) {
            if (&element != &*value.begin()) {
                out.push_back(',');
            }
            AppendValue(out, element);
        }
        out.push_back(']');
    }
}

// The most characters the text of a number, truth value or number container takes.
template <class T>
std::size_t TextRoom(const T& value) {
    if constexpr (std::is_arithmetic_v<T> || std::is_same_v<T, ByteBool>) {
        return JsonText::kNumberLength;
    } else {
        using Element = typename T::value_type;
        return 2 + value.size() * (std::numeric_limits<Element>::digits10 + 2);
    }
}

// The text is reserved before it is emptied, so it changes only when it is written whole. A string that is
// not UTF-8 has no text.
template <class T>
void TextOf(std::string& jsonText, const void* value) {
    const T& v = *static_cast<const T*>(value);
    if constexpr (std::is_same_v<T, std::string>) {
        const std::optional<std::size_t> length = JsonText::StringLength(v);
        if (!length) {
            throw std::invalid_argument("string is not UTF-8");
        }
        jsonText.reserve(*length);
        jsonText.clear();
        JsonText::AppendString(jsonText, v);
    } else {
        jsonText.reserve(TextRoom(v));
        jsonText.clear();
        AppendValue(jsonText, v);
    }
}

// An enumeration's text is its stored 32 bits as an unsigned number.
template <class T>
void EnumerationTextOf(std::string& jsonText, const void* value) {
    const auto number = static_cast<std::uint32_t>(*static_cast<const T*>(value));
    TextOf<std::uint32_t>(jsonText, &number);
}

template <class T>
ResultCode CheckOf(const void* value) {
    if constexpr (std::is_same_v<T, std::string>) {
        return JsonText::StringLength(*static_cast<const T*>(value)) ? kJsonOk : kFormattingFailed;
    } else {
        return kJsonOk;
    }
}

template <class T>
ResultCode RenderStructure(json& out, const void* value) {
    ToJson(out, *static_cast<const T*>(value));  // a partial form is still written
    return kJsonOk;
}

template <class T>
ResultCode RenderStructureVector(json& out, const void* value) {
    ResultCode code = kJsonOk;
    for (const T& element : *static_cast<const std::vector<T>*>(value)) {
        json item;
        code = ToJson(item, element).Msg;
        out.push_back(std::move(item));
    }
    return code;
}

template <class T>
ResultCode RenderContainer(json& out, const void* value) {
    const T& v = *static_cast<const T*>(value);
    if constexpr (std::is_same_v<T, RoleToInt32>) {
        out = json::array();
        for (const auto& [role, number] : v) {
            out.push_back(json::array({static_cast<std::uint32_t>(role), number}));
        }
    } else if constexpr (std::is_same_v<T, StringToString> || std::is_same_v<T, StringToUint8> ||
                         std::is_same_v<T, StringToUint32>) {
        out = json::object();
        for (const auto& [key, item] : v) {
            out[key] = item;
        }
    } else {
        out = json::array();
        for (const auto& item : v) {
            out.push_back(item);
        }
    }
    return kJsonOk;
}

// The kind of values of type T; `render` serves the types without a text of their own.
template <Family F, class T>
Kind KindOf(const char* name, RenderJson render) {
    Kind kind{F,      GetMemberTypeId(name), &Create<T>, &Destroy<T>, &Construct<T>, &Destruct<T>, nullptr, nullptr,
              nullptr};
    if constexpr (F == Family::Enumeration) {
        kind.text = &EnumerationTextOf<T>;
        kind.check = &CheckOf<std::uint32_t>;
    } else if constexpr (DirectText<T>::value) {
        kind.text = &TextOf<T>;
        kind.check = &CheckOf<T>;
    } else {
        kind.render = render;
    }
    return kind;
}

const std::unordered_map<std::string_view, Kind>& Kinds() {
#define ZV_ENUMERATION(name, type) {name, KindOf<Family::Enumeration, type>(name, nullptr)},
#define ZV_PRIMITIVE(name, type) {name, KindOf<Family::Primitive, type>(name, nullptr)},
#define ZV_STRUCTURE(name, type) {name, KindOf<Family::Structure, type>(name, &RenderStructure<type>)},
#define ZV_STRUCTURE_VECTOR(name, type) \
    {name, KindOf<Family::StructureVector, std::vector<type>>(name, &RenderStructureVector<type>)},
#define ZV_CONTAINER(name, type) {name, KindOf<Family::Container, type>(name, &RenderContainer<type>)},
    static const std::unordered_map<std::string_view, Kind> kinds{
        ZV_TYPED_ENUMERATIONS(ZV_ENUMERATION) ZV_TYPED_PRIMITIVES(ZV_PRIMITIVE) ZV_TYPED_STRUCTURES(ZV_STRUCTURE)
            ZV_TYPED_STRUCTURE_VECTORS(ZV_STRUCTURE_VECTOR) ZV_TYPED_CONTAINERS(ZV_CONTAINER)};
#undef ZV_ENUMERATION
#undef ZV_PRIMITIVE
#undef ZV_STRUCTURE
#undef ZV_STRUCTURE_VECTOR
#undef ZV_CONTAINER
    return kinds;
}

const Kind* Find(const std::string& typeName) {
    const auto& kinds = Kinds();
    const auto found = kinds.find(typeName);
    return found == kinds.end() ? nullptr : &found->second;
}

ReturnInfo Result(ResultCode code) {
    ReturnInfo result;
    result.Msg = code;
    return result;
}

// Writes the text of a value of a known kind, replacing the text only with a whole one; throws when the text
// cannot be made.
ResultCode WriteText(const Kind& kind, std::string& jsonText, const void* value) {
    if (kind.text != nullptr) {
        kind.text(jsonText, value);
        return kJsonOk;
    }
    json out;
    const ResultCode code = kind.render(out, value);
    jsonText = DumpCompact(out);
    return code;
}

ResultCode SerialStringOf(const Kind& kind, std::string& jsonText, const void* value) {
    try {
        return WriteText(kind, jsonText, value);
    } catch (const std::exception&) {
        return kFormattingFailed;
    }
}

ResultCode CheckSerialStringOf(const Kind& kind, const void* value) {
    if (kind.check != nullptr) {
        return kind.check(value);
    }
    std::string jsonText;
    return SerialStringOf(kind, jsonText, value);
}

// Renders a value of one family into the text, replacing it only with a whole text.
void Dump(std::string& jsonText, const Kind* kind, Family family, const void* value) {
    if (kind != nullptr && kind->family == family) {
        WriteText(*kind, jsonText, value);
    }
}

}  // namespace

ReturnInfo JsonConverter::AttributeDeSerialString(void*& value, const std::string& typeName) {
    try {
        const Kind* kind = Find(typeName);
        if (kind == nullptr) {
            return Result(kUnknownToMake);
        }
        value = kind->create();
    } catch (const std::exception&) {
        return Result(kMakeFailed);
    }
    return Result(kJsonOk);
}

ReturnInfo JsonConverter::DeleteVoidPtr(void*& value, const std::string& typeName) {
    const Kind* kind = Find(typeName);
    if (kind == nullptr) {
        return Result(kUnknownToFree);
    }
    if (value != nullptr) {
        kind->destroy(value);
    }
    return Result(kJsonOk);
}

void JsonConverter::PrimitiveSerialString(std::string& jsonText, void* value, const std::string& typeName) {
    Dump(jsonText, Find(typeName), Family::Primitive, value);
}

void JsonConverter::StructSerialString(std::string& jsonText, void* value, const std::string& typeName) {
    Dump(jsonText, Find(typeName), Family::Structure, value);
}

ReturnInfo JsonConverter::AttributeSerialString(std::string& jsonText, void* value, const std::string& typeName) {
    const Kind* kind = Find(typeName);
    return Result(kind == nullptr ? kUnknownToRender : SerialStringOf(*kind, jsonText, value));
}

ReturnInfo JsonConverter::CheckAttributeSerialString(void* value, const std::string& typeName) {
    const Kind* kind = Find(typeName);
    return Result(kind == nullptr ? kUnknownToRender : CheckSerialStringOf(*kind, value));
}

JsonConverter::TemporaryValue::TemporaryValue(const std::string& typeName)
    : m_kind(Find(typeName)), m_memberTypeId(m_kind != nullptr ? m_kind->memberTypeId : GetMemberTypeId(typeName)) {
    if (m_kind != nullptr) {
        m_kind->construct(m_storage);
    }
}

JsonConverter::TemporaryValue::~TemporaryValue() {
    if (m_kind != nullptr) {
        m_kind->destruct(m_storage);
    }
}

ResultCode JsonConverter::TemporaryValue::Made() const { return m_kind != nullptr ? kJsonOk : kUnknownToMake; }

ResultCode JsonConverter::TemporaryValue::SerialString(std::string& jsonText) const {
    return SerialStringOf(*m_kind, jsonText, m_storage);
}

ResultCode JsonConverter::TemporaryValue::CheckSerialString() const { return CheckSerialStringOf(*m_kind, m_storage); }

}  // namespace Varnix::PF::Serializer

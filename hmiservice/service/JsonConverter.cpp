#include "JsonConverter.h"

#include <exception>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "common/ResultCode.h"
#include "serializer/JsonForms.h"
#include "TypedValueNames.h"

namespace Varnix::PF::Serializer {

namespace {

using nlohmann::json;

enum class Family { Enumeration, Primitive, Structure, StructureVector, Container };

// What the converter does with values of one type name.
struct TypedKind {
    Family family;
    void* (*create)();
    void (*destroy)(void*);
    // Builds the JSON value; returns the code of the last element form for vectors of structures.
    ResultCode (*render)(json& out, const void* value);
};

constexpr ResultCode kJsonOk = ZV_RESULT_CODE(SUCCESS, COM, OK, MDD_JsonConverter_cpp);

template <class T>
void* Create() {
    return new T{};
}

template <class T>
void Destroy(void* value) {
    delete static_cast<T*>(value);
}

template <class T>
ResultCode RenderEnumeration(json& out, const void* value) {
    out = static_cast<std::uint32_t>(*static_cast<const T*>(value));
    return kJsonOk;
}

template <class T>
ResultCode RenderPrimitive(json& out, const void* value) {
    const T& v = *static_cast<const T*>(value);
    if constexpr (std::is_same_v<T, ByteBool>) {
        out = static_cast<bool>(v);
    } else if constexpr (std::is_same_v<T, float>) {
        out = static_cast<double>(v);
    } else {
        out = v;
    }
    return kJsonOk;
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

const std::unordered_map<std::string_view, TypedKind>& Kinds() {
#define ZV_KIND(family, render, element, type) \
    { Family::family, &Create<type>, &Destroy<type>, &render<element> }
#define ZV_ENUMERATION(name, type) {name, ZV_KIND(Enumeration, RenderEnumeration, type, type)},
#define ZV_PRIMITIVE(name, type) {name, ZV_KIND(Primitive, RenderPrimitive, type, type)},
#define ZV_STRUCTURE(name, type) {name, ZV_KIND(Structure, RenderStructure, type, type)},
#define ZV_STRUCTURE_VECTOR(name, type) \
    {name, ZV_KIND(StructureVector, RenderStructureVector, type, std::vector<type>)},
#define ZV_CONTAINER(name, type) {name, ZV_KIND(Container, RenderContainer, type, type)},
    static const std::unordered_map<std::string_view, TypedKind> kinds{
        ZV_TYPED_ENUMERATIONS(ZV_ENUMERATION) ZV_TYPED_PRIMITIVES(ZV_PRIMITIVE) ZV_TYPED_STRUCTURES(ZV_STRUCTURE)
            ZV_TYPED_STRUCTURE_VECTORS(ZV_STRUCTURE_VECTOR) ZV_TYPED_CONTAINERS(ZV_CONTAINER)};
#undef ZV_KIND
#undef ZV_ENUMERATION
#undef ZV_PRIMITIVE
#undef ZV_STRUCTURE
#undef ZV_STRUCTURE_VECTOR
#undef ZV_CONTAINER
    return kinds;
}

const TypedKind* Find(const std::string& typeName) {
    const auto& kinds = Kinds();
    const auto found = kinds.find(typeName);
    return found == kinds.end() ? nullptr : &found->second;
}

ReturnInfo Result(ResultCode code) {
    ReturnInfo result;
    result.Msg = code;
    return result;
}

// Renders a value of one family into the text, replacing it only with a whole text.
void Dump(std::string& jsonText, const TypedKind* kind, Family family, const void* value) {
    if (kind == nullptr || kind->family != family) {
        return;
    }
    json out;
    kind->render(out, value);
    jsonText = DumpCompact(out);
}

}  // namespace

ReturnInfo JsonConverter::AttributeDeSerialString(void*& value, const std::string& typeName) {
    try {
        const TypedKind* kind = Find(typeName);
        if (kind == nullptr) {
            return Result(ZV_RESULT_CODE(ERR, COM, JsonParseTypeNotFound, MDD_JsonConverter_cpp));
        }
        value = kind->create();
    } catch (const std::exception&) {
        return Result(ZV_RESULT_CODE(ERR, COM, DataFormattingError, MDD_JsonConverter_cpp));
    }
    return Result(kJsonOk);
}

ReturnInfo JsonConverter::DeleteVoidPtr(void*& value, const std::string& typeName) {
    const TypedKind* kind = Find(typeName);
    if (kind == nullptr) {
        return Result(ZV_RESULT_CODE(ERR, COM, JsonParseTypeNotFound, MDD_JsonConverter_cpp));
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
    try {
        const TypedKind* kind = Find(typeName);
        if (kind == nullptr) {
            return Result(ZV_RESULT_CODE(ERR, COM, JsonParseTypeNotFound, MDD_JsonConverter_cpp));
        }
        switch (kind->family) {
            case Family::Primitive:
                PrimitiveSerialString(jsonText, value, typeName);
                return Result(kJsonOk);
            case Family::Structure:
                StructSerialString(jsonText, value, typeName);
                return Result(kJsonOk);
            default: {
                json out;
                const ResultCode code = kind->render(out, value);
                jsonText = DumpCompact(out);
                return Result(code);
            }
        }
    } catch (const std::exception&) {
        return Result(ZV_RESULT_CODE(ERR, COM, DataFormattingError, MDD_JsonConverter_cpp));
    }
}

}  // namespace Varnix::PF::Serializer

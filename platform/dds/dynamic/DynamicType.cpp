/*
 * Builds and inspects run-time types on top of the Fast RTPS type factory. The static makers check
 * their arguments, let the engine build the type and wrap it in an immutable shared DynamicType;
 * DynamicTypeBuilder does the same for structures, member by member. Invalid arguments give a null
 * pointer, which the makers also refuse as an element, so a failure carries through nested calls.
 * Inspection wraps the engine's types anew, so two DynamicTypePtr may differ and still stand for
 * the same engine type.
 */
#include "dds/dynamic/DynamicType.h"

#include <map>

#include <fastrtps/types/DynamicTypeBuilder.h>
#include <fastrtps/types/DynamicTypeMember.h>
#include <fastrtps/types/MemberDescriptor.h>
#include <fastrtps/types/TypeDescriptor.h>

#include "NativeDynamic.h"

namespace Varnix::dds {

namespace {

// Both 8-bit integer kinds become the engine's byte. The rest are cast by number, so the values of
// TypeKind must stay equal to the engine's.
native::TypeKind EngineKind(TypeKind kind) {
    switch (kind) {
        case TypeKind::UInt8:
        case TypeKind::Int8:
            return native::TK_BYTE;
        default:
            return static_cast<native::TypeKind>(kind);
    }
}

// Lets through only the kinds that need no further description. Strings, collections and
// structures need a bound, an element or members and have makers of their own.
bool IsPrimitive(TypeKind kind) {
    switch (kind) {
        case TypeKind::Boolean:
        case TypeKind::Byte:
        case TypeKind::Int16:
        case TypeKind::Int32:
        case TypeKind::Int64:
        case TypeKind::UInt16:
        case TypeKind::UInt32:
        case TypeKind::UInt64:
        case TypeKind::Float32:
        case TypeKind::Float64:
        case TypeKind::Int8:
        case TypeKind::UInt8:
        case TypeKind::Char8:
            return true;
        default:
            return false;
    }
}

// Builds the type of a builder the factory made, and hands the builder back.
DynamicTypePtr BuildAndRelease(native::DynamicTypeBuilder* builder) {
    if (builder == nullptr) {
        return nullptr;
    }
    native::DynamicType_ptr type = builder->build();
    // The built type is held by its own shared pointer, so the builder can go back at once, also
    // when the build gave null.
    TypeFactory().delete_builder(builder);
    return WrapType(std::move(type));
}

}  // namespace

DynamicTypePtr WrapType(native::DynamicType_ptr type) {
    if (!type) {
        return nullptr;
    }
    return std::make_shared<const DynamicType>(std::make_unique<DynamicType::Native>(DynamicType::Native{type}));
}

DynamicType::DynamicType(std::unique_ptr<Native> native) : m_native(std::move(native)) {}
// Defaulted here because destroying the unique_ptr needs the complete Native.
DynamicType::~DynamicType() = default;

DynamicTypePtr DynamicType::Primitive(TypeKind kind) {
    return IsPrimitive(kind) ? WrapType(TypeFactory().get_primitive_type(EngineKind(kind))) : nullptr;
}

DynamicTypePtr DynamicType::String(std::uint32_t bound) {
    return bound == 0 ? nullptr : BuildAndRelease(TypeFactory().create_string_builder(bound));
}

DynamicTypePtr DynamicType::Array(const DynamicTypePtr& element, std::uint32_t dimension) {
    if (!element || dimension == 0) {
        return nullptr;
    }
    // The braces make a list of one size: each call adds a single dimension.
    return BuildAndRelease(TypeFactory().create_array_builder(NativeType(*element), {dimension}));
}

DynamicTypePtr DynamicType::Sequence(const DynamicTypePtr& element, std::uint32_t bound) {
    if (!element || bound == 0) {
        return nullptr;
    }
    return BuildAndRelease(TypeFactory().create_sequence_builder(NativeType(*element), bound));
}

DynamicTypePtr DynamicType::Map(const DynamicTypePtr& key, const DynamicTypePtr& value, std::uint32_t bound) {
    if (!key || !value || bound == 0) {
        return nullptr;
    }
    return BuildAndRelease(TypeFactory().create_map_builder(NativeType(*key), NativeType(*value), bound));
}

// Reports the engine's kind, not the one asked for: a type made with Primitive(TypeKind::Int8)
// comes back as the kind numbered TK_BYTE.
TypeKind DynamicType::Kind() const { return static_cast<TypeKind>(m_native->type->get_kind()); }

std::string DynamicType::Name() const { return m_native->type->get_name(); }

// One entry per dimension or limit: Array(element, 4) gives {4}, and a type without bounds gives
// an empty list.
std::vector<std::uint32_t> DynamicType::Bounds() const {
    std::vector<std::uint32_t> bounds;
    const native::DynamicType& type = *m_native->type;
    for (std::uint32_t i = 0; i < type.get_bounds_size(); ++i) {
        bounds.push_back(type.get_bounds(i));
    }
    return bounds;
}

DynamicTypePtr DynamicType::ElementType() const {
    switch (Kind()) {
        case TypeKind::Array:
        case TypeKind::Sequence:
        case TypeKind::Map:
            // For a map this is the type of its values, not of its keys.
            return WrapType(m_native->type->get_descriptor()->get_element_type());
        default:
            return nullptr;
    }
}

std::vector<DynamicType::Member> DynamicType::Members() const {
    std::vector<Member> members;
    if (Kind() != TypeKind::Structure) {
        return members;
    }
    // The ordered map sorts members by id, not by order of addition: ids 5 and 2 come out as 2, 5.
    std::map<native::MemberId, native::DynamicTypeMember*> byId;
    m_native->type->get_all_members(byId);
    for (const auto& [id, member] : byId) {
        members.push_back(Member{id, member->get_name(), WrapType(member->get_descriptor()->get_type())});
    }
    return members;
}

DynamicTypeBuilder::DynamicTypeBuilder(const std::string& name) {
    const native::TypeDescriptor descriptor(name, native::TK_STRUCTURE);
    // May give null, which the other methods check for: AddMember then returns an error and Build
    // null.
    m_builder = TypeFactory().create_custom_builder(&descriptor, name);
}

DynamicTypeBuilder::~DynamicTypeBuilder() {
    if (m_builder != nullptr) {
        TypeFactory().delete_builder(static_cast<native::DynamicTypeBuilder*>(m_builder));
    }
}

int DynamicTypeBuilder::AddMember(MemberId id, const std::string& name, const DynamicTypePtr& type) {
    if (m_builder == nullptr || !type) {
        return native::ReturnCode_t::RETCODE_BAD_PARAMETER;
    }
    native::MemberDescriptor member;
    member.set_id(id);
    member.set_name(name);
    member.set_type(NativeType(*type));
    return static_cast<native::DynamicTypeBuilder*>(m_builder)->add_member(&member)();
}

DynamicTypePtr DynamicTypeBuilder::Build() {
    // Unlike BuildAndRelease, this keeps the builder, which the destructor hands back to the
    // factory.
    return m_builder == nullptr ? nullptr : WrapType(static_cast<native::DynamicTypeBuilder*>(m_builder)->build());
}

}  // namespace Varnix::dds

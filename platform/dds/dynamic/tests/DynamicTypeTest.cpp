/*
 * Checks dynamic types by what they report about themselves: kind, bounds, element type, name and
 * members. No sample is made here. Finished types are reused as parts of larger ones, and requests
 * that cannot be met are expected to give a null type or, when adding a member, a non-zero result.
 */
#include <gtest/gtest.h>

#include "dds/dynamic/DynamicType.h"

namespace Varnix::dds {
namespace {

TEST(DynamicType, FactoriesGiveTheKindAndBoundsAsked) {
    const DynamicTypePtr byte = DynamicType::Primitive(TypeKind::UInt8);
    ASSERT_TRUE(byte);
    EXPECT_EQ(byte->Kind(), TypeKind::Byte);  // the engine has one 8-bit kind
    EXPECT_EQ(DynamicType::Primitive(TypeKind::Float64)->Kind(), TypeKind::Float64);

    const DynamicTypePtr text = DynamicType::String(80);
    EXPECT_EQ(text->Kind(), TypeKind::String8);
    // The braces make a list with the single entry 80, not a vector of 80 entries.
    EXPECT_EQ(text->Bounds(), std::vector<std::uint32_t>{80});

    const DynamicTypePtr array = DynamicType::Array(DynamicType::Primitive(TypeKind::UInt16), 8);
    EXPECT_EQ(array->Kind(), TypeKind::Array);
    EXPECT_EQ(array->Bounds(), std::vector<std::uint32_t>{8});
    EXPECT_EQ(array->ElementType()->Kind(), TypeKind::UInt16);

    const DynamicTypePtr sequence = DynamicType::Sequence(byte, 0x7FFFFFFF);
    EXPECT_EQ(sequence->Kind(), TypeKind::Sequence);
    // The largest signed 32-bit value, expected back unchanged.
    EXPECT_EQ(sequence->Bounds(), std::vector<std::uint32_t>{0x7FFFFFFF});

    const DynamicTypePtr map = DynamicType::Map(DynamicType::String(100), DynamicType::String(100), 255);
    EXPECT_EQ(map->Kind(), TypeKind::Map);
    EXPECT_EQ(map->Bounds(), std::vector<std::uint32_t>{255});
    // For a map this is the value type, so the bound is the string's 100 and not the map's own
    // 255.
    EXPECT_EQ(map->ElementType()->Bounds(), std::vector<std::uint32_t>{100});
}

TEST(DynamicType, ZeroBoundsAndMissingPartsAreRefused) {
    // The engine would quietly turn a bound of 0 into one of its defaults (100 items, 255 characters).
    const DynamicTypePtr byte = DynamicType::Primitive(TypeKind::Byte);
    EXPECT_FALSE(DynamicType::String(0));
    EXPECT_FALSE(DynamicType::Array(byte, 0));
    EXPECT_FALSE(DynamicType::Sequence(byte, 0));
    EXPECT_FALSE(DynamicType::Map(byte, byte, 0));
    // A null element gives a null type, so the result of a refused factory call can be passed
    // straight into another factory.
    EXPECT_FALSE(DynamicType::Sequence(nullptr, 4));
    // Structs come from DynamicTypeBuilder, not from this factory.
    EXPECT_FALSE(DynamicType::Primitive(TypeKind::Structure));
}

TEST(DynamicType, StructsKeepNameMembersInOrderAndRefuseADuplicateName) {
    DynamicTypeBuilder inner;
    ASSERT_EQ(inner.AddMember(0, "In.A", DynamicType::Primitive(TypeKind::UInt32)), 0);
    const DynamicTypePtr nested = inner.Build();
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->Name(), "");

    DynamicTypeBuilder outer("Obj");
    EXPECT_EQ(outer.AddMember(0, "A", DynamicType::Primitive(TypeKind::Int16)), 0);
    EXPECT_EQ(outer.AddMember(1, "In", nested), 0);
    // Both refused calls pass id 2, the next free one, since a refused member uses up no id.
    EXPECT_NE(outer.AddMember(2, "A", DynamicType::Primitive(TypeKind::Int16)), 0);
    EXPECT_NE(outer.AddMember(2, "B", nullptr), 0);
    // The refusals do not spoil the builder: it still gives a struct with the two members accepted
    // before them.
    const DynamicTypePtr type = outer.Build();
    ASSERT_TRUE(type);
    EXPECT_EQ(type->Kind(), TypeKind::Structure);
    EXPECT_EQ(type->Name(), "Obj");
    const std::vector<DynamicType::Member> members = type->Members();
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0].id, 0u);
    EXPECT_EQ(members[0].name, "A");
    EXPECT_EQ(members[1].id, 1u);
    // The nested struct keeps its own members, reached through the type of the outer member.
    EXPECT_EQ(members[1].type->Members().at(0).name, "In.A");
}

}  // namespace
}  // namespace Varnix::dds

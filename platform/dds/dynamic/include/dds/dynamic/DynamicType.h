#pragma once
// Dynamic types of the DDS engine, built at run time: primitive, string, array, sequence and map types and the
// structs made of them. The engine itself stays behind this header; NativeDynamic.h (beside the sources)
// hands the engine's own objects to the code that registers types and reads samples.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Varnix::dds {

using MemberId = std::uint32_t;

// Type kinds, numbered as in the OMG DDS-XTypes type system. The engine has no distinct 8-bit kinds: UInt8 and
// Int8 members are made, and reported, as Byte.
enum class TypeKind : std::uint8_t {
    None = 0x00,
    Boolean = 0x01,
    Byte = 0x02,
    Int16 = 0x03,
    Int32 = 0x04,
    Int64 = 0x05,
    UInt16 = 0x06,
    UInt32 = 0x07,
    UInt64 = 0x08,
    Float32 = 0x09,
    Float64 = 0x0A,
    Int8 = 0x0C,
    UInt8 = 0x0D,
    Char8 = 0x10,
    String8 = 0x20,
    Structure = 0x51,
    Sequence = 0x60,
    Array = 0x61,
    Map = 0x62,
};

class DynamicType;
using DynamicTypePtr = std::shared_ptr<const DynamicType>;

// A built type; immutable and shared. The factories answer null when the engine refuses.
class DynamicType {
public:
    struct Native;  // the engine's type, NativeDynamic.h

    static DynamicTypePtr Primitive(TypeKind kind);
    // A bound of 0 is refused: the engine would silently take a default bound instead.
    static DynamicTypePtr String(std::uint32_t bound);
    static DynamicTypePtr Array(const DynamicTypePtr& element, std::uint32_t dimension);
    static DynamicTypePtr Sequence(const DynamicTypePtr& element, std::uint32_t bound);
    static DynamicTypePtr Map(const DynamicTypePtr& key, const DynamicTypePtr& value, std::uint32_t bound);

    struct Member {
        MemberId id;
        std::string name;
        DynamicTypePtr type;
    };

    TypeKind Kind() const;
    std::string Name() const;
    // A string's, sequence's or map's bound, or an array's dimensions.
    std::vector<std::uint32_t> Bounds() const;
    // The element type of an array, sequence or map (its value type); null for other kinds.
    DynamicTypePtr ElementType() const;
    // The members of a struct, in order; empty for other kinds.
    std::vector<Member> Members() const;

    explicit DynamicType(std::unique_ptr<Native> native);
    ~DynamicType();
    DynamicType(const DynamicType&) = delete;
    DynamicType& operator=(const DynamicType&) = delete;
    const Native& GetNative() const { return *m_native; }

private:
    std::unique_ptr<Native> m_native;
};

// A struct type being built. The engine's builder is handed back when this object goes.
class DynamicTypeBuilder {
public:
    // A struct named `name`, or without a name when it is empty.
    explicit DynamicTypeBuilder(const std::string& name = {});
    ~DynamicTypeBuilder();
    DynamicTypeBuilder(const DynamicTypeBuilder&) = delete;
    DynamicTypeBuilder& operator=(const DynamicTypeBuilder&) = delete;

    // 0 when the member was added. Members take ids 0, 1, 2 ... in the order they are added, whatever `id`
    // says, so callers add them with that counter.
    int AddMember(MemberId id, const std::string& name, const DynamicTypePtr& type);
    // The struct with the members added so far; null when the engine refuses.
    DynamicTypePtr Build();

private:
    void* m_builder;  // the engine's builder
};

}  // namespace Varnix::dds

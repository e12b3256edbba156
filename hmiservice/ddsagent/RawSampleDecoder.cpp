/*
 * Turns an XML type description into a flat list of copy pieces per member, then uses the list to
 * move raw samples into values. Build parses the text, gathers the definitions by name and lets
 * Layout walk the object's members with two cursors: a raw position running through the sample and
 * a value offset starting at 0 for each member. Counts, offsets and sizes are checked there
 * against the sample length, so Copy needs one length comparison per sample. Refusals travel as
 * exceptions inside Build and leave it as a state: Refused for good, Unbuilt for another try with
 * a later sample.
 */
#include "ddsagent/RawSampleDecoder.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <exception>
#include <limits>

#include <tinyxml2.h>

#include "common/LogStatement.h"
#include "objectmodel/IecTypeSizes.h"

namespace Varnix::PF::DDSAgent {

namespace {

using tinyxml2::XMLElement;

#define ZV_FN_BUILD "Varnix::PF::DDSAgent::RawSampleDecoder::Build"

constexpr std::uint8_t kDefaultAlignment = 4;
// What a description may make of a sample of n bytes: its values hold at most 16 n + 64 KiB bytes, and laying it
// out takes at most 2 n + 64 Ki steps, each a piece or a member of a definition visited; aligned layouts of real
// objects stay far below.
constexpr std::int64_t kValueBytesPerSampleByte = 16;
constexpr std::int64_t kStepsPerSampleByte = 2;
// For a sample of 100 bytes this allows 1600 + 65536 = 67136 value bytes and 200 + 65536 = 65736
// steps, so short samples still leave room for ordinary descriptions.
constexpr std::int64_t kBudgetBase = 65536;
// Definitions of real objects nest far less deep.
constexpr std::size_t kDeepestNesting = 64;
// No count or offset of a description exceeds this; sums of a few of them stay far from overflowing.
constexpr std::int64_t kLargestNumber = std::int64_t{1} << 40;

// Why a description is refused. All but kUnusable depend on the sample's length: a longer sample may fit.
enum class Reason : std::uint8_t {
    kUnusable,
    kSampleTooLong,
    kBeyondSample,
    kMoreElementsThanSample,
    kValuesTooLarge,
    kTooManySteps,
    kShortSample,  // shorter than a description laid out for a longer one
};

// True the first time a reason is given; `given` remembers the reasons.
bool FirstTime(std::uint32_t& given, Reason reason) {
    // Each reason owns one bit, its place in the enum: kBeyondSample is 2 and uses bit value 4.
    // The 32-bit word therefore limits the enum to 32 reasons.
    const std::uint32_t bit = 1u << static_cast<unsigned>(reason);
    const bool first = (given & bit) == 0;
    given |= bit;
    return first;
}

// Thrown by the layout, caught by Build; never leaves it.
struct Refusal {
    // Not derived from std::exception, so Build's handler for library exceptions does not take it
    // and the reason reaches its own handler.
    Reason reason;
    std::string text;
};

// The default reason makes a refusal final; a check whose outcome depends on the sample length
// must pass its own reason, or the description is not tried again.
[[noreturn]] void Refuse(std::string text, Reason reason = Reason::kUnusable) {
    throw Refusal{reason, std::move(text)};
}

// A missing attribute reads as empty text, which Decimal then refuses wherever a number is needed.
std::string Attribute(const XMLElement* element, const char* name) {
    const char* value = element->Attribute(name);
    return value == nullptr ? std::string() : std::string(value);
}

std::string NameOf(const XMLElement* element) { return Attribute(element, "name"); }

// The lambda takes an unsigned char because std::tolower is undefined for negative values, which a
// plain char may hold for non-ASCII text.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// The whole text must be digits within the limit: "12" passes, while "12 ", "+3" and an empty text
// are refused, since from_chars skips no blanks and takes no plus sign.
std::int64_t Decimal(std::string_view text, const char* attribute, const std::string& member) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0 ||
        value > kLargestNumber) {
        Refuse(std::string("attribute ") + attribute + " of member " + member + " is not a decimal number");
    }
    return value;
}

std::int64_t Number(const XMLElement* element, const char* attribute) {
    return Decimal(Attribute(element, attribute), attribute, NameOf(element));
}

// A name starting with a digit marks a gap. A missing or empty name does not, so such an element
// is treated as a member.
bool IsGap(const XMLElement* element) {
    const char* name = element->Attribute("name");
    return name != nullptr && name[0] >= '0' && name[0] <= '9';
}

// The presence of the attribute decides; its value is not looked at.
bool IsStruct(const XMLElement* element) { return element->Attribute("structFlag") != nullptr; }

// RoundUp(5, 4) is 8 and RoundUp(8, 4) stays 8. Alignments of 1 or less return the value
// unchanged, which also keeps 0 out of the division.
std::int64_t RoundUp(std::int64_t value, std::int64_t alignment) {
    return alignment <= 1 ? value : (value + alignment - 1) / alignment * alignment;
}

// 0 stands for a type the table does not hold; KindOf relies on this to tell scalars from the
// rest, so a kScalar type has a size above 0 and can be divided by.
std::int64_t IecSize(const std::string& type) {
    const auto& sizes = Serializer::IecTypeSizeMap();
    const auto found = sizes.find(type);
    return found == sizes.end() ? 0 : found->second;
}

// The kinds of member by their lower-case type name.
enum class Kind : std::uint8_t { kNone, kScalar, kBBool, kText, kWText, kBit, kArray, kStruct };

// Expects the name in lower case. The array test comes last and matches "array" anywhere in the
// name, so exact names take precedence.
Kind KindOf(const std::string& type) {
    if (IecSize(type) > 0) {
        return Kind::kScalar;
    }
    if (type == "bbool") {
        return Kind::kBBool;
    }
    if (type == "string") {
        return Kind::kText;
    }
    if (type == "wstring") {
        return Kind::kWText;
    }
    if (type == "bit") {
        return Kind::kBit;
    }
    return type.find("array") != std::string::npos ? Kind::kArray : Kind::kNone;
}

// The element kind of an array type name, named by what follows its first six characters ("array_int" -> "int");
// an element of no other kind is a struct.
Kind ElementKindOf(const std::string& type, std::string& element) {
    element = type.size() > 6 ? type.substr(6) : std::string();
    const Kind kind = KindOf(element);
    return kind == Kind::kNone || kind == Kind::kArray ? Kind::kStruct : kind;
}

// A member of a definition as its element describes it, read once however often the definition is laid out.
// Gaps and members of no kind take no part in a layout and are left out.
struct DefinitionMember {
    Kind kind = Kind::kNone;
    std::int64_t offset = 0;
    // Scalar: bytes; text and bit: "arrayDimensions" bytes; wide text: "arrayDimensions" characters; array: "length".
    std::int64_t size = 0;
    // Bits, texts and both boolean and wide elements need no elementSize; their sizes are fixed in
    // ArrayLayout.
    Kind elementKind = Kind::kNone;          // array
    std::int64_t elementSize = 0;            // array of scalars: bytes; of structs: "typeLen"
    const XMLElement* definition = nullptr;  // struct, array of structs
};

// Lays out the members of one description for samples of a given length.
class Layout {
public:
    // The limit of one value is capped at the 32-bit maximum because FieldRecord stores its
    // offsets in 32 bits. m_valueBudget starts from m_valueLimit, which must therefore stay
    // declared before it.
    Layout(const std::map<std::string, const XMLElement*>& definitions, std::int64_t sampleLength)
        : m_definitions(definitions),
          m_sampleLength(sampleLength),
          m_stepBudget(kStepsPerSampleByte * sampleLength + kBudgetBase),
          m_valueLimit(std::min<std::int64_t>(kValueBytesPerSampleByte * sampleLength + kBudgetBase,
                                              std::numeric_limits<std::int32_t>::max())),
          m_valueBudget(m_valueLimit) {}

    // The pieces and value size of one top-level member at raw position r, which moves past it.
    std::int64_t TopLevel(const XMLElement* member, std::int64_t& r, std::int64_t alignment,
                          std::vector<FieldRecord>& records) {
        std::int64_t size = 0;
        if (IsStruct(member)) {
            // The raw position moves by the declared "length", however many bytes the pieces
            // cover; the pieces find their bytes by the members' own offsets from r.
            const std::int64_t length = Number(member, "length");
            StructLayout(Definition(member), r, size, alignment, records);
            Advance(r, length);
        } else {
            size = TopLevelPlain(member, Lower(Attribute(member, "typeInfo")), r, alignment, records);
        }
        // Charged before Build allocates the value, so an oversized description is refused without
        // the memory being taken.
        SpendValueBytes(size);
        return size;
    }

    // A gap uses up raw bytes but yields no value and no pieces.
    void Gap(const XMLElement* member, std::int64_t& r) { Advance(r, Number(member, "arrayDimensions")); }

private:
    std::int64_t TopLevelPlain(const XMLElement* member, const std::string& type, std::int64_t& r,
                               std::int64_t alignment, std::vector<FieldRecord>& records) {
        switch (KindOf(type)) {
            case Kind::kScalar: {
                const std::int64_t size = IecSize(type);
                Add(records, 0, r, size);
                Advance(r, size);
                return size;
            }
            case Kind::kBBool:
                Add(records, 0, r, 1, 1);
                Advance(r, 1);
                return 1;
            case Kind::kText: {
                const std::int64_t length = Number(member, "arrayDimensions");
                Add(records, 0, r, length);
                Advance(r, length);
                return length;
            }
            case Kind::kWText: {
                const std::int64_t count = Number(member, "arrayDimensions");
                // The whole range is checked before the loop, so a huge count is refused at once
                // instead of after many pieces.
                CheckRaw(r, 2 * count);
                for (std::int64_t i = 0; i < count; ++i) {
                    // One piece per character, because Copy reverses bytes within a piece: a
                    // single piece for the text would also reverse the order of the characters.
                    Add(records, 2 * i, r + 2 * i, 2);
                }
                Advance(r, 2 * count);
                return 2 * count;
            }
            case Kind::kBit: {
                const std::int64_t mask = Number(member, "mask");
                // A length of 0 marks a bit piece for Copy, which tests the raw byte against the
                // mask and writes 0 or 1. Only the low 8 bits of the mask count, and the bit still
                // uses up one whole raw byte.
                Add(records, 0, r, 0, 0, static_cast<std::uint8_t>(mask & 0xFF));
                Advance(r, 1);
                return 1;
            }
            case Kind::kArray:
                return TopLevelArray(member, type, r, alignment, records);
            default:
                return 0;  // "?" and kinds without pieces
        }
    }

    std::int64_t TopLevelArray(const XMLElement* member, const std::string& type, std::int64_t& r,
                               std::int64_t alignment, std::vector<FieldRecord>& records) {
        const std::int64_t count = Dimensions(member);
        std::string element;
        const Kind kind = ElementKindOf(type, element);
        if (kind != Kind::kStruct) {
            // Elements lie packed in both the sample and the value: dimensions "2,3" of a 4-byte
            // scalar give 6 pieces and 24 bytes on each side.
            const std::int64_t itemSize = kind == Kind::kScalar ? IecSize(element) : kind == Kind::kWText ? 2 : 1;
            CheckRaw(r, count * itemSize);
            for (std::int64_t i = 0; i < count; ++i) {
                Add(records, i * itemSize, r + i * itemSize, itemSize, kind == Kind::kBBool ? 1 : 0);
            }
            Advance(r, count * itemSize);
            return count * itemSize;
        }
        const std::int64_t elementLength = ElementLength(member);
        const XMLElement* definition = Definition(member);
        std::int64_t v = 0;
        // For structs the dimensions are counted in bytes: 24 with a typeLen of 8 gives 3
        // elements, and a remainder smaller than an element is left out.
        for (std::int64_t i = 0; i < count / elementLength; ++i) {
            // v carries on from element to element, each starting at the rounded end of the one
            // before, while the raw side steps by typeLen.
            StructLayout(definition, r, v, alignment, records);
            Advance(r, elementLength);
        }
        return v;
    }

    // Lays out definition d at raw base b from value start v, which moves to the struct's rounded end.
    void StructLayout(const XMLElement* d, std::int64_t b, std::int64_t& v, std::int64_t a,
                      std::vector<FieldRecord>& records) {
        // m_active holds the chain of definitions from the outermost to this one. Finding d in it
        // means endless recursion; the same definition used twice side by side is allowed, as it
        // has been popped by then.
        if (std::find(m_active.begin(), m_active.end(), d) != m_active.end()) {
            Refuse("definition " + NameOf(d) + " contains itself");
        }
        if (m_active.size() == kDeepestNesting) {
            Refuse("definition " + NameOf(d) + " lies more than " + std::to_string(kDeepestNesting) +
                   " definitions deep");
        }
        // A refusal further down leaves this entry in place, which does no harm because it ends
        // the Build and the Layout with it.
        m_active.push_back(d);
        // l is the distance from the struct's value start v to its next free byte.
        std::int64_t l = 0;
        // The loop holds a reference into m_members while nested structs add entries; this works
        // because std::map does not move its elements on insertion.
        for (const DefinitionMember& m : Members(d)) {
            // Counted per member as well as per piece, so members that yield no piece, such as
            // arrays of length 0, cannot make the walk unbounded.
            Spend("the description has too many members for the sample");
            const std::int64_t o = b + m.offset;
            if (m.kind == Kind::kStruct) {
                // A nested struct starts on a multiple of a: with v = 8, l = 5 and a = 4 it starts
                // at 16. If it ends at 24, l becomes 16.
                std::int64_t s = RoundUp(v + l, a);
                StructLayout(m.definition, o, s, a, records);
                l = s - v;
                continue;
            }
            MemberLayout(m, o, v, l, a, records);
        }
        // Drops the padding left by nested structs, so that the end is measured from the last
        // piece that copies bytes.
        while (!records.empty() && !records.back().copy) {
            records.pop_back();
        }
        // With a last piece at 8 of length 2 and a = 4, e is 10, the padding piece covers 2 bytes
        // and v moves to 12.
        const std::int64_t e = records.empty() ? v : std::int64_t{records.back().valueOffset} + records.back().length;
        // The padding piece has no source, so Copy passes over it and the raw offset of 0 has no
        // meaning.
        Add(records, e, 0, RoundUp(e, a) - e, 0, 0xFF, false);
        v = RoundUp(e, a);
        m_active.pop_back();
    }

    // The members of definition d that take part in its layout, read at its first layout.
    const std::vector<DefinitionMember>& Members(const XMLElement* d) {
        // Reading once matters because a definition may be laid out many times, for example for
        // each element of an array. An entry left half filled by a refusal is not seen again, as
        // the Layout ends with it.
        const auto [found, added] = m_members.try_emplace(d);
        if (added) {
            for (const XMLElement* m = d->FirstChildElement(); m != nullptr; m = m->NextSiblingElement()) {
                if (IsGap(m)) {
                    continue;
                }
                DefinitionMember member;
                // Read before the kind is known, so a missing offset refuses the description even
                // on a member that yields no pieces.
                member.offset = Number(m, "offset");
                if (IsStruct(m)) {
                    member.kind = Kind::kStruct;
                    member.definition = Definition(m);
                } else {
                    ReadPlainMember(m, Lower(Attribute(m, "typeInfo")), member);
                }
                if (member.kind != Kind::kNone) {
                    found->second.push_back(member);
                }
            }
        }
        return found->second;
    }

    void ReadPlainMember(const XMLElement* m, const std::string& type, DefinitionMember& member) const {
        member.kind = KindOf(type);
        switch (member.kind) {
            case Kind::kScalar:
                member.size = IecSize(type);
                break;
            case Kind::kText:
            case Kind::kWText:
            case Kind::kBit:
                member.size = Number(m, "arrayDimensions");
                break;
            case Kind::kArray: {
                // Here the array size is in bytes, unlike the element count that a top-level array
                // of plain elements takes from its dimensions; ArrayLayout divides it by the
                // element size.
                member.size = Number(m, "length");
                std::string element;
                member.elementKind = ElementKindOf(type, element);
                if (member.elementKind == Kind::kScalar) {
                    member.elementSize = IecSize(element);
                } else if (member.elementKind == Kind::kStruct) {
                    // ElementLength refuses 0, so the division in ArrayLayout has a divisor above
                    // 0.
                    member.elementSize = ElementLength(m);
                    member.definition = Definition(m);
                }
                break;
            }
            default:
                break;
        }
    }

    void MemberLayout(const DefinitionMember& m, std::int64_t o, std::int64_t v, std::int64_t& l, std::int64_t a,
                      std::vector<FieldRecord>& records) {
        // Rounds l up, adds one piece there and moves l past it. With l = 1 and alignment 4 a
        // 4-byte piece goes to v + 4 and l becomes 8. Rounding the distance instead of v + l is
        // enough for power-of-two alignments, because each struct starts on a multiple of a.
        const auto piece = [&](std::int64_t alignment, std::int64_t raw, std::int64_t length, std::uint8_t flag = 0) {
            l = RoundUp(l, std::max<std::int64_t>(1, alignment));
            Add(records, v + l, raw, length, flag);
            l += length;
        };
        switch (m.kind) {
            case Kind::kScalar:
                // A scalar is aligned to its own size but to no more than a: 8 bytes with a = 4 go
                // to a multiple of 4, and with a = 1 members are packed.
                piece(std::min(a, m.size), o, m.size);
                break;
            case Kind::kText:
                piece(1, o, m.size);
                break;
            case Kind::kBBool:
                piece(1, o, 1, 1);
                break;
            case Kind::kWText:
                CheckRaw(o, 2 * m.size);
                for (std::int64_t i = 0; i < m.size; ++i) {
                    piece(std::min<std::int64_t>(a, 2), o + 2 * i, 2);
                }
                break;
            case Kind::kBit:
                // Inside a definition a bit member is copied as whole bytes without a mask, unlike
                // a bit at top level.
                piece(std::min(a, m.size), o, m.size);
                break;
            case Kind::kArray:
                ArrayLayout(m, o, v, l, a, records, piece);
                break;
            default:
                break;
        }
    }

    // piece holds l of the caller by reference, the same variable that is passed here as l, so
    // both ways of moving it stay in step.
    template <class Piece>
    void ArrayLayout(const DefinitionMember& m, std::int64_t o, std::int64_t v, std::int64_t& l, std::int64_t a,
                     std::vector<FieldRecord>& records, Piece piece) {
        const std::int64_t length = m.size;
        switch (m.elementKind) {
            case Kind::kScalar: {
                const std::int64_t c = m.elementSize;
                // Only whole elements count: a length of 10 with 4-byte elements gives 2 pieces
                // over 8 bytes.
                CheckRaw(o, length / c * c);
                for (std::int64_t i = 0; i < length / c; ++i) {
                    piece(std::min(a, c), o + i * c, c);
                }
                break;
            }
            case Kind::kWText:
                CheckRaw(o, length / 2 * 2);
                for (std::int64_t i = 0; i < length / 2; ++i) {
                    // Wide characters in an array follow the previous member without alignment,
                    // whereas those of a wide text member are aligned to at most 2.
                    piece(1, o + 2 * i, 2);
                }
                break;
            case Kind::kText:
            case Kind::kBit:
                piece(1, o, length);
                break;
            case Kind::kBBool:
                CheckRaw(o, length);
                for (std::int64_t j = 0; j < length; ++j) {
                    piece(1, o + j, 1, 1);
                }
                break;
            default:
                for (std::int64_t i = 0; i < length / m.elementSize; ++i) {
                    // Each element starts on a multiple of a in the value, so elements may lie
                    // further apart there than their typeLen in the sample.
                    std::int64_t s = RoundUp(v + l, a);
                    StructLayout(m.definition, o + i * m.elementSize, s, a, records);
                    l = s - v;
                }
                break;
        }
    }

    const XMLElement* Definition(const XMLElement* member) const {
        // The member's "hash" is looked up among the names of the definitions that Build
        // collected.
        const std::string hash = Attribute(member, "hash");
        const auto found = m_definitions.find(hash);
        if (found == m_definitions.end()) {
            Refuse("member " + NameOf(member) + " names no definition " + hash);
        }
        return found->second;
    }

    // The raw length of one struct element of an array.
    static std::int64_t ElementLength(const XMLElement* member) {
        const std::int64_t length = Number(member, "typeLen");
        if (length == 0) {
            Refuse("member " + NameOf(member) + " has a typeLen of 0");
        }
        return length;
    }

    // The product of the comma-separated counts of "arrayDimensions".
    std::int64_t Dimensions(const XMLElement* member) const {
        const std::string text = Attribute(member, "arrayDimensions");
        std::int64_t product = 1;
        std::size_t start = 0;
        do {
            // "2,3" gives 6. Without a further comma the end of the text closes the last count,
            // and start then lies past it, which ends the loop. A trailing comma leaves an empty
            // count, which Decimal refuses.
            const std::size_t comma = std::min(text.find(',', start), text.size());
            const std::int64_t count =
                Decimal(std::string_view(text).substr(start, comma - start), "arrayDimensions", NameOf(member));
            // A coarse bound that keeps the product from overflowing; the exact fit is left to
            // CheckRaw. With 10 sample bytes and a second count of 50 the limit is 80 / 50 + 1 =
            // 2, so "2,50" passes here and "3,50" is refused. A count of 0 skips the division.
            if (count != 0 && product > m_sampleLength * 8 / count + 1) {
                Refuse("member " + NameOf(member) + " describes more elements than the sample holds",
                       Reason::kMoreElementsThanSample);
            }
            product *= count;
            start = comma + 1;
        } while (start <= text.size());
        return product;
    }

    // Pieces read bytes [raw, raw + length) of the sample; nothing beyond it.
    void CheckRaw(std::int64_t raw, std::int64_t length) const {
        // Compares with the bytes left instead of adding raw and length. With 10 sample bytes, raw
        // 8 and length 4 are refused as only 2 are left; a length of 0 at raw 10 passes.
        if (raw < 0 || length < 0 || raw > m_sampleLength || length > m_sampleLength - raw) {
            Refuse("a member lies beyond the sample of " + std::to_string(m_sampleLength) + " bytes",
                   Reason::kBeyondSample);
        }
    }

    // Top-level members lie back to back within the sample.
    void Advance(std::int64_t& r, std::int64_t bytes) const {
        CheckRaw(r, bytes);
        r += bytes;
    }

    void SpendValueBytes(std::int64_t bytes) {
        // The budget spans all top-level members together, while Add limits each single value.
        m_valueBudget -= bytes;
        if (m_valueBudget < 0) {
            Refuse("the values would be too large for the sample", Reason::kValuesTooLarge);
        }
    }

    // One step of the layout.
    void Spend(const char* refusal) {
        // Definitions that each use the next one twice double the work per level, so the depth
        // limit alone would not bound it.
        if (--m_stepBudget < 0) {
            Refuse(refusal, Reason::kTooManySteps);
        }
    }

    void Add(std::vector<FieldRecord>& records, std::int64_t valueOffset, std::int64_t raw, std::int64_t length,
             std::uint8_t boolFlag = 0, std::uint8_t mask = 0xFF, bool copy = true) {
        if (copy) {
            // A bit piece has length 0 but reads one byte, hence the minimum of 1. Padding reads
            // nothing and is not checked.
            CheckRaw(raw, std::max<std::int64_t>(length, 1));
        }
        Spend("the description has too many pieces for the sample");
        // Must come before the casts below: it keeps offset and length within 32 bits. The raw
        // offset fits because Build refuses samples longer than that.
        if (valueOffset + length > m_valueLimit) {
            Refuse("the description has too many pieces for the sample", Reason::kValuesTooLarge);
        }
        FieldRecord record;
        record.boolFlag = boolFlag;
        record.mask = length == 0 ? mask : 0xFF;
        record.valueOffset = static_cast<std::int32_t>(valueOffset);
        record.rawOffset = static_cast<std::int32_t>(raw);
        record.length = static_cast<std::int32_t>(length);
        record.copy = copy;
        records.push_back(record);
    }

    // Held by reference, and its elements belong to the XML document in Build, so a Layout must
    // not outlive either. The pieces it produces hold only numbers and can.
    const std::map<std::string, const XMLElement*>& m_definitions;
    const std::int64_t m_sampleLength;
    std::int64_t m_stepBudget;
    const std::int64_t m_valueLimit;          // of one value
    std::int64_t m_valueBudget;               // of all values
    std::vector<const XMLElement*> m_active;  // definitions being laid out, outermost first
    std::map<const XMLElement*, std::vector<DefinitionMember>> m_members;
};

}  // namespace

// Clears the old layout first and works in local variables, so anything but Ready leaves the
// decoder without templates and pieces. The sample length sets the limits for the layout, and
// later samples may be longer or shorter as long as Copy finds the bytes it needs.
DescriptionState RawSampleDecoder::Build(std::string_view xmlText, const std::map<std::string, std::uint8_t>& alignInfo,
                                         std::uint32_t sampleLength) {
    m_templates.clear();
    m_records.clear();
    m_rawEnd = 0;
    std::vector<AttributeData> templates;
    std::vector<std::vector<FieldRecord>> byPosition;
    std::int64_t rawEnd = 0;
    try {
        if (sampleLength > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
            Refuse("the sample is too long", Reason::kSampleTooLong);
        }
        tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
        if (document.Parse(xmlText.data(), xmlText.size()) != tinyxml2::XML_SUCCESS) {
            Refuse(std::string("the text is not XML: ") + document.ErrorStr());
        }
        const XMLElement* root = document.FirstChildElement();
        // The last child of the root holds the object itself, and its first child lists the
        // members to deliver.
        const XMLElement* object = root == nullptr ? nullptr : root->LastChildElement();
        const XMLElement* objectDefinition = object == nullptr ? nullptr : object->FirstChildElement();
        if (objectDefinition == nullptr) {
            Refuse("it has no object definition");
        }
        std::map<std::string, const XMLElement*> definitions;
        // Takes the first child of each element under the root, the object's included. When a name
        // occurs twice, the later definition replaces the earlier one.
        for (const XMLElement* type = root->FirstChildElement(); type != nullptr; type = type->NextSiblingElement()) {
            if (const XMLElement* definition = type->FirstChildElement(); definition != nullptr) {
                definitions[NameOf(definition)] = definition;
            }
        }
        // Gaps are counted too, so an index may lie beyond the number of real members. Positions
        // that no member claims keep an empty template and no pieces.
        std::size_t count = 0;
        for (const XMLElement* m = objectDefinition->FirstChildElement(); m != nullptr; m = m->NextSiblingElement()) {
            ++count;
        }
        templates.resize(count);
        byPosition.resize(count);
        Layout layout(definitions, sampleLength);
        std::int64_t r = 0;
        for (const XMLElement* m = objectDefinition->FirstChildElement(); m != nullptr; m = m->NextSiblingElement()) {
            if (IsGap(m)) {
                layout.Gap(m, r);
                continue;
            }
            const std::string name = NameOf(m);
            const std::int64_t index = Number(m, "index");
            // Number has already refused negative values, so the upper bound is enough. If two
            // members share an index, the later one replaces both template and pieces.
            if (index >= static_cast<std::int64_t>(count)) {
                Refuse("member " + name + " has index " + std::to_string(index) + " outside the " +
                       std::to_string(count) + " values");
            }
            // The alignment is looked up by member name and holds for all structs nested in that
            // member.
            const auto aligned = alignInfo.find(name);
            const std::uint8_t alignment = aligned == alignInfo.end() ? kDefaultAlignment : aligned->second;
            if (alignment == 0) {
                Refuse("member " + name + " has an alignment of 0");
            }
            std::vector<FieldRecord> records;
            const std::int64_t size = layout.TopLevel(m, r, alignment, records);
            AttributeData value;
            value.Name = name;
            value.DataType = Upper(Attribute(m, "typeInfo"));
            // Copy reduces the raw byte of such a member to 0 or 1, so it is delivered under the
            // plain BOOL names.
            if (value.DataType == "BBOOL") {
                value.DataType = "BOOL";
            } else if (value.DataType == "ARRAY_BBOOL") {
                value.DataType = "ARRAY_BOOL";
            }
            // Filled with zeros, so the padding between pieces, which Copy does not write, starts
            // out as 0.
            value.Value.assign(static_cast<std::size_t>(size), 0);
            templates[index] = std::move(value);
            byPosition[index] = std::move(records);
        }
        for (std::size_t i = 0; i < byPosition.size(); ++i) {
            for (const FieldRecord& record : byPosition[i]) {
                if (!record.copy) {
                    continue;
                }
                // Checked once here so that Copy can write without a test per piece. A bit piece
                // has length 0 but writes one byte.
                if (std::int64_t{record.valueOffset} + std::max(record.length, 1) >
                    static_cast<std::int64_t>(templates[i].Value.size())) {
                    Refuse("member " + templates[i].Name + " has pieces beyond its value");
                }
                // The furthest raw byte a piece reads: a piece at 12 of length 4 makes it at least
                // 16. Copy compares each sample with this one number.
                rawEnd = std::max<std::int64_t>(rawEnd, std::int64_t{record.rawOffset} + std::max(record.length, 1));
            }
        }
    } catch (const Refusal& refusal) {
        if (refusal.reason == Reason::kUnusable) {
            ZV_LOG(Error, ZV_FN_BUILD, "XML type description refused: ", refusal.text);
            return DescriptionState::Refused;
        }
        // m_reasonsGiven is not reset by Build, so a description that keeps failing for the same
        // reason is logged once rather than with each sample.
        if (FirstTime(m_reasonsGiven, refusal.reason)) {
            ZV_LOG(Error, ZV_FN_BUILD,
                   "XML type description does not fit the sample, tried again with the next one: ", refusal.text);
        }
        return DescriptionState::Unbuilt;
    } catch (const std::exception& error) {
        // Library exceptions, such as a failed allocation, end in Refused and not in another try.
        ZV_LOG(Error, ZV_FN_BUILD, "XML type description refused: ", std::string(error.what()));
        return DescriptionState::Refused;
    }
    m_templates = std::move(templates);
    m_records = std::move(byPosition);
    m_rawEnd = rawEnd;
    return DescriptionState::Ready;
}

bool RawSampleDecoder::Copy(const std::uint8_t* sample, std::uint32_t length, bool sameEndianness,
                            std::vector<AttributeData>& values) {
    // Longer samples pass and their extra bytes are ignored. A null sample is accepted only if no
    // piece reads from it, and the values must come from the templates of this layout, one for
    // one.
    if (std::int64_t{length} < m_rawEnd || (sample == nullptr && m_rawEnd > 0) || values.size() != m_templates.size()) {
        if (FirstTime(m_reasonsGiven, Reason::kShortSample)) {
            ZV_LOG(Error, "Varnix::PF::DDSAgent::RawSampleDecoder::Copy",
                   "raw sample shorter than its description: ", length);
        }
        return false;
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::vector<std::uint8_t>& value = values[i].Value;
        // Restores the size in case the value was changed since the last sample. Bytes already
        // there keep their content until a piece overwrites them.
        value.resize(m_templates[i].Value.size(), 0);
        for (const FieldRecord& record : m_records[i]) {
            if (!record.copy) {
                continue;
            }
            std::uint8_t* target = value.data() + record.valueOffset;
            const std::uint8_t* source = sample + record.rawOffset;
            // Bits are told by length 0 and must be tested first, ahead of the copies that use the
            // length. Booleans keep only the lowest bit, so a raw byte of 3 gives 1 and 2 gives 0.
            if (record.length == 0) {
                *target = (*source & record.mask) != 0 ? 1 : 0;
            } else if (record.boolFlag != 0) {
                *target = *source & 1;
            } else if (sameEndianness) {
                std::memcpy(target, source, static_cast<std::size_t>(record.length));
            } else {
                // Reverses the bytes of one piece: 01 02 03 04 becomes 04 03 02 01. This is why
                // the layout gives each scalar element a piece of its own.
                std::reverse_copy(source, source + record.length, target);
            }
        }
    }
    return true;
}

// Builds and copies in one go for a single sample. An empty result stands for a failure, but also
// for an object definition without members.
std::vector<AttributeData> DecodeRawSample(std::string_view xmlText,
                                           const std::map<std::string, std::uint8_t>& alignInfo,
                                           const std::uint8_t* sample, std::uint32_t length, bool sameEndianness) {
    // A new decoder for each call parses the text again and remembers no reasons, so a repeated
    // failure is logged each time.
    RawSampleDecoder decoder;
    if (decoder.Build(xmlText, alignInfo, length) != DescriptionState::Ready) {
        return {};
    }
    std::vector<AttributeData> values = decoder.Templates();
    if (!decoder.Copy(sample, length, sameEndianness, values)) {
        return {};
    }
    return values;
}

}  // namespace Varnix::PF::DDSAgent

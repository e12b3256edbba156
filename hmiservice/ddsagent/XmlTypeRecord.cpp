#include "ddsagent/XmlTypeRecord.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <utility>

#include <tinyxml2.h>

#include "common/LogStatement.h"
#include "objectmodel/IecTypeSizes.h"

namespace Varnix::PF::DDSAgent {

namespace {

using tinyxml2::XMLElement;

// The decoder's lines keep the function field they have always carried.
#define ZV_FN_BUILD "Varnix::PF::DDSAgent::RawSampleDecoder::Build"
#define ZV_FN_COPY "Varnix::PF::DDSAgent::RawSampleDecoder::Copy"

constexpr std::uint8_t kDefaultAlignment = 4;
// What a description may make of a sample of n bytes: its values hold at most 16 n + 64 KiB bytes, and laying it
// out takes at most 8 n + 256 steps, each a piece, a member of the object or of a definition visited, or a
// dimension of an array; aligned layouts of real objects take about two a byte, and a small object nested 64
// definitions deep about 130. So a sample that does not fit costs work in proportion to its own length.
constexpr std::int64_t kValueBytesPerSampleByte = 16;
constexpr std::int64_t kValueBytesBase = 65536;
constexpr std::int64_t kStepsPerSampleByte = 8;
constexpr std::int64_t kStepsBase = 256;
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
    const std::uint32_t bit = 1u << static_cast<unsigned>(reason);
    const bool first = (given & bit) == 0;
    given |= bit;
    return first;
}

// Thrown by the parsing and the layout, caught by Build; never leaves it.
struct Refusal {
    Reason reason;
    std::string text;
};

[[noreturn]] void Refuse(std::string text, Reason reason = Reason::kUnusable) {
    throw Refusal{reason, std::move(text)};
}

std::string Attribute(const XMLElement* element, const char* name) {
    const char* value = element->Attribute(name);
    return value == nullptr ? std::string() : std::string(value);
}

std::string NameOf(const XMLElement* element) { return Attribute(element, "name"); }

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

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

bool IsGap(const XMLElement* element) {
    const char* name = element->Attribute("name");
    return name != nullptr && name[0] >= '0' && name[0] <= '9';
}

bool IsStruct(const XMLElement* element) { return element->Attribute("structFlag") != nullptr; }

std::int64_t RoundUp(std::int64_t value, std::int64_t alignment) {
    return alignment <= 1 ? value : (value + alignment - 1) / alignment * alignment;
}

std::int64_t IecSize(const std::string& type) {
    const auto& sizes = Serializer::IecTypeSizeMap();
    const auto found = sizes.find(type);
    return found == sizes.end() ? 0 : found->second;
}

// The kinds of member by their lower-case type name.
enum class Kind : std::uint8_t { kNone, kScalar, kBBool, kText, kWText, kBit, kArray, kStruct };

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

struct DefinitionRecord;

// The definition element that a struct member or an array of structs names by its "hash".
const XMLElement* DefinitionElement(const std::map<std::string, const XMLElement*>& definitions,
                                    const XMLElement* member) {
    const std::string hash = Attribute(member, "hash");
    const auto found = definitions.find(hash);
    if (found == definitions.end()) {
        Refuse("member " + NameOf(member) + " names no definition " + hash);
    }
    return found->second;
}

// The record of the definition a member names, made when first named.
using DefinitionNamer = std::function<const DefinitionRecord*(const XMLElement* member)>;

// The raw length of one struct element of an array.
std::int64_t ElementLength(const XMLElement* member) {
    const std::int64_t length = Number(member, "typeLen");
    if (length == 0) {
        Refuse("member " + NameOf(member) + " has a typeLen of 0");
    }
    return length;
}

// The comma-separated counts of "arrayDimensions", whose product is the element count of a top-level array.
std::vector<std::int64_t> DimensionCounts(const XMLElement* member) {
    const std::string text = Attribute(member, "arrayDimensions");
    std::vector<std::int64_t> counts;
    std::size_t start = 0;
    do {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        counts.push_back(
            Decimal(std::string_view(text).substr(start, comma - start), "arrayDimensions", NameOf(member)));
        start = comma + 1;
    } while (start <= text.size());
    return counts;
}

// What a member element says about the bytes it takes, read once however often it is laid out. Members of the
// object and members of definitions read some attributes differently.
struct MemberShape {
    Kind kind = Kind::kNone;         // kStruct for a member with "structFlag"
    Kind elementKind = Kind::kNone;  // array
    // Scalar: bytes; text: "arrayDimensions" bytes; wide text: "arrayDimensions" characters. Of the object: bit:
    // "mask"; struct: "length"; gap: "arrayDimensions" bytes. Of a definition: bit: "arrayDimensions" bytes; array:
    // "length".
    std::int64_t size = 0;
    std::int64_t elementSize = 0;                  // array: bytes of an element; of structs: "typeLen"
    const DefinitionRecord* definition = nullptr;  // struct, array of structs
};

// `dimensions`: where a member of the object puts the counts of its "arrayDimensions"; null for a member of a
// definition.
void ReadShape(const DefinitionNamer& name, const XMLElement* element, std::vector<std::int64_t>* dimensions,
               MemberShape& shape) {
    const bool ofObject = dimensions != nullptr;
    if (IsStruct(element)) {
        shape.kind = Kind::kStruct;
        if (ofObject) {
            shape.size = Number(element, "length");
        }
        shape.definition = name(element);
        return;
    }
    const std::string type = Lower(Attribute(element, "typeInfo"));
    shape.kind = KindOf(type);
    switch (shape.kind) {
        case Kind::kScalar:
            shape.size = IecSize(type);
            break;
        case Kind::kText:
        case Kind::kWText:
            shape.size = Number(element, "arrayDimensions");
            break;
        case Kind::kBit:
            shape.size = Number(element, ofObject ? "mask" : "arrayDimensions");
            break;
        case Kind::kArray: {
            if (ofObject) {
                *dimensions = DimensionCounts(element);
            } else {
                shape.size = Number(element, "length");
            }
            std::string elementType;
            shape.elementKind = ElementKindOf(type, elementType);
            if (shape.elementKind == Kind::kStruct) {
                shape.elementSize = ElementLength(element);
                shape.definition = name(element);
            } else {
                shape.elementSize = shape.elementKind == Kind::kScalar  ? IecSize(elementType)
                                    : shape.elementKind == Kind::kWText ? 2
                                                                        : 1;
            }
            break;
        }
        default:
            break;
    }
}

// A member of the object, read when the description is parsed.
struct TopLevelMember : MemberShape {
    bool gap = false;
    std::string name;
    std::int64_t index = 0;
    std::string dataType;                  // "typeInfo" in upper case; a BBOOL is a BOOL
    std::vector<std::int64_t> dimensions;  // array: the counts of "arrayDimensions"
};

TopLevelMember ReadTopLevelMember(const DefinitionNamer& name, const XMLElement* element, std::size_t count) {
    TopLevelMember member;
    if (IsGap(element)) {
        member.gap = true;
        member.size = Number(element, "arrayDimensions");
        return member;
    }
    member.name = NameOf(element);
    member.index = Number(element, "index");
    if (member.index >= static_cast<std::int64_t>(count)) {
        Refuse("member " + member.name + " has index " + std::to_string(member.index) + " outside the " +
               std::to_string(count) + " values");
    }
    member.dataType = Upper(Attribute(element, "typeInfo"));
    if (member.dataType == "BBOOL") {
        member.dataType = "BOOL";
    } else if (member.dataType == "ARRAY_BBOOL") {
        member.dataType = "ARRAY_BOOL";
    }
    ReadShape(name, element, &member.dimensions, member);
    return member;
}

// A member of a definition. Gaps and members of no kind take no part in a layout and are left out.
struct DefinitionMember : MemberShape {
    std::int64_t offset = 0;
};

// A definition that a member names: the members that take part in its layouts, or, when they could not be read,
// why the description is refused once a layout reaches it.
struct DefinitionRecord {
    std::string name;
    std::vector<DefinitionMember> members;
    std::string refusal;
};

// Reads the members of a definition element into its record.
void ReadDefinition(const DefinitionNamer& name, const XMLElement* element, DefinitionRecord& record) {
    std::size_t count = 0;
    for (const XMLElement* m = element->FirstChildElement(); m != nullptr; m = m->NextSiblingElement()) {
        count += IsGap(m) ? 0 : 1;
    }
    record.members.reserve(count);  // kept while the description waits for a sample that fits: no spare room
    try {
        for (const XMLElement* m = element->FirstChildElement(); m != nullptr; m = m->NextSiblingElement()) {
            if (IsGap(m)) {
                continue;
            }
            DefinitionMember member;
            member.offset = Number(m, "offset");
            ReadShape(name, m, nullptr, member);
            if (member.kind != Kind::kNone) {
                record.members.push_back(member);
            }
        }
    } catch (const Refusal& refusal) {
        record.members = {};
        record.refusal = refusal.text;
    }
}

// What a parsed description keeps for its layouts: the members of the object and the definitions they reach, read
// out of the document, which goes with the parse.
struct Document {
    std::vector<TopLevelMember> members;
    std::deque<DefinitionRecord> definitions;  // where the members' records point
};

// Lays out the members of one description for samples of a given length.
class Layout {
public:
    // `steps` counts the steps the layout takes, also when it is refused.
    Layout(std::int64_t sampleLength, std::uint64_t& steps)
        : m_sampleLength(sampleLength),
          m_stepLimit(kStepsPerSampleByte * sampleLength + kStepsBase),
          m_stepBudget(m_stepLimit),
          m_valueLimit(std::min<std::int64_t>(kValueBytesPerSampleByte * sampleLength + kValueBytesBase,
                                              std::numeric_limits<std::int32_t>::max())),
          m_valueBudget(m_valueLimit),
          m_steps(steps) {}
    ~Layout() { m_steps += static_cast<std::uint64_t>(m_stepLimit - std::max<std::int64_t>(m_stepBudget, 0)); }
    Layout(const Layout&) = delete;
    Layout& operator=(const Layout&) = delete;

    // One step for each member of the object, before any is laid out.
    void VisitMembers(std::size_t count) {
        if (static_cast<std::int64_t>(count) > m_stepBudget) {
            Refuse("the description has too many members for the sample", Reason::kTooManySteps);
        }
        m_stepBudget -= static_cast<std::int64_t>(count);
    }

    // The pieces and value size of one member of the object at raw position r, which moves past it.
    std::int64_t TopLevel(const TopLevelMember& m, std::int64_t& r, std::int64_t alignment,
                          std::vector<FieldRecord>& records) {
        std::int64_t size = 0;
        switch (m.kind) {
            case Kind::kStruct:
                StructLayout(m.definition, r, size, alignment, records);
                Advance(r, m.size);
                break;
            case Kind::kScalar:
            case Kind::kText:
                size = m.size;
                Add(records, 0, r, size);
                Advance(r, size);
                break;
            case Kind::kBBool:
                size = 1;
                Add(records, 0, r, 1, 1);
                Advance(r, 1);
                break;
            case Kind::kWText:
                size = 2 * m.size;
                CheckRaw(r, size);
                for (std::int64_t i = 0; i < m.size; ++i) {
                    Add(records, 2 * i, r + 2 * i, 2);
                }
                Advance(r, size);
                break;
            case Kind::kBit:
                size = 1;
                Add(records, 0, r, 0, 0, static_cast<std::uint8_t>(m.size & 0xFF));
                Advance(r, 1);
                break;
            case Kind::kArray:
                size = TopLevelArray(m, r, alignment, records);
                break;
            default:
                break;  // "?" and kinds without pieces
        }
        SpendValueBytes(size);
        return size;
    }

    void Gap(const TopLevelMember& m, std::int64_t& r) const { Advance(r, m.size); }

private:
    std::int64_t TopLevelArray(const TopLevelMember& m, std::int64_t& r, std::int64_t alignment,
                               std::vector<FieldRecord>& records) {
        const std::int64_t count = Elements(m);
        if (m.elementKind != Kind::kStruct) {
            const std::int64_t itemSize = m.elementSize;
            CheckRaw(r, count * itemSize);
            for (std::int64_t i = 0; i < count; ++i) {
                Add(records, i * itemSize, r + i * itemSize, itemSize, m.elementKind == Kind::kBBool ? 1 : 0);
            }
            Advance(r, count * itemSize);
            return count * itemSize;
        }
        std::int64_t v = 0;
        for (std::int64_t i = 0; i < count / m.elementSize; ++i) {
            StructLayout(m.definition, r, v, alignment, records);
            Advance(r, m.elementSize);
        }
        return v;
    }

    // The element count of a top-level array: the product of its dimensions.
    std::int64_t Elements(const TopLevelMember& m) {
        std::int64_t product = 1;
        for (const std::int64_t count : m.dimensions) {
            Spend("the description has too many dimensions for the sample");
            if (count != 0 && product > m_sampleLength * 8 / count + 1) {
                Refuse("member " + m.name + " describes more elements than the sample holds",
                       Reason::kMoreElementsThanSample);
            }
            product *= count;
        }
        return product;
    }

    // Lays out definition d at raw base b from value start v, which moves to the struct's rounded end.
    void StructLayout(const DefinitionRecord* d, std::int64_t b, std::int64_t& v, std::int64_t a,
                      std::vector<FieldRecord>& records) {
        if (std::find(m_active.begin(), m_active.end(), d) != m_active.end()) {
            Refuse("definition " + d->name + " contains itself");
        }
        if (m_active.size() == kDeepestNesting) {
            Refuse("definition " + d->name + " lies more than " + std::to_string(kDeepestNesting) +
                   " definitions deep");
        }
        m_active.push_back(d);
        std::int64_t l = 0;
        for (const DefinitionMember& m : Members(d)) {
            Spend("the description has too many members for the sample");
            const std::int64_t o = b + m.offset;
            if (m.kind == Kind::kStruct) {
                std::int64_t s = RoundUp(v + l, a);
                StructLayout(m.definition, o, s, a, records);
                l = s - v;
                continue;
            }
            MemberLayout(m, o, v, l, a, records);
        }
        while (!records.empty() && !records.back().copy) {
            records.pop_back();
        }
        const std::int64_t e = records.empty() ? v : std::int64_t{records.back().valueOffset} + records.back().length;
        Add(records, e, 0, RoundUp(e, a) - e, 0, 0xFF, false);
        v = RoundUp(e, a);
        m_active.pop_back();
    }

    // The members of definition d that take part in its layout.
    static const std::vector<DefinitionMember>& Members(const DefinitionRecord* d) {
        if (!d->refusal.empty()) {
            Refuse(d->refusal);
        }
        return d->members;
    }

    void MemberLayout(const DefinitionMember& m, std::int64_t o, std::int64_t v, std::int64_t& l, std::int64_t a,
                      std::vector<FieldRecord>& records) {
        const auto piece = [&](std::int64_t alignment, std::int64_t raw, std::int64_t length, std::uint8_t flag = 0) {
            l = RoundUp(l, std::max<std::int64_t>(1, alignment));
            Add(records, v + l, raw, length, flag);
            l += length;
        };
        switch (m.kind) {
            case Kind::kScalar:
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
                piece(std::min(a, m.size), o, m.size);
                break;
            case Kind::kArray:
                ArrayLayout(m, o, v, l, a, records, piece);
                break;
            default:
                break;
        }
    }

    template <class Piece>
    void ArrayLayout(const DefinitionMember& m, std::int64_t o, std::int64_t v, std::int64_t& l, std::int64_t a,
                     std::vector<FieldRecord>& records, Piece piece) {
        const std::int64_t length = m.size;
        switch (m.elementKind) {
            case Kind::kScalar: {
                const std::int64_t c = m.elementSize;
                CheckRaw(o, length / c * c);
                for (std::int64_t i = 0; i < length / c; ++i) {
                    piece(std::min(a, c), o + i * c, c);
                }
                break;
            }
            case Kind::kWText:
                CheckRaw(o, length / 2 * 2);
                for (std::int64_t i = 0; i < length / 2; ++i) {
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
                    std::int64_t s = RoundUp(v + l, a);
                    StructLayout(m.definition, o + i * m.elementSize, s, a, records);
                    l = s - v;
                }
                break;
        }
    }

    // Pieces read bytes [raw, raw + length) of the sample; nothing beyond it.
    void CheckRaw(std::int64_t raw, std::int64_t length) const {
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
        m_valueBudget -= bytes;
        if (m_valueBudget < 0) {
            Refuse("the values would be too large for the sample", Reason::kValuesTooLarge);
        }
    }

    // One step of the layout.
    void Spend(const char* refusal) {
        if (--m_stepBudget < 0) {
            Refuse(refusal, Reason::kTooManySteps);
        }
    }

    void Add(std::vector<FieldRecord>& records, std::int64_t valueOffset, std::int64_t raw, std::int64_t length,
             std::uint8_t boolFlag = 0, std::uint8_t mask = 0xFF, bool copy = true) {
        if (copy) {
            CheckRaw(raw, std::max<std::int64_t>(length, 1));
        }
        Spend("the description has too many pieces for the sample");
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

    const std::int64_t m_sampleLength;
    const std::int64_t m_stepLimit;
    std::int64_t m_stepBudget;
    const std::int64_t m_valueLimit;                // of one value
    std::int64_t m_valueBudget;                     // of all values
    std::vector<const DefinitionRecord*> m_active;  // definitions being laid out, outermost first
    std::uint64_t& m_steps;
};

}  // namespace

struct XmlTypeRecord::Parsed : Document {};

XmlTypeRecord::XmlTypeRecord(std::string xmlText) : m_xmlText(std::move(xmlText)) {}

XmlTypeRecord::~XmlTypeRecord() = default;

DescriptionState XmlTypeRecord::Build(const std::map<std::string, std::uint8_t>& alignInfo,
                                      std::uint32_t sampleLength) {
    if (m_state != DescriptionState::Unbuilt) {
        return m_state;
    }
    if (std::int64_t{sampleLength} <= m_longestUnfit && alignInfo == m_unfitAlignInfo) {
        return m_state;  // a sample that did not fit lets no shorter one fit
    }
    try {
        if (sampleLength > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
            Refuse("the sample is too long", Reason::kSampleTooLong);
        }
        if (!m_parsed) {
            Parse();
        }
        LayOut(alignInfo, sampleLength);
    } catch (const Refusal& refusal) {
        if (refusal.reason == Reason::kUnusable) {
            ZV_LOG(Error, ZV_FN_BUILD, "XML type description refused: ", refusal.text);
            m_state = DescriptionState::Refused;
        } else {
            if (FirstTime(m_reasonsGiven, refusal.reason)) {
                ZV_LOG(Error, ZV_FN_BUILD,
                       "XML type description does not fit the sample, tried again with the next one: ", refusal.text);
            }
            if (refusal.reason != Reason::kSampleTooLong) {
                m_longestUnfit = sampleLength;
                m_unfitAlignInfo = alignInfo;
            }
        }
    } catch (const std::exception& error) {
        ZV_LOG(Error, ZV_FN_BUILD, "XML type description refused: ", std::string(error.what()));
        m_state = DescriptionState::Refused;
    }
    if (m_state != DescriptionState::Unbuilt) {
        m_parsed.reset();  // laid out or refused: the document is needed no more
    }
    return m_state;
}

void XmlTypeRecord::Parse() {
    const std::string text = std::move(m_xmlText);
    std::string().swap(m_xmlText);
    tinyxml2::XMLDocument xml{true, tinyxml2::PRESERVE_WHITESPACE};
    if (xml.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) {
        Refuse(std::string("the text is not XML: ") + xml.ErrorStr());
    }
    const XMLElement* root = xml.FirstChildElement();
    const XMLElement* object = root == nullptr ? nullptr : root->LastChildElement();
    const XMLElement* objectDefinition = object == nullptr ? nullptr : object->FirstChildElement();
    if (objectDefinition == nullptr) {
        Refuse("it has no object definition");
    }
    std::map<std::string, const XMLElement*> definitions;  // the struct map
    for (const XMLElement* type = root->FirstChildElement(); type != nullptr; type = type->NextSiblingElement()) {
        if (const XMLElement* definition = type->FirstChildElement(); definition != nullptr) {
            definitions[NameOf(definition)] = definition;
        }
    }
    // The definitions the members name, each read once, after the members of the object.
    auto parsed = std::make_unique<Parsed>();
    std::map<const XMLElement*, const DefinitionRecord*> named;
    std::vector<std::pair<const XMLElement*, DefinitionRecord*>> unread;
    const DefinitionNamer name = [&](const XMLElement* member) {
        const XMLElement* element = DefinitionElement(definitions, member);
        auto [found, added] = named.emplace(element, nullptr);
        if (added) {
            DefinitionRecord& record = parsed->definitions.emplace_back();
            record.name = NameOf(element);
            found->second = &record;
            unread.emplace_back(element, &record);
        }
        return found->second;
    };
    std::vector<const XMLElement*> elements;
    for (const XMLElement* m = objectDefinition->FirstChildElement(); m != nullptr; m = m->NextSiblingElement()) {
        elements.push_back(m);
    }
    parsed->members.reserve(elements.size());
    for (const XMLElement* m : elements) {
        parsed->members.push_back(ReadTopLevelMember(name, m, elements.size()));
    }
    while (!unread.empty()) {
        const auto [element, record] = unread.back();
        unread.pop_back();
        ReadDefinition(name, element, *record);
    }
    m_parsed = std::move(parsed);
}

void XmlTypeRecord::LayOut(const std::map<std::string, std::uint8_t>& alignInfo, std::uint32_t sampleLength) {
    const std::vector<TopLevelMember>& members = m_parsed->members;
    const std::size_t count = members.size();
    Layout layout(sampleLength, m_stepsTaken);
    layout.VisitMembers(count);
    std::vector<std::int64_t> sizes(count, 0);
    std::vector<const TopLevelMember*> filledBy(count, nullptr);
    std::vector<std::vector<FieldRecord>> byPosition(count);
    std::int64_t r = 0;
    for (const TopLevelMember& m : members) {
        if (m.gap) {
            layout.Gap(m, r);
            continue;
        }
        const auto aligned = alignInfo.find(m.name);
        const std::uint8_t alignment = aligned == alignInfo.end() ? kDefaultAlignment : aligned->second;
        if (alignment == 0) {
            Refuse("member " + m.name + " has an alignment of 0");
        }
        const auto position = static_cast<std::size_t>(m.index);
        std::vector<FieldRecord> records;
        sizes[position] = layout.TopLevel(m, r, alignment, records);
        byPosition[position] = std::move(records);
        filledBy[position] = &m;
    }
    std::int64_t rawEnd = 0;
    for (std::size_t i = 0; i < count; ++i) {
        for (const FieldRecord& record : byPosition[i]) {
            if (!record.copy) {
                continue;
            }
            if (std::int64_t{record.valueOffset} + std::max(record.length, 1) > sizes[i]) {
                Refuse("member " + filledBy[i]->name + " has pieces beyond its value");
            }
            rawEnd = std::max<std::int64_t>(rawEnd, std::int64_t{record.rawOffset} + std::max(record.length, 1));
        }
    }
    m_templates.assign(count, AttributeData{});
    for (std::size_t i = 0; i < count; ++i) {
        if (filledBy[i] != nullptr) {
            m_templates[i].Name = filledBy[i]->name;
            m_templates[i].DataType = filledBy[i]->dataType;
            m_templates[i].Value.assign(static_cast<std::size_t>(sizes[i]), 0);
        }
    }
    m_records = std::move(byPosition);
    m_rawEnd = rawEnd;
    m_state = DescriptionState::Ready;
}

bool XmlTypeRecord::Copy(const std::uint8_t* sample, std::uint32_t length, bool sameEndianness,
                         std::vector<AttributeData>& values) {
    if (std::int64_t{length} < m_rawEnd || (sample == nullptr && m_rawEnd > 0) || values.size() != m_templates.size()) {
        if (FirstTime(m_reasonsGiven, Reason::kShortSample)) {
            ZV_LOG(Error, ZV_FN_COPY, "raw sample shorter than its description: ", length);
        }
        return false;
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::vector<std::uint8_t>& value = values[i].Value;
        value.resize(m_templates[i].Value.size(), 0);
        for (const FieldRecord& record : m_records[i]) {
            if (!record.copy) {
                continue;
            }
            std::uint8_t* target = value.data() + record.valueOffset;
            const std::uint8_t* source = sample + record.rawOffset;
            if (record.length == 0) {
                *target = (*source & record.mask) != 0 ? 1 : 0;
            } else if (record.boolFlag != 0) {
                *target = *source & 1;
            } else if (sameEndianness) {
                std::memcpy(target, source, static_cast<std::size_t>(record.length));
            } else {
                std::reverse_copy(source, source + record.length, target);
            }
        }
    }
    return true;
}

std::vector<AttributeData> DecodeRawSample(std::string_view xmlText,
                                           const std::map<std::string, std::uint8_t>& alignInfo,
                                           const std::uint8_t* sample, std::uint32_t length, bool sameEndianness) {
    XmlTypeRecord record{std::string(xmlText)};
    if (record.Build(alignInfo, length) != DescriptionState::Ready) {
        return {};
    }
    std::vector<AttributeData> values = record.Templates();
    if (!record.Copy(sample, length, sameEndianness, values)) {
        return {};
    }
    return values;
}

}  // namespace Varnix::PF::DDSAgent

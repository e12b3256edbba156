#pragma once
// Spelling of record classes and the schema's enumerations in log function names: "class " and the
// schema's class name, as the registry holds it.

#include <cstdint>
#include <string>

#include "objectmodel/DataClasses.h"
#include "TypeSpelling.h"

namespace Varnix::PF::Serializer {

// The schema's name of a class, or an empty text for an id the registry does not hold.
std::string SchemaClassName(std::uint32_t classId);

template <class T>
requires requires { T::kClassId; }
struct TypeSpelling<T> {
    static std::string Text() { return "class " + SchemaClassName(T::kClassId); }
};

template <>
struct TypeSpelling<eUMACRole> {
    static std::string Text() { return "enum eUMACRole"; }
};

}  // namespace Varnix::PF::Serializer

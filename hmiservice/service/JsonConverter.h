#pragma once
// Typed values: an untyped pointer and the name of its type, which alone says how the pointer is read.
// JsonConverter makes and frees such values by name and writes them as compact JSON text.

#include <string>

#include "objectmodel/DataClasses.h"

namespace Varnix::PF::Serializer {

class JsonConverter {
public:
    // A new default value of the named type in `value` (overwritten, not freed), for the caller to free with
    // DeleteVoidPtr under the same name. COM:JsonParseTypeNotFound leaves `value` alone.
    static ReturnInfo AttributeDeSerialString(void*& value, const std::string& typeName);
    // Frees a value made by AttributeDeSerialString; a null value frees nothing. `value` is not reset.
    static ReturnInfo DeleteVoidPtr(void*& value, const std::string& typeName);

    // The JSON text of the value of the named type; `jsonText` changes only when the whole text was made.
    // COM:JsonParseTypeNotFound for a name the converter does not know, COM:DataFormattingError when the
    // text cannot be made (a string that is not UTF-8). A vector of structures gives the result of its
    // last element's form.
    static ReturnInfo AttributeSerialString(std::string& jsonText, void* value, const std::string& typeName);
    // The eleven primitive types and the structures; any other name leaves `jsonText` unchanged.
    static void PrimitiveSerialString(std::string& jsonText, void* value, const std::string& typeName);
    static void StructSerialString(std::string& jsonText, void* value, const std::string& typeName);
};

}  // namespace Varnix::PF::Serializer

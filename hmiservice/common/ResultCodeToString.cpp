/*
 * Turns a result code into one line of text: the signed number, then the class, the error, the
 * file and the line, each behind a bar. Names come from the dictionary, and a class, error or file
 * without a name is shown as UNKNOWN with its number, so no code is refused. The line is built in
 * a fixed 512-byte buffer, which cuts a longer text at 511 characters.
 */
#include "common/ResultCodeToString.h"

#include <cinttypes>

#include "BoundedText.h"
#include "ResultCodeDictionary.h"

namespace Varnix::PF::Utility {

namespace {

using Text = BoundedText<512>;

// The names are views that need not end in a NUL, so "%.*s" is given their length, which printf
// takes as an int.
int Width(const std::string_view* name) { return static_cast<int>(name->size()); }

void AppendErrorPiece(Text& text, const SubsystemDictionaryEntry& entry, std::uint32_t subsystem, std::uint32_t code) {
    if (const std::string_view* error = entry.errorNames.Find(code)) {
        text.Append("|%.*s:(%u:%u)", Width(error), error->data(), subsystem, code);
    } else if (const std::string_view* name = SubsystemNameMap.Find(subsystem)) {
        text.Append("|UNKNOWN %.*s SUBSYSTEM_CODE:(%u:%u)", Width(name), name->data(), subsystem, code);
    } else {
        text.Append("|UNKNOWN SUBSYSTEM_CODE:(%u:%u)", subsystem, code);
    }
}

// A file id is looked up in the subsystem's own file map first, then in the other subsystems' maps in
// ascending order; a code may carry a file of another module than its subsystem's.
const std::string_view* FindFileName(const SubsystemDictionaryEntry& entry, std::uint32_t fileNo) {
    if (const std::string_view* file = entry.fileNames.Find(fileNo)) {
        return file;
    }
    for (const SubsystemDictionaryEntry& other : SubsystemDictionaryTable) {
        // Skips the map already searched. Maps are compared by content, so another subsystem's
        // equal map is skipped too, as it could not give a different answer.
        if (other.fileNames == entry.fileNames) {
            continue;
        }
        if (const std::string_view* file = other.fileNames.Find(fileNo)) {
            return file;
        }
    }
    return nullptr;
}

}  // namespace

std::string ResultCodeToString(ResultCode code) {
    const std::uint32_t errorClass = GetErrorClass(code);
    const std::uint32_t subsystem = GetSubsystem(code);
    const std::uint32_t subsystemCode = GetSubsystemCode(code);
    const std::uint32_t fileNo = GetFileNo(code);

    Text text;
    text.Append("(%" PRId64 "):", code);
    if (const std::string_view* name = ErrorClassNameMap.Find(errorClass)) {
        text.Append("|%.*s(%u)", Width(name), name->data(), errorClass);
    } else {
        text.Append("|UNKNOWN ErrorClass:%u", errorClass);
    }

    if (const SubsystemDictionaryEntry* entry = FindSubsystemDictionary(subsystem)) {
        AppendErrorPiece(text, *entry, subsystem, subsystemCode);
        if (const std::string_view* file = FindFileName(*entry, fileNo)) {
            text.Append("|%.*s(%u)", Width(file), file->data(), fileNo);
        } else {
            text.Append("|UNKNOWN FILE NO:%u", fileNo);
        }
    } else {
        // Without an entry no file map is searched, even if another subsystem's map knows the
        // number.
        text.Append("|UNKNOWN ErrorSubsystem:(%u:%u)", subsystem, subsystemCode);
        text.Append("|UNKNOWN FILE NO:%u", fileNo);
    }
    text.Append("|LineNo:%u|", GetLineNo(code));
    return std::string(text.View());
}

}  // namespace Varnix::PF::Utility

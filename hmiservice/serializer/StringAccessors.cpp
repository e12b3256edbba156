/*
 * Moves a string between a member, the buffer and, in file mode, the context's file. StringCodec
 * picks the path from the context's mode: Write ends in WriteText, and Read goes to ReadIntoMember
 * or ReadIntoFile. Both readers take the length first and check it before they ask for memory for
 * the bytes. Negative results mean failure throughout, and a failed step ends the transfer at
 * once.
 */
#include "StringAccessors.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/FileBase.h"
#include "AccessorLimits.h"
#include "serializer/GrowingRead.h"
#include "NoRamForward.h"
#include "serializer/ReadBudget.h"
#include "serializer/SerializerLog.h"

namespace Varnix::PF::Serializer {
namespace {
// Log lines carry these names rather than those of the functions below.
constexpr const char* kGetName = "Varnix::PF::Serializer::GetStringData::GetData";
constexpr const char* kRamName = "Varnix::PF::Serializer::SetStringData::SetRamData";
constexpr const char* kNoRamName = "Varnix::PF::Serializer::SetStringData::SetNoRamData";

ResultCode WriteText(IBuffer& buffer, std::string_view text) {
    // A length the count field cannot carry would desynchronise the stream: refuse it before writing.
    if (!FitsCountField(text.size())) {
        Log::Error(kGetName, "Single Attribute Too Large!");
        return SEDE_ERR(SingleAttributeTooLarge, SEDE_GetStringData_cpp);
    }
    const ResultCode written = SEDE_OK(SEDE_GetStringData_cpp);
    const auto length = static_cast<std::uint32_t>(text.size());
    // With room for both parts, length and bytes are committed together: "abc" takes 4 + 3 = 7
    // bytes. A null pointer leads to the separate writes below.
    if (std::uint8_t* free = buffer.Free(std::int64_t{sizeof length} + length)) {
        std::memcpy(free, &length, sizeof length);
        // The default text has a null data pointer, which memcpy must not be given even for zero
        // bytes.
        if (length != 0) std::memcpy(free + sizeof length, text.data(), length);
        buffer.Commit(std::int64_t{sizeof length} + length);
        return written;
    }
    const std::int64_t head = buffer.Put(&length, sizeof length);
    // A negative result is the buffer's own and passes on unchanged; a short count becomes
    // BufferWriteError.
    if (head < 0) return head;
    if (head != sizeof length) {
        Log::Error(kGetName, "Write Buffer Error!");
        return SEDE_ERR(BufferWriteError, SEDE_GetStringData_cpp);
    }
    if (length == 0) return written;
    if (buffer.Put(text.data(), static_cast<std::int32_t>(length)) != length) {
        Log::Error(kGetName, "Write Buffer Error!");
        return SEDE_ERR(BufferWriteError, SEDE_GetStringData_cpp);
    }
    return written;
}

ResultCode ReadIntoMember(std::string* text, IBuffer& buffer, const Context& context) {
    if (text == nullptr) {
        Log::Error(kRamName, "Null ValueAddress Pointer!");
        return ZV_RESULT_CODE_AT(ERR, SEDE, PointerNull, SEDE_SetStringData_cpp, 40);
    }
    const ResultCode ok = ZV_RESULT_CODE_AT(SUCCESS, SEDE, OK, SEDE_SetStringData_cpp, 35);
    std::uint32_t length = 0;
    const std::int64_t read = buffer.Get(&length, sizeof length);
    if (read < 0) return read;
    if (read != sizeof length) {
        Log::Error(kRamName, "Read Buffer Error!");
        return ZV_RESULT_CODE_AT(ERR, SEDE, BufferReadError, SEDE_SetStringData_cpp, 57);
    }
    // The limit itself is refused too, and the test comes before the budget is charged.
    if (length >= MaxSingleAttributeSize) {
        Log::Error(kRamName, "Single Attribute Too Large!");
        return ZV_RESULT_CODE_AT(ERR, SEDE, SingleAttributeTooLarge, SEDE_SetStringData_cpp, 63);
    }
    // The charge is one byte per character and precedes the allocation, so a text beyond the
    // budget takes no memory.
    if (!Charge(context, length, 1)) {
        Log::Error(kRamName, "Single Attribute Too Large!");
        return SEDE_ERR(SingleAttributeTooLarge, SEDE_SetStringData_cpp);
    }
    // The member may hold an earlier value, so an empty text has to clear it.
    if (length == 0) {
        text->clear();
        return ok;
    }
    const std::optional<std::int64_t> delivered = WithinMemory([&] {
        // Within a budget the text is sized once, so it never holds a copy of itself while it grows.
        if (context.budget != nullptr) text->reserve(length);
        return ReadGrowing(buffer, *text, length);
    });
    // No value here means that memory ran out, which is reported as a text that is too large.
    if (!delivered) {
        Log::Error(kRamName, "Single Attribute Too Large!");
        return SEDE_ERR(SingleAttributeTooLarge, SEDE_SetStringData_cpp);
    }
    // Negative results must leave before the cast below, which would turn them into a large
    // unsigned count.
    if (*delivered < 0) return *delivered;
    if (static_cast<std::uint32_t>(*delivered) != length) {
        Log::Error(kRamName, "Read Buffer Error!");
        return ZV_RESULT_CODE_AT(ERR, SEDE, BufferReadError, SEDE_SetStringData_cpp, 82);
    }
    return ok;
}

// A step of the file target: its answer, the short read logged.
ResultCode AnswerOfStep(const NoRamStep& step, ResultCode done) {
    if (step.outcome == NoRamStep::kShortRead) Log::Error(kNoRamName, "Read Buffer Error!");
    return AnswerOf(step, {done, SEDE_ERR(BufferReadError, SEDE_SetStringData_cpp),
                           SEDE_ERR(BinaryFileWriteError, SEDE_SetStringData_cpp)});
}

// The payload goes to the file in bounded pieces, so a lying length field costs one piece of memory.
ResultCode ForwardPayload(IBuffer& buffer, Utility::FileBase& file, std::uint32_t length, ResultCode ok) {
    // A short text allocates just its own length. The caller has already returned for length zero.
    const std::uint32_t pieceSize = std::min(length, kGrowingReadChunk);
    const auto piece = std::make_unique<char[]>(pieceSize);
    for (std::uint32_t done = 0; done < length;) {
        // The last piece takes the remainder: a length of two and a half chunks gives two full
        // pieces and a half one.
        const std::uint32_t size = std::min(pieceSize, length - done);
        if (const NoRamStep step = ForwardToFile(buffer, file, piece.get(), size); step.outcome != NoRamStep::kDone) {
            return AnswerOfStep(step, ok);
        }
        done += size;
    }
    return ok;
}

ResultCode ReadIntoFile(IBuffer& buffer, const Context& context) {
    // Checked before the buffer is read, so a missing file consumes nothing from the stream.
    if (!context.file) {
        Log::Error(kNoRamName, "Null file Pointer!");
        return SEDE_ERR(FilePointerNull, SEDE_SetStringData_cpp);
    }
    const ResultCode ok = SEDE_OK(SEDE_SetStringData_cpp);
    std::uint32_t length = 0;
    // The length is forwarded to the file and also kept here, because the checks and the payload
    // loop below need it.
    if (const NoRamStep step = ForwardToFile(buffer, *context.file, &length, sizeof length);
        step.outcome != NoRamStep::kDone) {
        return AnswerOfStep(step, ok);
    }
    if (length >= MaxSingleAttributeSize) {
        Log::Error(kNoRamName, "Single Attribute Too Large!");
        return SEDE_ERR(SingleAttributeTooLarge, SEDE_SetStringData_cpp);
    }
    if (length == 0) return ok;
    return ForwardPayload(buffer, *context.file, length, ok);
}

}  // namespace

ResultCode StringCodec::Write(void* address, std::uint32_t, IBuffer& buffer, Context& context) {
    // This comes before the null check because defaults need no member: the output is a zero
    // length, four bytes in all.
    if (context.mode == kModeWriteDefaults) return WriteText(buffer, {});
    if (address == nullptr) {
        Log::Error(kGetName, "Null ValueAddress Pointer!");
        return SEDE_ERR(PointerNull, SEDE_GetStringData_cpp);
    }
    return WriteText(buffer, *static_cast<const std::string*>(address));
}

ResultCode StringCodec::Read(void* address, std::uint32_t, IBuffer& buffer, Context& context) {
    // File mode drops the address, so it may be null there; the member path refuses null.
    return context.mode == kModeNoRam ? ReadIntoFile(buffer, context)
                                      : ReadIntoMember(static_cast<std::string*>(address), buffer, context);
}

}  // namespace Varnix::PF::Serializer

/*
 * Moves fixed-length arrays between a member and the stream as N elements without a count, so both
 * ends must agree on N and the element size. Writing goes element by element, from the member or
 * from a zeroed default array. Reading takes the whole block at once, either into the member or,
 * in no-RAM mode, through a local copy into the context's file. Stream failures are passed up
 * unchanged, while short transfers are logged and get a result code of their own.
 */
#pragma once
// Members of fixed-length arrays: the N elements back to back, no count.

#include <array>
#include <cstdint>
#include <string>

#include "AccessorLimits.h"
#include "serializer/Context.h"
#include "serializer/IBuffer.h"
#include "serializer/ResultWords.h"
#include "NoRamForward.h"
#include "serializer/SerializerLog.h"
#include "TypeSpelling.h"

namespace Varnix::PF::Serializer {

// Builds the accessor name for log messages from the element type's spelling and N, so each
// instantiation can be told apart.
template <class T, std::size_t N>
std::string ArrayAccessorName(std::string_view family, std::string_view method) {
    return QualifiedName(family, {TypeSpelling<T>::Text(), std::to_string(N)}, method);
}

template <class T, std::size_t N>
struct ArrayCodec {
    // Size of the whole array in the stream: 8 elements of 2 bytes make 16. The accessor table
    // copies this and the two result words below, so runs of fixed members can answer as this
    // codec does.
    static constexpr std::uint32_t kFixedBytes = N * sizeof(T);
    static constexpr ResultCode kWritten = SEDE_OK(SEDE_GetArrayCompositeTypeData_h);
    static constexpr ResultCode kRead = SEDE_OK(SEDE_SetArrayCompositeTypeData_h);

    // One write per element.
    static ResultCode Write(void* address, std::uint32_t, IBuffer& buffer, Context& context) {
        static constexpr std::array<T, N> kDefault{};
        // When defaults are written the address is not looked at, so it may be null. In every
        // other mode a null address is an error.
        const T* elements = context.mode == kModeWriteDefaults ? kDefault.data() : static_cast<const T*>(address);
        if (elements == nullptr) {
            const ResultCode status = SEDE_ERR(PointerNull, SEDE_GetArrayCompositeTypeData_h);
            Log::Error(&WriteName, "Null ValueAddress Pointer! ret:", status);
            return status;
        }
        for (std::size_t i = 0; i < N; ++i) {
            const std::int64_t written = buffer.Put(elements + i, sizeof(T));
            // The sign has to be tested before the cast to unsigned below, or a failure code would
            // be taken for a byte count. Elements written before a failure stay in the stream.
            if (written < 0) return written;
            if (static_cast<std::uint32_t>(written) != sizeof(T)) {
                Log::Error(&WriteName, "Write Buffer Error!");
                return SEDE_ERR(BufferWriteError, SEDE_GetArrayCompositeTypeData_h);
            }
        }
        return kWritten;
    }

    static ResultCode Read(void* address, std::uint32_t, IBuffer& buffer, Context& context) {
        // Only no-RAM mode leaves the member alone; its address is not even passed on.
        return context.mode == kModeNoRam ? ReadIntoFile(buffer, context) : ReadIntoMember(address, buffer);
    }

private:
    // One read of the whole array straight into the member.
    static ResultCode ReadIntoMember(void* address, IBuffer& buffer) {
        if (address == nullptr) {
            const ResultCode status = SEDE_ERR(PointerNull, SEDE_SetArrayCompositeTypeData_h);
            Log::Error(&RamName, "Null ValueAddress Pointer! ret:", status);
            return status;
        }
        // The limit itself is refused: 0x7FFFFFFE bytes pass, 0x7FFFFFFF do not. The size is known
        // at compile time, so the outcome is the same on every call for a given T and N.
        if (!(MaxSingleAttributeSize > kFixedBytes)) {
            Log::Error(&RamName, "Single Attribute Too Large!");
            return SEDE_ERR(SingleAttributeTooLarge, SEDE_SetArrayCompositeTypeData_h);
        }
        const std::int64_t read = buffer.Get(address, kFixedBytes);
        // A failed or short read may already have changed part of the member, since the bytes go
        // straight into it.
        if (read < 0) return read;
        if (static_cast<std::uint32_t>(read) != kFixedBytes) {
            Log::Error(&RamName, "Read Buffer Error!");
            return SEDE_ERR(BufferReadError, SEDE_SetArrayCompositeTypeData_h);
        }
        return kRead;
    }

    static ResultCode ReadIntoFile(IBuffer& buffer, Context& context) {
        if (!context.file) {
            const ResultCode status = SEDE_ERR(FilePointerNull, SEDE_SetArrayCompositeTypeData_h);
            Log::Error(&NoRamName, "Null file Pointer!", status);
            return status;
        }
        if (MaxSingleAttributeSize <= kFixedBytes) {
            Log::Error(&NoRamName, "Single Attribute Too Large!");
            return SEDE_ERR(SingleAttributeTooLarge, SEDE_SetArrayCompositeTypeData_h);
        }
        // Holds the whole array on the stack while it is forwarded, so large arrays cost that much
        // stack space.
        std::array<T, N> payload{};
        const NoRamStep step = ForwardToFile(buffer, *context.file, payload.data(), kFixedBytes);
        // Only the short read is logged here. `AnswerOf` turns the step into the result, choosing
        // among the words for success, a short read and a failed file write.
        if (step.outcome == NoRamStep::kShortRead) Log::Error(&NoRamName, "Read Buffer Error!");
        return AnswerOf(step, {SEDE_OK(SEDE_SetArrayCompositeTypeData_h),
                               SEDE_ERR(BufferReadError, SEDE_SetArrayCompositeTypeData_h),
                               SEDE_ERR(BinaryFileWriteError, SEDE_SetArrayCompositeTypeData_h)});
    }

    // The logger is given this function rather than a string. The name is built on the first call,
    // and the static string keeps the returned pointer valid.
    static const char* WriteName() {
        static const std::string name = ArrayAccessorName<T, N>("GetArrayCompositeTypeData", "GetData");
        return name.c_str();
    }
    static const char* RamName() {
        static const std::string name = ArrayAccessorName<T, N>("SetArrayCompositeTypeData", "SetRamData");
        return name.c_str();
    }
    static const char* NoRamName() {
        static const std::string name = ArrayAccessorName<T, N>("SetArrayCompositeTypeData", "SetNoRamData");
        return name.c_str();
    }
};

}  // namespace Varnix::PF::Serializer

#pragma once
// Members of 1, 2, 4 and 8 bytes: integers of either sign, floating point, bool, char and every enumeration
// travel as the little-endian image of their bytes, never interpreted.

#include <bit>
#include <cstdint>
#include <string>

#include "serializer/Context.h"
#include "serializer/IBuffer.h"
#include "serializer/ResultWords.h"
#include "NoRamForward.h"
#include "serializer/SerializerLog.h"
#include "TypeSpelling.h"

namespace Varnix::PF::Serializer {

static_assert(std::endian::native == std::endian::little, "the wire format is the little-endian memory image");

template <class T>
struct UintCodec {
    // Every value has this many bytes on the wire, so runs of such members are moved as one block.
    static constexpr std::uint32_t kFixedBytes = sizeof(T);
    // What a write and a read that succeeded return.
    static constexpr ResultCode kWritten = SEDE_OK(SEDE_GetUintData_h);
    static constexpr ResultCode kRead = ZV_RESULT_CODE_AT(SUCCESS, SEDE, OK, SEDE_SetUint8Data_h, 44);

    static ResultCode Write(void* address, std::uint32_t, IBuffer& buffer, Context& context) {
        static constexpr T kDefault{};
        const void* value = context.mode == kModeWriteDefaults ? &kDefault : address;
        if (value == nullptr) {
            Log::Error(&WriteName, "Null ValueAddress Pointer!");
            return SEDE_ERR(PointerNull, SEDE_GetUintData_h);
        }
        const std::int64_t written = buffer.Put(value, sizeof(T));
        if (written < 0) return written;
        if (written != static_cast<std::int64_t>(sizeof(T))) {
            Log::Error(&WriteName, "Write Buffer Error!");
            return SEDE_ERR(BufferWriteError, SEDE_GetUintData_h);
        }
        return kWritten;
    }

    // Into the member, or in file mode into the context's file.
    static ResultCode Read(void* address, std::uint32_t, IBuffer& buffer, Context& context) {
        return context.mode == kModeNoRam ? ReadIntoFile(buffer, context) : ReadIntoMember(address, buffer);
    }

private:
    static ResultCode ReadIntoMember(void* address, IBuffer& buffer) {
        if (address == nullptr) {
            Log::Error(&RamName, "Null ValueAddress Pointer!");
            return ZV_RESULT_CODE_AT(ERR, SEDE, PointerNull, SEDE_SetUint8Data_h, 49);
        }
        const std::int64_t read = buffer.Get(address, sizeof(T));
        if (read < 0) return read;
        if (read != static_cast<std::int64_t>(sizeof(T))) {
            Log::Error(&RamName, "Read Buffer Error!");
            return ZV_RESULT_CODE_AT(ERR, SEDE, BufferReadError, SEDE_SetUint8Data_h, 62);
        }
        return kRead;
    }

    // Streams the value's bytes into the context's file instead of the member.
    static ResultCode ReadIntoFile(IBuffer& buffer, Context& context) {
        if (!context.file) {
            Log::Error(&NoRamName, "Null file Pointer!");
            return SEDE_ERR(PointerNull, SEDE_SetUint8Data_h);
        }
        T value{};
        return AnswerOf(ForwardToFile(buffer, *context.file, &value, sizeof(T)),
                        {SEDE_OK(SEDE_SetUint8Data_h), SEDE_ERR(BufferReadError, SEDE_SetUint8Data_h),
                         SEDE_ERR(BinaryFileWriteError, SEDE_SetUint8Data_h)});
    }

    static const char* WriteName() {
        static const std::string name = QualifiedName("GetUintData", {TypeSpelling<T>::Text()}, "GetData");
        return name.c_str();
    }
    static const char* RamName() {
        static const std::string name = QualifiedName("SetUintData", {TypeSpelling<T>::Text()}, "SetRamData");
        return name.c_str();
    }
    static const char* NoRamName() {
        static const std::string name = QualifiedName("SetUintData", {TypeSpelling<T>::Text()}, "SetNoRamData");
        return name.c_str();
    }
};

}  // namespace Varnix::PF::Serializer

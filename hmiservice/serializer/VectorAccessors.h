#pragma once
// Vector members: a 32-bit element count, then the elements. Bytes move as one block, strings as string
// members, records through a nested walk per element over their class's plan, found once per vector.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "AccessorLimits.h"
#include "serializer/GrowingRead.h"
#include "NoRamForward.h"
#include "serializer/ReadBudget.h"
#include "serializer/Serialize.h"
#include "serializer/SerializerLog.h"
#include "StringAccessors.h"
#include "TypeSpelling.h"

namespace Varnix::PF::Serializer {

// A count up to this many elements is trusted: the vector is sized once before the elements are
// read. Above it the vector grows as elements arrive, so a count that lies costs little memory.
inline constexpr std::uint32_t kUpFrontElements = 1024;

// Bytes of a byte vector that one read moves into the file target.
inline constexpr std::uint32_t kNoRamChunk = 0xFFFFF;

template <class T>
std::string VectorAccessorName(std::string_view family, std::string_view method) {
    return QualifiedName(family, {TypeSpelling<T>::Text()}, method);
}

// Reads `count` elements into `vector` with `readElement(element)`: elements already there are read in
// place, a vector longer than `count` is cut first. Small counts size the vector up front (new elements
// default-constructed, the length final even when an element fails); large ones grow it per element.
template <class Element, class ReadElement>
ResultCode ReadElements(std::vector<Element>& vector, std::uint32_t count, ResultCode status,
                        ReadElement&& readElement) {
    if (count <= kUpFrontElements || vector.size() >= count) {
        vector.resize(count);
    } else {
        vector.reserve(std::max<std::size_t>(vector.size(), kUpFrontElements));
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        if (i == vector.size()) vector.emplace_back();
        const ResultCode element = readElement(vector[i]);
        if (element < 0) return element;
    }
    return status;
}

template <class T>
struct VectorCodec {
    static ResultCode Write(void* address, std::uint32_t version, IBuffer& buffer, Context& context) {
        const ResultCode ok = ZV_RESULT_CODE_AT(SUCCESS, SEDE, OK, SEDE_GetVecCompositeTypeData_h, 64);
        std::vector<T> none;
        std::vector<T>* vector = context.mode == kModeWriteDefaults ? &none : static_cast<std::vector<T>*>(address);
        if (vector == nullptr) {
            const ResultCode status = ZV_RESULT_CODE_AT(ERR, SEDE, PointerNull, SEDE_GetVecCompositeTypeData_h, 66);
            Log::Error(&WriteName, "Null ValueAddress Pointer!", status);
            return status;
        }
        // A count the field cannot carry would desynchronise the stream: refuse it before writing.
        if (!FitsCountField(vector->size())) {
            Log::Error(&WriteName, "Single Attribute Too Large!");
            return ZV_RESULT_CODE_AT(ERR, SEDE, SingleAttributeTooLarge, SEDE_GetVecCompositeTypeData_h, 73);
        }
        const auto count = static_cast<std::uint32_t>(vector->size());
        if constexpr (std::is_same_v<T, unsigned char>) {
            // Count and bytes in one piece where the buffer shows the room for both.
            if (std::uint8_t* free = buffer.Free(std::int64_t{sizeof count} + count)) {
                std::memcpy(free, &count, sizeof count);
                if (count != 0) std::memcpy(free + sizeof count, vector->data(), count);
                buffer.Commit(std::int64_t{sizeof count} + count);
                return ok;
            }
        }
        const std::int64_t written = buffer.Put(&count, sizeof count);
        if (written < 0) return written;
        if (written != sizeof count) {
            const ResultCode status =
                ZV_RESULT_CODE_AT(ERR, SEDE, BufferWriteError, SEDE_GetVecCompositeTypeData_h, 79);
            Log::Error(&WriteName, "Write Buffer Error!", status);
            return status;
        }
        if (count == 0) return ok;
        if constexpr (std::is_same_v<T, unsigned char>) {
            const std::int64_t block = buffer.Put(vector->data(), static_cast<std::int32_t>(count));
            if (block < 0) return block;
            if (block != count) {
                const ResultCode status =
                    ZV_RESULT_CODE_AT(ERR, SEDE, BufferWriteError, SEDE_GetVecCompositeTypeData_h, 88);
                Log::Error(&WriteName, "Write Buffer Error!", status);
                return status;
            }
        } else if constexpr (std::is_same_v<T, std::string>) {
            for (std::string& element : *vector) {
                if (const ResultCode status = StringCodec::Write(&element, version, buffer, context); status < 0) {
                    return status;
                }
            }
        } else {
            ResultCode checked = 0;
            const WalkPlan* plan = WritablePlan<T>(T::kClassId, version, checked);
            if (plan == nullptr) return checked;
            for (T& element : *vector) {
                const ResultCode status = WriteMembers(&element, T::kClassId, *plan, version, buffer, context, checked);
                if (status < 0) return status;
            }
        }
        return ok;
    }

    // Into the vector, or in file mode into the context's file, leaving the vector alone.
    static ResultCode Read(void* address, std::uint32_t version, IBuffer& buffer, Context& context) {
        return context.mode == kModeNoRam
                   ? ReadIntoFile(version, buffer, context)
                   : ReadIntoVector(static_cast<std::vector<T>*>(address), version, buffer, context);
    }

private:
    static constexpr ResultCode kReadOk = ZV_RESULT_CODE_AT(SUCCESS, SEDE, OK, SEDE_SetVecCompositeTypeData_h, 56);

    static ResultCode ReadIntoVector(std::vector<T>* vector, std::uint32_t version, IBuffer& buffer, Context& context) {
        if (vector == nullptr) {
            const ResultCode status = ZV_RESULT_CODE_AT(ERR, SEDE, PointerNull, SEDE_SetVecCompositeTypeData_h, 59);
            Log::Error(&RamName, "Null ValueAddress Pointer!", status);
            return status;
        }
        std::uint32_t count = 0;
        const std::int64_t read = buffer.Get(&count, sizeof count);
        if (read < 0) return read;
        if (read != sizeof count) {
            const ResultCode status = ZV_RESULT_CODE_AT(ERR, SEDE, BufferReadError, SEDE_SetVecCompositeTypeData_h, 76);
            Log::Error(&RamName, "Read Buffer Error!", status);
            return status;
        }
        if (count >= MaxSingleAttributeSize) {
            Log::Error(&RamName, "Single Attribute Too Large!");
            return ZV_RESULT_CODE_AT(ERR, SEDE, SingleAttributeTooLarge, SEDE_SetVecCompositeTypeData_h, 83);
        }
        // An empty vector takes no memory: nothing to charge, size or guard.
        if (count == 0) {
            vector->clear();
            return kReadOk;
        }
        return ReadWithinMemory(
            &RamName, ZV_RESULT_CODE_AT(ERR, SEDE, SingleAttributeTooLarge, SEDE_SetVecCompositeTypeData_h, 158),
            [&] { return ReadIntoMemory(*vector, count, version, buffer, context); });
    }

    static ResultCode ReadIntoMemory(std::vector<T>& vector, std::uint32_t count, std::uint32_t version,
                                     IBuffer& buffer, Context& context) {
        const ResultCode ok = kReadOk;
        if (!Charge(context, count, sizeof(T))) {
            Log::Error(&RamName, "Single Attribute Too Large!");
            return ZV_RESULT_CODE_AT(ERR, SEDE, SingleAttributeTooLarge, SEDE_SetVecCompositeTypeData_h, 207);
        }
        // Within a budget the vector is sized once, so it never holds a copy of itself while it grows.
        if (context.budget != nullptr) vector.reserve(count);
        if constexpr (std::is_same_v<T, unsigned char>) {
            const std::int64_t delivered = ReadGrowing(buffer, vector, count);
            if (delivered < 0) return delivered;
            if (delivered != count) {
                const ResultCode status =
                    ZV_RESULT_CODE_AT(ERR, SEDE, BufferReadError, SEDE_SetVecCompositeTypeData_h, 219);
                Log::Error(&RamName, "Read Buffer Error!", status);
                return status;
            }
            return ok;
        } else if constexpr (std::is_same_v<T, std::string>) {
            return ReadElements(vector, count, ok, [&](std::string& element) {
                return StringCodec::Read(&element, version, buffer, context);
            });
        } else {
            const WalkPlan* plan = PlanOf<T>(T::kClassId);
            return ReadElements(vector, count, ok,
                                [&](T& element) { return ReadRecord(&element, plan, version, buffer, context); });
        }
    }

    // Streams the count and the elements into the context's file; the vector is not touched.
    static ResultCode ReadIntoFile(std::uint32_t version, IBuffer& buffer, Context& context) {
        const ResultCode ok = ZV_RESULT_CODE_AT(SUCCESS, SEDE, OK, SEDE_SetVecCompositeTypeData_h, 165);
        if (!context.file) {
            const ResultCode status = ZV_RESULT_CODE_AT(ERR, SEDE, PointerNull, SEDE_SetVecCompositeTypeData_h, 167);
            Log::Error(&NoRamName, "Null mContext file Pointer!", status);
            return status;
        }
        std::uint32_t count = 0;
        switch (const NoRamStep step = ForwardToFile(buffer, *context.file, &count, sizeof count); step.outcome) {
            case NoRamStep::kDone:
                break;
            case NoRamStep::kBufferFailed:
                return step.bufferResult;
            case NoRamStep::kShortRead: {
                const ResultCode status =
                    ZV_RESULT_CODE_AT(ERR, SEDE, BufferReadError, SEDE_SetVecCompositeTypeData_h, 178);
                Log::Error(&NoRamName, "Read Buffer Error!", status);
                return status;
            }
            case NoRamStep::kFileFailed:
                return ZV_RESULT_CODE_AT(ERR, SEDE, BinaryFileWriteError, SEDE_SetVecCompositeTypeData_h, 183);
        }
        if (count >= MaxSingleAttributeSize) {
            Log::Error(&NoRamName, "Single Attribute Too Large!");
            return ZV_RESULT_CODE_AT(ERR, SEDE, SingleAttributeTooLarge, SEDE_SetVecCompositeTypeData_h, 187);
        }
        if (count == 0) return ok;
        if constexpr (std::is_same_v<T, unsigned char>) {
            return ForwardBytes(count, buffer, *context.file, ok);
        } else {
            const std::optional<ResultCode> result =
                WithinMemory([&] { return ForwardElements(count, version, buffer, context, ok); });
            if (!result) {
                Log::Error(&NoRamName, "Single Attribute Too Large!");
                return ZV_RESULT_CODE_AT(ERR, SEDE, SingleAttributeTooLarge, SEDE_SetVecCompositeTypeData_h, 196);
            }
            return *result;
        }
    }

    // Each element is read into a temporary that is dropped right after.
    static ResultCode ForwardElements(std::uint32_t count, std::uint32_t version, IBuffer& buffer, Context& context,
                                      ResultCode status) {
        for (std::uint32_t i = 0; i < count && status >= 0; ++i) {
            T element{};
            if constexpr (std::is_same_v<T, std::string>) {
                status = StringCodec::Read(&element, version, buffer, context);
            } else {
                T* target = &element;
                status = context.mode == kModeNoRam ? DeserializeNoRam<T>(target, version, buffer, context)
                                                    : Deserialize<T>(target, version, buffer, context);
            }
        }
        return status;
    }

    // The bytes pass through one heap buffer in chunks; the number of reads is fixed by the count, and the
    // file gets exactly what each read delivered.
    static ResultCode ForwardBytes(std::uint32_t count, IBuffer& buffer, Utility::FileBase& file, ResultCode ok) {
        const std::uint32_t chunkCapacity = std::min(count, kNoRamChunk);
        std::unique_ptr<unsigned char[]> chunk(new (std::nothrow) unsigned char[chunkCapacity]);
        if (!chunk) {
            Log::Error(&NoRamName, "Single Attribute Too Large!");
            return ZV_RESULT_CODE_AT(ERR, SEDE, SingleAttributeTooLarge, SEDE_SetVecCompositeTypeData_h, 261);
        }
        std::uint64_t total = 0;
        for (std::uint32_t remaining = count; remaining > 0;) {
            const std::uint32_t size = std::min(remaining, kNoRamChunk);
            const std::int64_t delivered = buffer.Get(chunk.get(), static_cast<std::int32_t>(size));
            if (delivered < 0) return delivered;
            total += static_cast<std::uint64_t>(delivered);
            if (!AppendToFile(file, chunk.get(), static_cast<std::uint32_t>(delivered))) {
                Log::Error(&NoRamName, "WriteBinaryFile Error!");
                return ZV_RESULT_CODE_AT(ERR, SEDE, BinaryFileWriteError, SEDE_SetVecCompositeTypeData_h, 271);
            }
            remaining -= size;
        }
        FlushFile(file);
        if (total != count) {
            Log::Error(&NoRamName, "Read Buffer Error!");
            return ZV_RESULT_CODE_AT(ERR, SEDE, BufferReadError, SEDE_SetVecCompositeTypeData_h, 278);
        }
        return ok;
    }

    static const char* WriteName() {
        static const std::string name = VectorAccessorName<T>("GetVecCompositeTypeData", "GetData");
        return name.c_str();
    }
    static const char* RamName() {
        static const std::string name = VectorAccessorName<T>("SetVecCompositeTypeData", "SetRamData");
        return name.c_str();
    }
    static const char* NoRamName() {
        static const std::string name = VectorAccessorName<T>("SetVecCompositeTypeData", "SetNoRamData");
        return name.c_str();
    }
};

}  // namespace Varnix::PF::Serializer

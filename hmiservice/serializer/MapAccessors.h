/*
 * Writes and reads a std::map member as a 32-bit count followed by alternating keys and values.
 * Write sends an empty map in defaults mode and otherwise walks the map at the given address. Read
 * branches on the context's mode: the memory path checks and charges the count and then inserts
 * pairs, while the file path copies the count into the context's file first. Both paths end in
 * ReadPairs, which takes a null map to mean that no pair is kept. A negative result from the
 * stream or an element codec stops the work at once.
 */
#pragma once
// Ordered-map members: a 32-bit count, then each key and value in key order, every key and value through its
// own scalar or string codec.

#include <cstdint>
#include <map>
#include <string>

#include "AccessorLimits.h"
#include "ElementCodec.h"
#include "serializer/GrowingRead.h"
#include "NoRamForward.h"
#include "serializer/ReadBudget.h"

namespace Varnix::PF::Serializer {

template <class K, class V>
std::string MapAccessorName(std::string_view family, std::string_view method) {
    return QualifiedName(family, {TypeSpelling<K>::Text(), TypeSpelling<V>::Text()}, method);
}

template <class K, class V>
struct MapCodec {
    static ResultCode Write(void* address, std::uint32_t version, IBuffer& buffer, Context& context) {
        // Stands in for the member in defaults mode: the address is not looked at there, so it may
        // be null, and the output is a count of 0 with no pairs.
        std::map<K, V> none;
        std::map<K, V>* map = context.mode == kModeWriteDefaults ? &none : static_cast<std::map<K, V>*>(address);
        if (map == nullptr) {
            const ResultCode status = ZV_RESULT_CODE_AT(ERR, SEDE, PointerNull, SEDE_GetVecCompositeTypeData_h, 37);
            Log::Error(&WriteName, "Null ValueAddress Pointer! ret:", status);
            return status;
        }
        // The size is vetted before the narrowing cast below; a size of 4294967297 would otherwise
        // go out as a count of 1 ahead of all those pairs.
        if (!FitsCountField(map->size())) {
            Log::Error(&WriteName, "Single Attribute Too Large!");
            return ZV_RESULT_CODE_AT(ERR, SEDE, SingleAttributeTooLarge, SEDE_GetVecCompositeTypeData_h, 43);
        }
        const auto count = static_cast<std::uint32_t>(map->size());
        const std::int64_t written = buffer.Put(&count, sizeof count);
        // The sign test comes first so that the stream's own error survives. Compared with the
        // unsigned sizeof, a result of -1 would also be unequal and would be reported as
        // BufferWriteError.
        if (written < 0) return written;
        if (written != sizeof count) {
            const ResultCode status =
                ZV_RESULT_CODE_AT(ERR, SEDE, BufferWriteError, SEDE_GetVecCompositeTypeData_h, 49);
            Log::Error(&WriteName, "Write Buffer Error! ret:", status);
            return status;
        }
        // An empty map skips the loop and answers with this success; otherwise the result of the
        // last value's codec is returned.
        ResultCode status = ZV_RESULT_CODE_AT(SUCCESS, SEDE, OK, SEDE_GetVecCompositeTypeData_h, 35);
        for (auto& [key, value] : *map) {
            // Map keys are const while the codec takes a plain pointer. The key must come back
            // unaltered, since the map's order rests on it.
            if ((status = ElementCodec<K>::Codec::Write(const_cast<K*>(&key), version, buffer, context)) < 0) {
                return status;
            }
            if ((status = ElementCodec<V>::Codec::Write(&value, version, buffer, context)) < 0) return status;
        }
        return status;
    }

    // Into the map, or in file mode into the context's file, leaving the map alone.
    static ResultCode Read(void* address, std::uint32_t version, IBuffer& buffer, Context& context) {
        return context.mode == kModeNoRam
                   ? ReadIntoFile(version, buffer, context)
                   : ReadIntoMap(static_cast<std::map<K, V>*>(address), version, buffer, context);
    }

private:
    // Pairs are added to what the map holds; a key already there keeps its value.
    static ResultCode ReadIntoMap(std::map<K, V>* map, std::uint32_t version, IBuffer& buffer, Context& context) {
        const ResultCode ok = ZV_RESULT_CODE_AT(SUCCESS, SEDE, OK, SEDE_SetCompositeTypeData_h, 94);
        if (map == nullptr) {
            const ResultCode status = ZV_RESULT_CODE_AT(ERR, SEDE, PointerNull, SEDE_SetCompositeTypeData_h, 96);
            Log::Error(&RamName, "Null ValueAddress Pointer!", status);
            return status;
        }
        std::uint32_t count = 0;
        const std::int64_t read = buffer.Get(&count, sizeof count);
        if (read < 0) return read;
        if (read != sizeof count) {
            const ResultCode status = ZV_RESULT_CODE_AT(ERR, SEDE, BufferReadError, SEDE_SetCompositeTypeData_h, 104);
            Log::Error(&RamName, "Read Buffer Error!", status);
            return status;
        }
        // A count equal to the limit is refused as well. Nothing has been charged or inserted at
        // this point.
        if (count >= MaxSingleAttributeSize) {
            Log::Error(&RamName, "Single Attribute Too Large!");
            return ZV_RESULT_CODE_AT(ERR, SEDE, SingleAttributeTooLarge, SEDE_SetCompositeTypeData_h, 110);
        }
        // The whole count is charged before the first pair is read, each pair at its own size plus
        // the node overhead. Repeated keys are charged too, though they add no node.
        if (!Charge(context, count, sizeof(std::pair<const K, V>) + kMapNodeOverhead)) {
            Log::Error(&RamName, "Single Attribute Too Large!");
            return ZV_RESULT_CODE_AT(ERR, SEDE, SingleAttributeTooLarge, SEDE_SetCompositeTypeData_h, 114);
        }
        return ReadWithinMemory(&RamName,
                                ZV_RESULT_CODE_AT(ERR, SEDE, SingleAttributeTooLarge, SEDE_SetCompositeTypeData_h, 119),
                                [&] { return ReadPairs(map, count, version, buffer, context, ok); });
    }

    // Streams the count and every key and value into the context's file; the map is not touched.
    static ResultCode ReadIntoFile(std::uint32_t version, IBuffer& buffer, Context& context) {
        const ResultCode ok = ZV_RESULT_CODE_AT(SUCCESS, SEDE, OK, SEDE_SetCompositeTypeData_h, 126);
        if (!context.file) {
            const ResultCode status = ZV_RESULT_CODE_AT(ERR, SEDE, FilePointerNull, SEDE_SetCompositeTypeData_h, 128);
            Log::Error(&NoRamName, "Null file Pointer!", status);
            return status;
        }
        std::uint32_t count = 0;
        // The count goes into the file before its limit is checked, so a count refused below has
        // already been appended. Only kDone carries on past the switch.
        switch (const NoRamStep step = ForwardToFile(buffer, *context.file, &count, sizeof count); step.outcome) {
            case NoRamStep::kDone:
                break;
            case NoRamStep::kBufferFailed:
                return step.bufferResult;
            case NoRamStep::kShortRead: {
                const ResultCode status =
                    ZV_RESULT_CODE_AT(ERR, SEDE, BufferReadError, SEDE_SetCompositeTypeData_h, 139);
                Log::Error(&NoRamName, "Read Buffer Error!", status);
                return status;
            }
            case NoRamStep::kFileFailed: {
                const ResultCode status =
                    ZV_RESULT_CODE_AT(ERR, SEDE, BinaryFileWriteError, SEDE_SetCompositeTypeData_h, 143);
                Log::Error(&NoRamName, "WriteBinaryFile Error!", status);
                return status;
            }
        }
        if (count >= MaxSingleAttributeSize) {
            Log::Error(&NoRamName, "Single Attribute Too Large!");
            return ZV_RESULT_CODE_AT(ERR, SEDE, SingleAttributeTooLarge, SEDE_SetCompositeTypeData_h, 149);
        }
        // No charge for map nodes is made on this path: with a null map the pairs live only in the
        // locals of ReadPairs.
        const std::optional<ResultCode> result =
            WithinMemory([&] { return ReadPairs(nullptr, count, version, buffer, context, ok); });
        if (!result) {
            Log::Error(&NoRamName, "Single Attribute Too Large!");
            return ZV_RESULT_CODE_AT(ERR, SEDE, SingleAttributeTooLarge, SEDE_SetCompositeTypeData_h, 154);
        }
        return *result;
    }

    // Reads `count` pairs, inserting them into `map` unless it is null.
    static ResultCode ReadPairs(std::map<K, V>* map, std::uint32_t count, std::uint32_t version, IBuffer& buffer,
                                Context& context, ResultCode status) {
        // With a count of 0 the caller's status comes back untouched.
        for (std::uint32_t i = 0; i < count; ++i) {
            typename ElementCodec<K>::Local key{};
            if ((status = ElementCodec<K>::Codec::Read(&key, version, buffer, context)) < 0) return status;
            typename ElementCodec<V>::Local value{};
            if ((status = ElementCodec<V>::Codec::Read(&value, version, buffer, context)) < 0) return status;
            // Reached only after both halves were read, so a pair is inserted whole or not at all.
            // With a count of 3 and a failure in the second value, the first pair stays in the map
            // and the second key is dropped.
            if (map != nullptr) map->emplace(static_cast<K>(std::move(key)), static_cast<V>(std::move(value)));
        }
        return status;
    }

    // The static is built on the first call and lives until the program ends, which keeps the
    // returned pointer valid for later callers.
    static const char* WriteName() {
        static const std::string name = MapAccessorName<K, V>("GetMapCompositeTypeData", "GetData");
        return name.c_str();
    }
    static const char* RamName() {
        static const std::string name = MapAccessorName<K, V>("SetMapCompositeTypeData", "SetRamData");
        return name.c_str();
    }
    static const char* NoRamName() {
        static const std::string name = MapAccessorName<K, V>("SetMapCompositeTypeData", "SetNoRamData");
        return name.c_str();
    }
};

}  // namespace Varnix::PF::Serializer

#pragma once
// Members that hold one value record: the record's members through a nested walk, with no count, tag or class
// id of their own.

#include <cstdint>
#include <string>

#include "serializer/Context.h"
#include "SchemaSpelling.h"
#include "serializer/SerializerLog.h"
#include "serializer/Serialize.h"

namespace Varnix::PF::Serializer {

template <class T>
struct RecordCodec {
    static constexpr std::uint32_t kRecordClassId = T::kClassId;

    static ResultCode Write(void* address, std::uint32_t version, IBuffer& buffer, Context& context) {
        if (context.mode == kModeWriteDefaults) {
            T record;
            return Serialize<T>(&record, version, buffer, context);
        }
        auto* record = static_cast<T*>(address);
        if (record == nullptr) {
            const ResultCode status = SEDE_ERR(PointerNull, SEDE_GetCompositeTypeData_h);
            Log::Error(&WriteName, "GetCompositeTypeData|Null ValueAddress Pointer!", status);
            return status;
        }
        return Serialize<T>(record, version, buffer, context);
    }

    // Fills the existing record in place; members the peer's version leaves out keep their values. In file
    // mode the record's members are streamed into the context's file and the record is not touched.
    static ResultCode Read(void* address, std::uint32_t version, IBuffer& buffer, Context& context) {
        auto* record = static_cast<T*>(address);
        if (context.mode == kModeNoRam) {
            if (!context.file) {
                const ResultCode status =
                    ZV_RESULT_CODE_AT(ERR, SEDE, FilePointerNull, SEDE_SetCompositeTypeData_h, 68);
                Log::Error(&NoRamName, "Null file Pointer!", status);
                return status;
            }
            return DeserializeNoRam<T>(record, version, buffer, context);
        }
        if (record == nullptr) {
            const ResultCode status = ZV_RESULT_CODE_AT(ERR, SEDE, PointerNull, SEDE_SetCompositeTypeData_h, 54);
            Log::Error(&RamName, "SetCompositeTypeData|Null ValueAddress Pointer!", status);
            return status;
        }
        return Deserialize<T>(record, version, buffer, context);
    }

private:
    static const char* WriteName() {
        static const std::string name = QualifiedName("GetCompositeTypeData", {TypeSpelling<T>::Text()}, "GetData");
        return name.c_str();
    }
    static const char* RamName() {
        static const std::string name = QualifiedName("SetCompositeTypeData", {TypeSpelling<T>::Text()}, "SetRamData");
        return name.c_str();
    }
    static const char* NoRamName() {
        static const std::string name =
            QualifiedName("SetCompositeTypeData", {TypeSpelling<T>::Text()}, "SetNoRamData");
        return name.c_str();
    }
};

}  // namespace Varnix::PF::Serializer

#pragma once
// Accessors of vector members: a 32-bit element count, then the elements. Bytes move as one block,
// strings as string members, records through a nested walk per element.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "AccessorLimits.h"
#include "ElementCodec.h"
#include "serializer/GrowingRead.h"
#include "NoRamForward.h"
#include "serializer/ReadBudget.h"
#include "serializer/Serialize.h"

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
class GetVecCompositeTypeData final : public IGetData {
public:
    GetVecCompositeTypeData(void* valueAddress, std::uint32_t version, IBuffer& buffer, Context& context)
        : mBuffer(buffer),
          mContext(context),
          mVersion(version),
          mValueAddress(static_cast<std::vector<T>*>(valueAddress)) {
        if (context.mode == kModeWriteDefaults) mValueAddress = &mDefault;
    }

    ResultCode GetData() override {
        mRet = ZV_RESULT_CODE_AT(SUCCESS, SEDE, OK, SEDE_GetVecCompositeTypeData_h, 64);
        if (mValueAddress == nullptr) {
            const ResultCode status = ZV_RESULT_CODE_AT(ERR, SEDE, PointerNull, SEDE_GetVecCompositeTypeData_h, 66);
            Log::Error(&Name, "Null ValueAddress Pointer!", status);
            return mRet = status;
        }
        // A count the field cannot carry would desynchronise the stream: refuse it before writing.
        if (!FitsCountField(mValueAddress->size())) {
            Log::Error(&Name, "Single Attribute Too Large!");
            return mRet = ZV_RESULT_CODE_AT(ERR, SEDE, SingleAttributeTooLarge, SEDE_GetVecCompositeTypeData_h, 73);
        }
        const auto count = static_cast<std::uint32_t>(mValueAddress->size());
        const std::int64_t written = mBuffer.Put(&count, sizeof count);
        if (written < 0) return mRet = written;
        if (written != sizeof count) {
            const ResultCode status =
                ZV_RESULT_CODE_AT(ERR, SEDE, BufferWriteError, SEDE_GetVecCompositeTypeData_h, 79);
            Log::Error(&Name, "Write Buffer Error!", status);
            return mRet = status;
        }
        if (count == 0) return mRet;
        if constexpr (std::is_same_v<T, unsigned char>) {
            const std::int64_t block = mBuffer.Put(mValueAddress->data(), static_cast<std::int32_t>(count));
            if (block < 0) return mRet = block;
            if (block != count) {
                const ResultCode status =
                    ZV_RESULT_CODE_AT(ERR, SEDE, BufferWriteError, SEDE_GetVecCompositeTypeData_h, 88);
                Log::Error(&Name, "Write Buffer Error!", status);
                return mRet = status;
            }
        } else {
            for (T& element : *mValueAddress) {
                const ResultCode status = WriteElement(element);
                if (status < 0) return mRet = status;
            }
        }
        return mRet;
    }

private:
    ResultCode WriteElement(T& element) {
        if constexpr (std::is_same_v<T, std::string>) {
            const std::unique_ptr<IGetData> getter =
                std::make_unique<GetStringData>(&element, mVersion, mBuffer, mContext);
            return getter->GetData();
        } else {
            return Serialize<T>(&element, mVersion, mBuffer, mContext);
        }
    }

    static const char* Name() {
        static const std::string name = VectorAccessorName<T>("GetVecCompositeTypeData", "GetData");
        return name.c_str();
    }

    IBuffer& mBuffer;
    Context mContext;
    std::uint32_t mVersion;
    std::vector<T>* mValueAddress;
    std::vector<T> mDefault;
    ResultCode mRet = 0;
};

template <class T>
class SetVecCompositeTypeData final : public ISetData {
public:
    SetVecCompositeTypeData(void* valueAddress, std::uint32_t version, IBuffer& buffer, Context& context)
        : mBuffer(buffer),
          mContext(context),
          mVersion(version),
          mValueAddress(static_cast<std::vector<T>*>(valueAddress)) {}

    ResultCode SetData() override { return mContext.mode == kModeNoRam ? SetNoRamData() : SetRamData(); }

    virtual ResultCode SetRamData() {
        mRet = ZV_RESULT_CODE_AT(SUCCESS, SEDE, OK, SEDE_SetVecCompositeTypeData_h, 56);
        if (mValueAddress == nullptr) {
            const ResultCode status = ZV_RESULT_CODE_AT(ERR, SEDE, PointerNull, SEDE_SetVecCompositeTypeData_h, 59);
            Log::Error(&RamName, "Null ValueAddress Pointer!", status);
            return mRet = status;
        }
        std::uint32_t count = 0;
        const std::int64_t read = mBuffer.Get(&count, sizeof count);
        if (read < 0) return mRet = read;
        if (read != sizeof count) {
            const ResultCode status = ZV_RESULT_CODE_AT(ERR, SEDE, BufferReadError, SEDE_SetVecCompositeTypeData_h, 76);
            Log::Error(&RamName, "Read Buffer Error!", status);
            return mRet = status;
        }
        if (count >= MaxSingleAttributeSize) {
            Log::Error(&RamName, "Single Attribute Too Large!");
            return mRet = ZV_RESULT_CODE_AT(ERR, SEDE, SingleAttributeTooLarge, SEDE_SetVecCompositeTypeData_h, 83);
        }
        return mRet = ReadWithinMemory(
                   &RamName, ZV_RESULT_CODE_AT(ERR, SEDE, SingleAttributeTooLarge, SEDE_SetVecCompositeTypeData_h, 158),
                   [&] { return ReadIntoMemory(count); });
    }

    // Streams the count and the elements into the context's file; the vector is not touched.
    virtual ResultCode SetNoRamData() {
        mRet = ZV_RESULT_CODE_AT(SUCCESS, SEDE, OK, SEDE_SetVecCompositeTypeData_h, 165);
        if (!mContext.file) {
            const ResultCode status = ZV_RESULT_CODE_AT(ERR, SEDE, PointerNull, SEDE_SetVecCompositeTypeData_h, 167);
            Log::Error(&NoRamName, "Null mContext file Pointer!", status);
            return mRet = status;
        }
        std::uint32_t count = 0;
        switch (const NoRamStep step = ForwardToFile(mBuffer, *mContext.file, &count, sizeof count); step.outcome) {
            case NoRamStep::kDone:
                break;
            case NoRamStep::kBufferFailed:
                return mRet = step.bufferResult;
            case NoRamStep::kShortRead: {
                const ResultCode status =
                    ZV_RESULT_CODE_AT(ERR, SEDE, BufferReadError, SEDE_SetVecCompositeTypeData_h, 178);
                Log::Error(&NoRamName, "Read Buffer Error!", status);
                return mRet = status;
            }
            case NoRamStep::kFileFailed:
                return mRet = ZV_RESULT_CODE_AT(ERR, SEDE, BinaryFileWriteError, SEDE_SetVecCompositeTypeData_h, 183);
        }
        if (count >= MaxSingleAttributeSize) {
            Log::Error(&NoRamName, "Single Attribute Too Large!");
            return mRet = ZV_RESULT_CODE_AT(ERR, SEDE, SingleAttributeTooLarge, SEDE_SetVecCompositeTypeData_h, 187);
        }
        if (count == 0) return mRet;
        if constexpr (std::is_same_v<T, unsigned char>) {
            return mRet = ForwardBytes(count);
        } else {
            const std::optional<ResultCode> result = WithinMemory([&] { return ForwardElements(count); });
            if (!result) {
                Log::Error(&NoRamName, "Single Attribute Too Large!");
                return mRet =
                           ZV_RESULT_CODE_AT(ERR, SEDE, SingleAttributeTooLarge, SEDE_SetVecCompositeTypeData_h, 196);
            }
            return mRet = *result;
        }
    }

private:
    ResultCode ReadIntoMemory(std::uint32_t count) {
        std::vector<T>& vector = *mValueAddress;
        if (!Charge(mContext, count, sizeof(T))) {
            Log::Error(&RamName, "Single Attribute Too Large!");
            return ZV_RESULT_CODE_AT(ERR, SEDE, SingleAttributeTooLarge, SEDE_SetVecCompositeTypeData_h, 207);
        }
        // Within a budget the vector is sized once, so it never holds a copy of itself while it grows.
        if (mContext.budget != nullptr) vector.reserve(count);
        if constexpr (std::is_same_v<T, unsigned char>) {
            if (count == 0) {
                vector.clear();
                return mRet;
            }
            const std::int64_t delivered = ReadGrowing(mBuffer, vector, count);
            if (delivered < 0) return delivered;
            if (delivered != count) {
                const ResultCode status =
                    ZV_RESULT_CODE_AT(ERR, SEDE, BufferReadError, SEDE_SetVecCompositeTypeData_h, 219);
                Log::Error(&RamName, "Read Buffer Error!", status);
                return status;
            }
            return mRet;
        } else {
            return ReadElements(vector, count, mRet, [this](T& element) { return ReadElement(element); });
        }
    }

    ResultCode ReadElement(T& element) {
        if constexpr (std::is_same_v<T, std::string>) {
            return ReadStringMember(&element, mVersion, mBuffer, mContext);
        } else {
            T* target = &element;
            return Deserialize<T>(target, mVersion, mBuffer, mContext);
        }
    }

    // Each element is read into a temporary that is dropped right after.
    ResultCode ForwardElements(std::uint32_t count) {
        ResultCode status = mRet;
        for (std::uint32_t i = 0; i < count && status >= 0; ++i) {
            T element{};
            if constexpr (std::is_same_v<T, std::string>) {
                status = ReadStringMember(&element, mVersion, mBuffer, mContext);
            } else {
                T* target = &element;
                status = mContext.mode == kModeNoRam ? DeserializeNoRam<T>(target, mVersion, mBuffer, mContext)
                                                     : Deserialize<T>(target, mVersion, mBuffer, mContext);
            }
        }
        return status;
    }

    // The bytes pass through one heap buffer in chunks; the number of reads is fixed by the count, and
    // the file gets exactly what each read delivered.
    ResultCode ForwardBytes(std::uint32_t count) {
        const std::uint32_t chunkCapacity = std::min(count, kNoRamChunk);
        std::unique_ptr<unsigned char[]> chunk(new (std::nothrow) unsigned char[chunkCapacity]);
        if (!chunk) {
            Log::Error(&NoRamName, "Single Attribute Too Large!");
            return ZV_RESULT_CODE_AT(ERR, SEDE, SingleAttributeTooLarge, SEDE_SetVecCompositeTypeData_h, 261);
        }
        std::uint64_t total = 0;
        for (std::uint32_t remaining = count; remaining > 0;) {
            const std::uint32_t size = std::min(remaining, kNoRamChunk);
            const std::int64_t delivered = mBuffer.Get(chunk.get(), static_cast<std::int32_t>(size));
            if (delivered < 0) return delivered;
            total += static_cast<std::uint64_t>(delivered);
            if (!AppendToFile(*mContext.file, chunk.get(), static_cast<std::uint32_t>(delivered))) {
                Log::Error(&NoRamName, "WriteBinaryFile Error!");
                return ZV_RESULT_CODE_AT(ERR, SEDE, BinaryFileWriteError, SEDE_SetVecCompositeTypeData_h, 271);
            }
            remaining -= size;
        }
        FlushFile(*mContext.file);
        if (total != count) {
            Log::Error(&NoRamName, "Read Buffer Error!");
            return ZV_RESULT_CODE_AT(ERR, SEDE, BufferReadError, SEDE_SetVecCompositeTypeData_h, 278);
        }
        return mRet;
    }

    static const char* RamName() {
        static const std::string name = VectorAccessorName<T>("SetVecCompositeTypeData", "SetRamData");
        return name.c_str();
    }
    static const char* NoRamName() {
        static const std::string name = VectorAccessorName<T>("SetVecCompositeTypeData", "SetNoRamData");
        return name.c_str();
    }

    IBuffer& mBuffer;
    Context mContext;
    std::uint32_t mVersion;
    std::vector<T>* mValueAddress;
    ResultCode mRet = 0;
};

}  // namespace Varnix::PF::Serializer

#include "StringAccessors.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "common/FileBase.h"
#include "AccessorLimits.h"
#include "serializer/GrowingRead.h"
#include "NoRamForward.h"
#include "serializer/ReadBudget.h"
#include "serializer/SerializerLog.h"

namespace Varnix::PF::Serializer {
namespace {
constexpr const char* kGetName = "Varnix::PF::Serializer::GetStringData::GetData";
constexpr const char* kRamName = "Varnix::PF::Serializer::SetStringData::SetRamData";
constexpr const char* kNoRamName = "Varnix::PF::Serializer::SetStringData::SetNoRamData";
}  // namespace

GetStringData::GetStringData(void* valueAddress, std::uint32_t, IBuffer& buffer, Context& context)
    : mValueAddress(static_cast<std::string*>(valueAddress)), mBuffer(buffer) {
    if (context.mode == kModeWriteDefaults) mValueAddress = &mDefault;
}

ResultCode GetStringData::GetData() {
    mRet = SEDE_OK(SEDE_GetStringData_cpp);
    if (mValueAddress == nullptr) {
        Log::Error(kGetName, "Null ValueAddress Pointer!");
        return mRet = SEDE_ERR(PointerNull, SEDE_GetStringData_cpp);
    }
    // A length the count field cannot carry would desynchronise the stream: refuse it before writing.
    if (!FitsCountField(mValueAddress->size())) {
        Log::Error(kGetName, "Single Attribute Too Large!");
        return mRet = SEDE_ERR(SingleAttributeTooLarge, SEDE_GetStringData_cpp);
    }
    const auto length = static_cast<std::uint32_t>(mValueAddress->size());
    const std::int64_t written = mBuffer.Put(&length, sizeof length);
    if (written < 0) return mRet = written;
    if (written != sizeof length) {
        Log::Error(kGetName, "Write Buffer Error!");
        return mRet = SEDE_ERR(BufferWriteError, SEDE_GetStringData_cpp);
    }
    if (length == 0) return mRet;
    if (mBuffer.Put(mValueAddress->data(), static_cast<std::int32_t>(length)) != length) {
        Log::Error(kGetName, "Write Buffer Error!");
        return mRet = SEDE_ERR(BufferWriteError, SEDE_GetStringData_cpp);
    }
    return mRet;
}

SetStringData::SetStringData(void* valueAddress, std::uint32_t, IBuffer& buffer, Context& context)
    : mValueAddress(static_cast<std::string*>(valueAddress)), mBuffer(buffer), mContext(context) {}

ResultCode SetStringData::SetData() { return mContext.mode == kModeNoRam ? SetNoRamData() : SetRamData(); }

ResultCode SetStringData::SetRamData() {
    mRet = ZV_RESULT_CODE_AT(SUCCESS, SEDE, OK, SEDE_SetStringData_cpp, 35);
    if (mValueAddress == nullptr) {
        Log::Error(kRamName, "Null ValueAddress Pointer!");
        return mRet = ZV_RESULT_CODE_AT(ERR, SEDE, PointerNull, SEDE_SetStringData_cpp, 40);
    }
    std::uint32_t length = 0;
    const std::int64_t read = mBuffer.Get(&length, sizeof length);
    if (read < 0) return mRet = read;
    if (read != sizeof length) {
        Log::Error(kRamName, "Read Buffer Error!");
        return mRet = ZV_RESULT_CODE_AT(ERR, SEDE, BufferReadError, SEDE_SetStringData_cpp, 57);
    }
    if (length >= MaxSingleAttributeSize) {
        Log::Error(kRamName, "Single Attribute Too Large!");
        return mRet = ZV_RESULT_CODE_AT(ERR, SEDE, SingleAttributeTooLarge, SEDE_SetStringData_cpp, 63);
    }
    if (!Charge(mContext, length, 1)) {
        Log::Error(kRamName, "Single Attribute Too Large!");
        return mRet = SEDE_ERR(SingleAttributeTooLarge, SEDE_SetStringData_cpp);
    }
    if (length == 0) {
        mValueAddress->clear();
        return mRet;
    }
    const std::optional<std::int64_t> delivered = WithinMemory([&] {
        // Within a budget the text is sized once, so it never holds a copy of itself while it grows.
        if (mContext.budget != nullptr) mValueAddress->reserve(length);
        return ReadGrowing(mBuffer, *mValueAddress, length);
    });
    if (!delivered) {
        Log::Error(kRamName, "Single Attribute Too Large!");
        return mRet = SEDE_ERR(SingleAttributeTooLarge, SEDE_SetStringData_cpp);
    }
    if (*delivered < 0) return mRet = *delivered;
    if (static_cast<std::uint32_t>(*delivered) != length) {
        Log::Error(kRamName, "Read Buffer Error!");
        return mRet = ZV_RESULT_CODE_AT(ERR, SEDE, BufferReadError, SEDE_SetStringData_cpp, 82);
    }
    return mRet;
}

ResultCode SetStringData::SetNoRamData() {
    if (!mContext.file) {
        Log::Error(kNoRamName, "Null file Pointer!");
        return mRet = SEDE_ERR(FilePointerNull, SEDE_SetStringData_cpp);
    }
    mRet = SEDE_OK(SEDE_SetStringData_cpp);
    std::uint32_t length = 0;
    switch (const NoRamStep step = ForwardToFile(mBuffer, *mContext.file, &length, sizeof length); step.outcome) {
        case NoRamStep::kDone:
            break;
        case NoRamStep::kBufferFailed:
            return mRet = step.bufferResult;
        case NoRamStep::kShortRead:
            Log::Error(kNoRamName, "Read Buffer Error!");
            return mRet = SEDE_ERR(BufferReadError, SEDE_SetStringData_cpp);
        case NoRamStep::kFileFailed:
            return mRet = SEDE_ERR(BinaryFileWriteError, SEDE_SetStringData_cpp);
    }
    if (length >= MaxSingleAttributeSize) {
        Log::Error(kNoRamName, "Single Attribute Too Large!");
        return mRet = SEDE_ERR(SingleAttributeTooLarge, SEDE_SetStringData_cpp);
    }
    if (length == 0) return mRet;
    return ForwardPayload(length);
}

// The payload goes to the file in bounded pieces, so a lying length field costs one piece of memory.
ResultCode SetStringData::ForwardPayload(std::uint32_t length) {
    const std::uint32_t pieceSize = std::min(length, kGrowingReadChunk);
    const auto piece = std::make_unique<char[]>(pieceSize);
    for (std::uint32_t done = 0; done < length;) {
        const std::uint32_t size = std::min(pieceSize, length - done);
        switch (const NoRamStep step = ForwardToFile(mBuffer, *mContext.file, piece.get(), size); step.outcome) {
            case NoRamStep::kDone:
                break;
            case NoRamStep::kBufferFailed:
                return mRet = step.bufferResult;
            case NoRamStep::kShortRead:
                Log::Error(kNoRamName, "Read Buffer Error!");
                return mRet = SEDE_ERR(BufferReadError, SEDE_SetStringData_cpp);
            case NoRamStep::kFileFailed:
                return mRet = SEDE_ERR(BinaryFileWriteError, SEDE_SetStringData_cpp);
        }
        done += size;
    }
    return mRet;
}

ResultCode GetStringData::Run(void* valueAddress, std::uint32_t version, IBuffer& buffer, Context& context) {
    GetStringData getter(valueAddress, version, buffer, context);
    return getter.GetData();
}

ResultCode SetStringData::Run(void* valueAddress, std::uint32_t version, IBuffer& buffer, Context& context) {
    SetStringData setter(valueAddress, version, buffer, context);
    return setter.SetData();
}

}  // namespace Varnix::PF::Serializer

// The host's writes: the bytes of one block go to its controller variable through the link in charge.
#include <vector>

#include "BlockAddress.h"
#include "CQ7Device.h"
#include "HostStatus.h"
#include "MardelLog.h"
#include "ParamEntries.h"
#include "hostdrv/WyxCommon.h"
#include "hostdrv/DriverEntryPoints.h"

using Varnix::PF::External::AttributeInfo;
using namespace Mardel;

namespace {

constexpr std::int32_t kNoLinkInCharge = 15043;
constexpr std::int32_t kBadBitLength = 15055;
// The write never got its answer: it could not go out, or the link broke before the answer came.
constexpr std::int32_t kNotAnswered = -1;
constexpr std::int32_t kMaxWriteBytes = 512;
constexpr std::int32_t kHexTextSize = 2048;
constexpr const char* kRawBytesType = "vector<uint8_t>";

// A string block has the type text "0"; a text that is no number marks no string block.
bool IsStringBlock(const char* type) {
    const std::string text = OrEmpty(type);
    std::size_t digits = text.find_first_not_of(" \t");
    if (digits != std::string::npos && (text[digits] == '+' || text[digits] == '-')) {
        ++digits;
    }
    const bool number = digits < text.size() && text.find_first_not_of("0123456789", digits) == std::string::npos;
    return number && DecimalValue(text) == 0;
}

}  // namespace

std::int32_t OnWriteCmd(DrvDeviceHandle deviceHandle, DrvBlockHandle blockHandle, std::int32_t byteOffset,
                        std::int32_t bitOffset, const char* data, std::int32_t bitLength) {
    const DrvDeviceInfo* deviceInfo = Drv_GetDeviceInfo(deviceHandle);
    const DrvDataBlockInfo* block = Drv_GetDataBlockInfo(blockHandle);
    const DeviceUse device(deviceHandle);
    if (deviceInfo == nullptr || block == nullptr || !device) {
        return -1;
    }
    DeviceLinkInfo* link = device->LinkInCharge();
    if (link == nullptr) {
        return kNoLinkInCharge;
    }
    if (!link->plcRunning.load()) {
        MARDEL_LOG(kLogWarning, "OnWriteCmd", "PLC status is Stop, can not write!");
        return -1;
    }
    if (bitLength < 1 || bitLength / 8 > kMaxWriteBytes || data == nullptr) {
        return kBadBitLength;
    }
    std::int32_t count = bitLength / 8 + (bitLength % 8 != 0 ? 1 : 0);
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    char hex[kHexTextSize];
    std::int32_t hexSize = kHexTextSize;
    wyxcommon::HexDumpBuf(bytes, count, hex, &hexSize);
    if (IsStringBlock(block->type)) {
        if (bytes[count - 1] == 0) {
            --count;
        }
        MARDEL_LOG(
            kLogNormal, "OnWriteCmd",
            "CTRL:Devive[%s] Block[%s] StartAddr[%s] ByteOffset[%d] BitOffset[%d] Write[%s] ;Actual writing length "
            "shall be subject to WriteLen WriteLen[%d]. ",
            OrEmpty(deviceInfo->name), OrEmpty(block->name), OrEmpty(block->address), byteOffset, bitOffset, hex,
            count);
    } else {
        MARDEL_LOG(kLogNormal, "OnWriteCmd",
                   "CTRL:Devive[%s] Block[%s] StartAddr[%s] ByteOffset[%d] BitOffset[%d] Write[%s] WriteLen[%d].",
                   OrEmpty(deviceInfo->name), OrEmpty(block->name), OrEmpty(block->address), byteOffset, bitOffset, hex,
                   count);
    }
    const std::vector<AttributeInfo> values = {
        {ParseBlockAddress(OrEmpty(block->address)), std::vector<std::uint8_t>(bytes, bytes + count), kRawBytesType}};
    const std::int32_t written = device->q7SetAttributes(values, *link);
    if (written != kWriteDone) {
        MARDEL_LOG(kLogError, "OnWriteCmd", "SetAttributes Error Device[%s] BlockAddr[%s] updateblockdata success.",
                   OrEmpty(deviceInfo->name), OrEmpty(block->address));
    }
    // The answer says whether the write was started: a refusal the controller answered with is only logged.
    switch (written) {
        case kWriteNotSent:
            return kNoLinkInCharge;
        case kWriteUnanswered:
            return kNotAnswered;
        default:
            return 0;
    }
}

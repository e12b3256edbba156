/*
 * Collects the values of an attribute read, one reply per call, in a list the caller keeps between
 * calls. A value reply is decoded once to prove that its bytes fit its type, and only then is it
 * appended. The final reply sets done and compares its count with the length of the list.
 */
#include "ServerResponseGetAttributes.h"

#include "common/LogStatement.h"
#include "common/ResultCode.h"
#include "LogMasking.h"
#include "service/SerializeUtils.h"

namespace Varnix::PF::Service {

namespace {

#define ZV_FN_READ_EXECUTE "Varnix::PF::Service::ServerResponseGetAttributes::Execute"
constexpr std::uint32_t kFinalSignal = 3;

}  // namespace

ESReturnInfo ServerResponseGetAttributes::Execute(bool& done, std::vector<AttributeData>& values,
                                                  std::uint32_t modelVersion) {
    ZV_LOG(Info, ZV_FN_READ_EXECUTE, "Start ResponseGetAttributes Execute", "");
    ESReturnInfo result = ReplyResult();
    const auto& reply = static_cast<const ServerResponseGetAttributeData&>(*mResponse);
    if (static_cast<std::uint32_t>(reply.SignalType) == kFinalSignal) {
        done = true;
        // A value that failed its check was not appended, so it shows up here too: with a count of
        // 4 and one value refused, the list holds 3 and the read ends in an error.
        if (reply.Count == values.size()) {
            ZV_LOG(Info, ZV_FN_READ_EXECUTE, "GetAttributes success!", "");
            return result;
        }
        ZV_LOG(Error, ZV_FN_READ_EXECUTE, "GetAttributes AttributeData.Size != Response Count!", "");
        ZV_LOG(Error, ZV_FN_READ_EXECUTE, "recvContainer.size(): ", values.size());
        ZV_LOG(Error, ZV_FN_READ_EXECUTE, "Response Count: ", reply.Count);
        result.Msg = ZV_RESULT_CODE(ERR, SER, GetAttributeCountError, SER_ServerResponseGetAttributes_CPP);
        return result;
    }
    ZV_LOG(Debug, ZV_FN_READ_EXECUTE, "Start get RTAttribute", "");
    AttributeData value;
    value.DataType = reply.ObjectAttribute.DataType;
    value.Name = reply.ObjectAttribute.AttrName;
    value.Value = reply.ObjectAttribute.Value;
    // The value's text serves only the log line: without that line the value is checked, not rendered.
    if (!Utility::LogStatementEnabled(::PF::Utils::LOG::kLevelInfo)) {
        // The code of the check replaces the one that came with the reply, so the caller learns
        // whether this value could be decoded.
        result.Msg = Serializer::CheckVecUintToJsonString(value.Value, value.DataType, modelVersion);
        if (result.Msg > 0) {
            values.push_back(std::move(value));
        }
        return result;
    }
    std::string jsonText;
    result.Msg = Serializer::VecUintToJsonString(value.Value, value.DataType, jsonText, modelVersion);
    if (result.Msg > 0) {
        // Masking must come before the log line. It changes only the text; the value handed to the
        // caller keeps its real bytes.
        MaskValueText(value.Name, jsonText);
        ZV_LOG(Info, ZV_FN_READ_EXECUTE, "", "GetAttributes, Name: ", value.Name, " Value: ", jsonText);
        values.push_back(std::move(value));
    }
    return result;
}

}  // namespace Varnix::PF::Service

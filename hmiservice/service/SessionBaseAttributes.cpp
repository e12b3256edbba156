// Attribute writes and reads of a session.
#include <cstdint>
#include <variant>

#include "common/LogStatement.h"
#include "common/ResultCode.h"
#include "common/ResultCodeToString.h"
#include "ClientSessionUtils.h"
#include "objectmodel/DataClasses.h"
#include "ServerResponseFactory.h"
#include "service/SessionBase.h"
#include "common/SteadyClock.h"

namespace Varnix::PF::Service {

namespace {

// Writes and reads the attributes of one named object over the session's link. A write sends one
// request per attribute and waits for its reply before the next; a read sends one request for the
// whole list, then collects replies until one ends the answer. Both check the link and the
// arguments first and then keep the exchange lock until the last reply, so that the replies they
// take belong to the request under way. AfterSerialize decides after each send or receive whether
// the operation may go on.
#define ZV_FN_SET "Varnix::PF::Service::SessionBase::SetAttributes"
#define ZV_FN_SET_DATA "Varnix::PF::Service::SessionBase::SetAttributesData"
#define ZV_FN_GET "Varnix::PF::Service::SessionBase::GetAttributes"
constexpr std::int32_t kWriteSignal = 2;
// GetAttributes accepts a reply with this signal beyond the number of attributes asked for.
constexpr std::uint32_t kFinalSignal = 3;

}  // namespace

ESReturnInfo SessionBase::SetAttributes(const std::string& objectName, const std::vector<AttributeData>& attributes,
                                        eRequestDomain domain) {
    ZV_LOG(Info, ZV_FN_SET, "", "SessionId: ", mSessionData.ServerSessionId, " do SetAttributes");
    if (!LinkUp()) {
        ZV_LOG(Error, ZV_FN_SET, "Session l4State error!", "");
        return Failure(ZV_RESULT_CODE(ERR, SER, NotConnected, SER_SessionBase_CPP));
    }
    if (objectName.empty()) {
        ZV_LOG(Error, ZV_FN_SET, "ObjName is empty!", "");
        return Failure(ZV_RESULT_CODE(ERR, SER, ObjectNameEmpty, SER_SessionBase_CPP));
    }
    if (attributes.empty()) {
        ZV_LOG(Error, ZV_FN_SET, "AttributeDatas is empty!", "");
        return Failure(ZV_RESULT_CODE(ERR, SER, AttributeDatasEmpty, SER_SessionBase_CPP));
    }

    // The lock may not be obtained. No request has begun at that point, so the return needs no
    // EndRequest.
    const std::unique_lock<std::timed_mutex> exchange = LockExchange();
    if (!exchange.owns_lock()) {
        return Failure(ZV_RESULT_CODE(ERR, SER, InterfaceBusy, SER_SessionBase_CPP));
    }
    BeginRequest();
    // One request object serves the whole loop: object name and domain stay, while
    // SetAttributesData replaces the attribute and the sequence id each time.
    ServerRequestSetAttributeData request;
    request.RequestType = static_cast<eRequestType>(ServerRequestSetAttributeData::kClassId);
    request.ObjectName = objectName;
    request.RequestDomain = domain;
    ESReturnInfo result;
    result.Msg = ZV_RESULT_CODE(SUCCESS, SER, OK, SER_SessionBase_CPP);
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        // Names are checked as the loop reaches them: if the third is empty, the first two
        // attributes have already been sent and are not taken back.
        if (attributes[i].Name.empty()) {
            ZV_LOG(Error, ZV_FN_SET, "AttributeName is empty!", "");
            EndRequest();
            result.Msg = ZV_RESULT_CODE(ERR, SER, AttributeNameError, SER_SessionBase_CPP);
            return result;
        }
        ServerResponseData* reply = nullptr;
        result = SetAttributesData(attributes[i], kWriteSignal, request, reply);
        if (!AfterSerialize(result, reply)) {
            EndRequest();
            delete reply;
            return result;
        }
        // Only the reply to the last attribute is executed and gives the final result; the earlier
        // ones just have to pass AfterSerialize. With three attributes that is i = 2. The list is
        // not empty here, so a loop that meets no error comes through this branch exactly once.
        if (i + 1 == attributes.size()) {
            AnyResponse response = ServerResponseFactory::CreateResponse(reply);
            // Whichever kind of reply the variant holds is run through the base class. `response`
            // goes out of scope before `reply` is deleted.
            result = std::visit([](ServerResponse& kind) { return kind.Execute(); }, response);
        }
        delete reply;
    }
    ZV_LOG(Info, ZV_FN_SET, "SetAttributes success", "");
    EndRequest();
    mLastActiveTime.store(Utility::SteadyNowNs());
    if (GetErrorClass(result.Msg) != 0) {
        ZV_LOG(Warn, ZV_FN_SET, "", Utility::ResultCodeToString(result.Msg));
    }
    return result;
}

// Sends one attribute and waits for its reply; SetAttributes calls it with the exchange lock held
// and the request begun. `attribute` is a copy, so its members can be moved out without touching
// the caller's list. Once the send has succeeded, whatever was received is handed over in `reply`
// for the caller to delete, even if receiving failed; after a failed send `reply` is left as it
// was.
ESReturnInfo SessionBase::SetAttributesData(AttributeData attribute, std::int32_t signalType,
                                            ServerRequestSetAttributeData& request, ServerResponseData*& reply) {
    ZV_LOG(Info, ZV_FN_SET_DATA, "", "SessionId: ", mSessionData.ServerSessionId,
           " do SetAttributes: ", request.ObjectName, ".", attribute.Name);
    // Only a write carries the attribute's name, type and value; the other signals send the object alone.
    RTAttribute target;
    // A signal other than 1, 2 or 3 leaves request.SignalType as the caller had it, and the
    // object's name is still sent.
    switch (signalType) {
        case 1:
        case 3:
            request.SignalType = static_cast<eSignalType>(signalType);
            break;
        case kWriteSignal:
            request.SignalType = static_cast<eSignalType>(signalType);
            target.AttrName = std::move(attribute.Name);
            target.DataType = std::move(attribute.DataType);
            target.Value = std::move(attribute.Value);
            break;
        default:
            break;
    }
    target.ObjName = request.ObjectName;
    request.ObjectAttribute = std::move(target);
    request.RequestId = ClientSessionUtils::NextSequenceId(mConnectSettings.sequenceId);
    BeginExchange(mTimeOutData.setAttributesTimeOut);
    ESReturnInfo result = SendRequestData(request);
    if (result.Msg >= 0) {
        ServerResponseData* received = nullptr;
        result = RecvResponseData(received, mTimeOutData.setAttributesTimeOut);
        // Frees what the caller still held before the new reply takes its place; for the null that
        // SetAttributes passes, the delete does nothing.
        delete reply;
        reply = received;
    }
    return result;
}

// `attributes` is both input and output: its names select what is read, and the whole vector is
// replaced only when the answer is complete. Every failing return leaves it as it was, without
// partly read values.
ESReturnInfo SessionBase::GetAttributes(const std::string& objectName, std::vector<AttributeData>& attributes,
                                        eRequestDomain domain) {
    ZV_LOG(Info, ZV_FN_GET, "", "SessionId: ", mSessionData.ServerSessionId, " do GetAttributes");
    if (!LinkUp()) {
        ZV_LOG(Error, ZV_FN_GET, "Session l4State error!", "");
        return Failure(ZV_RESULT_CODE(ERR, SER, NotConnected, SER_SessionBase_CPP));
    }
    if (objectName.empty()) {
        ZV_LOG(Error, ZV_FN_GET, "ObjName is empty!", "");
        return Failure(ZV_RESULT_CODE(ERR, SER, ObjectNameEmpty, SER_SessionBase_CPP));
    }
    if (attributes.empty()) {
        ZV_LOG(Error, ZV_FN_GET, "AttributeDatas is empty!", "");
        return Failure(ZV_RESULT_CODE(ERR, SER, AttributeDatasEmpty, SER_SessionBase_CPP));
    }

    const std::unique_lock<std::timed_mutex> exchange = LockExchange();
    if (!exchange.owns_lock()) {
        return Failure(ZV_RESULT_CODE(ERR, SER, InterfaceBusy, SER_SessionBase_CPP));
    }
    BeginRequest();
    ServerRequestGetAttributeData request;
    request.RequestDomain = domain;
    request.ObjectAttribute.reserve(attributes.size());
    for (const AttributeData& attribute : attributes) {
        // Checked before anything is sent, so that, unlike in SetAttributes, one empty name stops
        // the whole call with no request gone out.
        if (attribute.Name.empty()) {
            ZV_LOG(Error, ZV_FN_GET, "AttributeName is empty!", "");
            EndRequest();
            return Failure(ZV_RESULT_CODE(ERR, SER, AttributeNameError, SER_SessionBase_CPP));
        }
        RTAttribute& wanted = request.ObjectAttribute.emplace_back();
        wanted.ObjName = objectName;
        wanted.AttrName = attribute.Name;
        ZV_LOG(Info, ZV_FN_GET, "", "Request GetAttributes: ", objectName, ".", attribute.Name);
    }
    request.RequestType = static_cast<eRequestType>(ServerRequestGetAttributeData::kClassId);
    request.ObjectName = objectName;
    request.RequestId = ClientSessionUtils::NextSequenceId(mConnectSettings.sequenceId);

    BeginExchange(mTimeOutData.requestTimeOut);
    ESReturnInfo result = SendRequestData(request);
    if (!AfterSerialize(result, nullptr)) {
        EndRequest();
        return result;
    }
    bool done = false;
    // Handed to Execute for each reply, so that an answer broken off halfway does not reach the
    // caller's vector.
    std::vector<AttributeData> received;
    // The answer is at most one value reply per attribute asked for, then the final reply.
    std::size_t replies = 0;
    while (true) {
        ServerResponseData* reply = nullptr;
        result = RecvResponseData(reply, mTimeOutData.requestTimeOut);
        if (!AfterSerialize(result, reply)) {
            EndRequest();
            delete reply;
            return result;
        }
        // Has to come after AfterSerialize has passed the reply, since it reads through the
        // pointer. With two attributes asked for, replies 1 and 2 pass with whatever signal they
        // carry, but the third must carry kFinalSignal.
        if (++replies > attributes.size() && static_cast<std::uint32_t>(reply->SignalType) != kFinalSignal) {
            // The peer answers more than was asked: the rest of its answer would be taken for the next
            // request's, so the link closes.
            ZV_LOG(Error, ZV_FN_GET, "", "More value replies than attributes asked for");
            delete reply;
            result.Msg = ZV_RESULT_CODE(ERR, SER, ResponseError, SER_SessionBase_CPP);
            mStreamOutOfStep.store(true);
            // Called for its effect on the link, with mStreamOutOfStep already set. The result is
            // an error by now, so the return value is not needed.
            AfterSerialize(result, nullptr);
            EndRequest();
            return result;
        }
        {
            std::optional<ServerResponseGetAttributes> response =
                ExpectResponse<ServerResponseGetAttributes>(result, reply);
            if (!response) {
                return result;
            }
            // Execute sets `done`, which is the loop's only successful way out; until then another
            // reply is awaited.
            result = response->Execute(done, received, mSessionData.ModelVersion);
        }
        delete reply;
        if (result.Msg < 0) {
            EndRequest();
            return result;
        }
        if (done) {
            attributes = std::move(received);
            EndRequest();
            mLastActiveTime.store(Utility::SteadyNowNs());
            return result;
        }
    }
}

}  // namespace Varnix::PF::Service

// The access handshake of a session: challenge, answer and the user's role.
#include <optional>

#include "common/LogStatement.h"
#include "common/ResultCode.h"
#include "ClientSessionUtils.h"
#include "LogMasking.h"
#include "objectmodel/DataClasses.h"
#include "ServerResponseFactory.h"
#include "service/SessionBase.h"
#include "common/SteadyClock.h"

namespace Varnix::PF::Service {

namespace {

// Logs a user in over a connected session by two request and reply exchanges. The first request
// carries the user name without the digest; the challenge step on its reply fills the second
// request, whose reply goes through the role step. mExchangeMutex is held across both, so that no
// other holder of it can put a request between challenge and answer. After the lock is released, a
// positive result may lead on to the subscription for the disconnect reason.
#define ZV_FN_ACQUIRE_ACCESS "Varnix::PF::Service::SessionBase::AcquireAccess"
// Compared with the session's ModelVersion: 11 and above may subscribe, 10 does not.
constexpr std::uint32_t kDisconnectReasonVersion = 11;

}  // namespace

ESReturnInfo SessionBase::AcquireAccess(const std::string& userName, const std::string& passwordDigest) {
    ZV_LOG(Info, ZV_FN_ACQUIRE_ACCESS, "", "SessionId: ", mSessionData.ServerSessionId, " do AcquireAccess");
    ESReturnInfo result;
    result.Msg = ZV_RESULT_CODE(SUCCESS, SER, OK, SER_SessionBase_CPP);
    if (mL4State.load() != Connected) {
        ZV_LOG(Error, ZV_FN_ACQUIRE_ACCESS, "Session l4State error!", "");
        result.Msg = ZV_RESULT_CODE(ERR, SER, NotConnected, SER_SessionBase_CPP);
        return result;
    }
    // The digest logs in as the user wherever it is read: the line shows the user only.
    ZV_LOG(Info, ZV_FN_ACQUIRE_ACCESS, "", "userName: ", userName, " password: ", kMaskedText);

    {
        // Waits for as long as the lock is taken, unlike SetAttributes and GetAttributes, which
        // can give up with InterfaceBusy.
        std::lock_guard<std::timed_mutex> exchange(mExchangeMutex);
        BeginRequest();
        mUserAccess.userName = userName;
        mUserAccess.passwordDigest = passwordDigest;

        ServerRequestAcquireAccessData first;
        first.RequestType = static_cast<eRequestType>(ServerRequestAcquireAccessData::kClassId);
        first.UserName = userName;
        first.RequestId = ClientSessionUtils::NextSequenceId(mConnectSettings.sequenceId);
        ServerRequestAcquireAccessData second;
        // One exchange of the handshake: `request` out, then the access reply's step (the challenge step first,
        // the role step after it) fills `second` and gives the result; false when the operation must stop and
        // return `result`.
        auto step = [&](const ServerRequestAcquireAccessData& request, bool challengeStep) {
            ServerResponseData* reply = nullptr;
            if (!Exchange(request, mTimeOutData.requestTimeOut, result, reply)) {
                return false;
            }
            {
                std::optional<ServerResponseAcquireAccess> access =
                    ExpectResponse<ServerResponseAcquireAccess>(result, reply);
                if (!access) {
                    return false;
                }
                // The result is not judged here: the step counts as finished even when Execute
                // reports an error, so result.Msg has to be looked at after it. The block ends the
                // life of `access`, built from `reply`, before `reply` is deleted.
                result = access->Execute(challengeStep, second, passwordDigest, mSessionData);
            }
            delete reply;
            return true;
        };

        if (!step(first, true)) {
            return result;
        }
        if (result.Msg < 0) {
            ZV_LOG(Info, ZV_FN_ACQUIRE_ACCESS, "AcquireAccess error", "");
            EndRequest();
            return result;
        }

        // Set only now because the challenge step has written to `second` in between; the second
        // request takes a sequence id of its own.
        second.UserName = userName;
        second.RequestId = ClientSessionUtils::NextSequenceId(mConnectSettings.sequenceId);
        if (!step(second, false)) {
            return result;
        }
        mUserAccess.granted = !userName.empty();
        EndRequest();
        mLastActiveTime.store(Utility::SteadyNowNs());
    }

    // Subscribe locks mExchangeMutex itself, and one thread cannot lock a std::timed_mutex twice,
    // so this has to stay outside the block above. The flag keeps a repeated login from
    // subscribing again, and a failed subscription leaves the login's result as it is.
    if (result.Msg > 0 && mSessionData.ModelVersion >= kDisconnectReasonVersion && !mDisconnectReasonSubscribed &&
        !mIsHMI) {
        if (!SubscribeDisconnectReason()) {
            ZV_LOG(Info, ZV_FN_ACQUIRE_ACCESS, "AcquireAccess Subscribe DisconnectReason Failed", "");
        } else {
            ZV_LOG(Info, ZV_FN_ACQUIRE_ACCESS, "AcquireAccess Subscribe DisconnectReason Success", "");
            std::lock_guard<std::mutex> lock(mCallbackMutex);
            if (!mL4StateCallback) {
                ZV_LOG(Info, ZV_FN_ACQUIRE_ACCESS, "MonitorL4 Callback is nullptr", "");
            }
        }
    }
    return result;
}

}  // namespace Varnix::PF::Service

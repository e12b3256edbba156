// Subscriptions of a session: the subscribe and unsubscribe requests and the record of accepted ones.
#include <atomic>
#include <optional>

#include "common/LogStatement.h"
#include "common/ResultCode.h"
#include "ddsagent/CLISubStateDriver.h"
#include "ddsagent/ClientSubDriver.h"
#include "objectmodel/ClassIdPath.h"
#include "objectmodel/DataClasses.h"
#include "ClientSessionUtils.h"
#include "ServerResponseFactory.h"
#include "service/SessionBase.h"
#include "common/SteadyClock.h"

namespace Varnix::PF::Service {

namespace {

// Asks the server for subscriptions, keeps the matching DDS readers and records what was accepted.
// Subscribe sends its request under mExchangeMutex, lets the reply's Execute work with the DDS
// drivers, and then records the name together with that of its state reader. UnSubscribe starts
// from this record and removes it after the reply or after a failed exchange. Callbacks are
// wrapped to go through the link's delivery, and both calls count themselves in
// mReaderStepsUnderWay while they may make or delete readers.
#define ZV_FN_SUBSCRIBE "Varnix::PF::Service::SessionBase::Subscribe"
#define ZV_FN_UN_SUBSCRIBE "Varnix::PF::Service::SessionBase::UnSubscribe"
constexpr std::uint32_t kDisconnectReasonMode = 3;
constexpr int kDisconnectReasonDomain = 1;

// The callback, called through the link's `delivery`; none stays none.
template <class Callback>
Callback ThroughLink(std::shared_ptr<LinkDelivery> delivery, Callback callback) {
    // An empty callback has to stay empty: a wrapper around it would test as set, with nothing
    // behind it to call.
    if (!callback) {
        return callback;
    }
    // The wrapper shares ownership of `delivery`, so the object lives as long as the wrapper does.
    // The inner lambda only refers to the arguments, so it must have run by the time Pass returns.
    return [delivery = std::move(delivery), callback = std::move(callback)](const auto&... args) {
        delivery->Pass([&] { callback(args...); });
    };
}

// Counts a call that makes or deletes DDS readers for as long as it runs.
class ReaderStep {
public:
    explicit ReaderStep(std::atomic<int>& count) : m_count(count) { ++m_count; }
    ~ReaderStep() { --m_count; }
    // A copy would lower the count a second time for a single raise.
    ReaderStep(const ReaderStep&) = delete;
    ReaderStep& operator=(const ReaderStep&) = delete;

private:
    std::atomic<int>& m_count;
};

}  // namespace

ESReturnInfo SessionBase::Subscribe(SubscriptionRefData& subscription, SubscribeDataCallback callback, int domain,
                                    SubStateCallback stateCallback) {
    // Declared first and therefore destroyed last: when the end of this call wakes EndCall, the
    // exchange lock is already released and the reader count lowered.
    const Call call(*this);
    const ReaderStep step(mReaderStepsUnderWay);
    // The delivery of the link this call began on: a DisConnect that ends the call closes it.
    const std::shared_ptr<LinkDelivery> delivery = Delivery();
    ZV_LOG(Info, ZV_FN_SUBSCRIBE, "", "SessionId: ", mSessionData.ServerSessionId, " do Subscribe");
    if (!LinkUp()) {
        ZV_LOG(Error, ZV_FN_SUBSCRIBE, "Session l4State error!", "");
        return Failure(ZV_RESULT_CODE(ERR, SER, NotConnected, SER_SessionBase_CPP));
    }
    if (subscription.Name.empty()) {
        ZV_LOG(Error, ZV_FN_SUBSCRIBE, "CBName empty!", "");
        return Failure(ZV_RESULT_CODE(ERR, SER, CBNameEmpty, SER_SessionBase_CPP));
    }
    std::vector<std::string> names;
    // Fills `names` for Execute below. Doing it before the lock means that a bad subscription
    // costs no request.
    ESReturnInfo result = ClientSessionUtils::GetSubNames(subscription, names, true);
    if (result.Msg < 0) {
        ZV_LOG(Error, ZV_FN_SUBSCRIBE, "GetSubNames Error", "");
        return result;
    }

    // Taken now because the state callback is moved away below, before the state name is built.
    const bool withState = static_cast<bool>(stateCallback);
    std::lock_guard<std::timed_mutex> exchange(mExchangeMutex);
    BeginRequest();
    // Has to be set before the exchange, because the request only points to `subscription`. This
    // changes the caller's object, which must stay alive until the exchange is over.
    subscription.Config.IsNotify = withState;
    ServerRequestSubscribeData request;
    request.RequestType = static_cast<eRequestType>(ServerRequestSubscribeData::kClassId);
    request.RequestDomain = static_cast<eRequestDomain>(domain);
    request.RequestId = ClientSessionUtils::NextSequenceId(mConnectSettings.sequenceId);
    request.SubscriptionRef = &subscription;
    ServerResponseData* reply = nullptr;
    if (!Exchange(request, mTimeOutData.requestTimeOut, result, reply)) {
        return result;
    }
    // The exchange is over but the work on the readers is not: on the normal path mInUse is
    // cleared only after Execute and the record.
    mBusy.store(false);
    mLastActiveTime.store(Utility::SteadyNowNs());
    std::optional<ServerResponseSubscribe> response = ExpectResponse<ServerResponseSubscribe>(result, reply);
    if (!response) {
        return result;
    }
    result = response->Execute(mSubscribeAddress, subscription, names, mStamps, mClientSubDriver,
                               ThroughLink(delivery, std::move(callback)), mSessionData.ModelVersion,
                               mCLISubStateDriver, ThroughLink(delivery, std::move(stateCallback)));
    if (result.Msg >= 0) {
        // A subscription "A" with a state callback gets "A" followed by kSubStateSuffix. Without
        // one the name is empty, which DeleteReaders and UnSubscribe take to mean that there is no
        // state reader.
        const std::string stateName = withState ? subscription.Name + kSubStateSuffix : std::string();
        if (CommitSubscription(subscription.Name, stateName)) {
            ZV_LOG(Info, ZV_FN_SUBSCRIBE, "Register callback:", subscription.Name);
        } else {
            // DisConnect from another thread ended the call before the subscription was recorded, so that it
            // would not take these readers down: they go here.
            ZV_LOG(Error, ZV_FN_SUBSCRIBE, "Subscribe ended by DisConnect, delete reader:", subscription.Name);
            DeleteReaders(subscription.Name, stateName);
            result = Failure(ZV_RESULT_CODE(ERR, SER, SocketClosed, SER_SessionBase_CPP));
        }
    }
    mInUse.store(false);
    // Built from `reply`, so it has to go before `reply` does.
    response.reset();
    delete reply;
    return result;
}

// Goes through the ordinary Subscribe under a fixed name, so the caller must not hold
// mExchangeMutex. The callback captures `this`, so the session has to outlive any delivery to it.
// With the empty state callback, IsNotify is false and the recorded state name is empty.
bool SessionBase::SubscribeDisconnectReason() {
    SubscribeObject object;
    object.ObjectName = Serializer::kClassIdPath<ServerSessionContainerData>;
    object.AttributeNames = {"DisconnectReason"};
    SubscriptionRefData subscription;
    subscription.Type = static_cast<eObjectType>(SubscriptionRefData::kClassId);
    subscription.Name = "SessionMonitorL4";
    subscription.ObjectRef = {object};
    subscription.Config.Mode = static_cast<eSubscriptionMode>(kDisconnectReasonMode);
    const ESReturnInfo result = Subscribe(
        subscription,
        [this](const std::string& topicId, const std::vector<AttributeData>& values) { SubCB(topicId, values); },
        kDisconnectReasonDomain, SubStateCallback());
    if (result.Msg < 0) {
        return false;
    }
    // Set only on success, so that a later AcquireAccess can try again after a failure.
    mDisconnectReasonSubscribed = true;
    return true;
}

// CommitSubscription calls this with mCallMutex held, so it must not lock that mutex itself.
// try_emplace keeps an existing entry: when a name is recorded twice, the first state name stays.
void SessionBase::AddSubscriptionName(const std::string& callbackName, const std::string& stateName) {
    mSubscriptionNames.try_emplace(callbackName, stateName);
}

ESReturnInfo SessionBase::UnSubscribe(const std::string& callbackName, int domain) {
    ZV_LOG(Info, ZV_FN_UN_SUBSCRIBE, "", "SessionId: ", mSessionData.ServerSessionId,
           " do UnSubscribe, callbackName: ", callbackName);
    const ReaderStep step(mReaderStepsUnderWay);
    if (!LinkUp()) {
        ZV_LOG(Error, ZV_FN_UN_SUBSCRIBE, "Session l4State error!", "");
        return Failure(ZV_RESULT_CODE(ERR, SER, NotConnected, SER_SessionBase_CPP));
    }
    // This is a copy, so `stateName` below stays valid after ForgetSubscription has erased the
    // entry.
    const std::optional<std::string> recorded = RecordedSubscription(callbackName);
    if (callbackName.empty() || !recorded) {
        ZV_LOG(Error, ZV_FN_UN_SUBSCRIBE, "", "Callback ", callbackName, " not find!");
        return Failure(ZV_RESULT_CODE(ERR, SER, CallBackNotFound, SER_SessionBase_CPP));
    }
    const std::string topicId = mClientSubDriver->FindTopicOfCallback(mSubscribeAddress.ipPort, callbackName);
    // The request carries the topic and not the callback name, so without a topic nothing is sent.
    // The record stays, and the result is a warning code instead of an error code.
    if (topicId.empty()) {
        ZV_LOG(Error, ZV_FN_UN_SUBSCRIBE, "", "TopicId related to ", callbackName, " not find!");
        return Failure(ZV_RESULT_CODE(WARN, SER, TopicNotFound, SER_SessionBase_CPP));
    }
    const std::string& stateName = *recorded;

    std::lock_guard<std::timed_mutex> exchange(mExchangeMutex);
    BeginRequest();
    ServerRequestUnSubscribeData request;
    request.RequestType = static_cast<eRequestType>(ServerRequestUnSubscribeData::kClassId);
    request.RequestDomain = static_cast<eRequestDomain>(domain);
    request.RequestId = ClientSessionUtils::NextSequenceId(mConnectSettings.sequenceId);
    request.TopicId = topicId;
    ESReturnInfo result;
    ServerResponseData* reply = nullptr;
    // For an exchange that brought no usable reply: the local readers and the record go although
    // the server has not confirmed anything, and the caller still gets the failure.
    const auto deleteReadersHere = [&] {
        ZV_LOG(Warn, ZV_FN_UN_SUBSCRIBE, "Low return false msg, delete up reader!", "");
        DeleteReaders(callbackName, stateName);
        ForgetSubscription(callbackName);
    };
    if (!Exchange(request, mTimeOutData.requestTimeOut, result, reply)) {
        deleteReadersHere();
        return result;
    }
    mBusy.store(false);
    mLastActiveTime.store(Utility::SteadyNowNs());
    std::optional<ServerResponseUnSubscribe> response = ExpectResponse<ServerResponseUnSubscribe>(result, reply);
    if (!response) {
        deleteReadersHere();
        return result;
    }
    // The state driver is handed over only if a state reader was recorded for this callback.
    result = response->Execute(mSubscribeAddress, callbackName, mClientSubDriver,
                               stateName.empty() ? nullptr : mCLISubStateDriver);
    // The record goes whatever Execute returned, so a second UnSubscribe on the same name ends in
    // CallBackNotFound unless it was subscribed again.
    ForgetSubscription(callbackName);
    mInUse.store(false);
    response.reset();
    delete reply;
    return result;
}

}  // namespace Varnix::PF::Service

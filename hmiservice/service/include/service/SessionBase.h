#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ddsagent/SampleStamps.h"
#include "ddsagent/SubscriptionTypes.h"
#include "objectmodel/DataClasses.h"
#include "serializer/IBuffer.h"
#include "service/LinkDelivery.h"
#include "service/SessionRecords.h"
#include "service/eL4State.h"

namespace Varnix::PF::Service {

class ClientL4Connector;
class ClientSubDriver;
class CLISubStateDriver;

// What one reply may make a session hold, unless ZV_REPLY_BUDGET_MIB says otherwise: room for the longest
// piece a connector reads (100 MiB) with the rest of its reply.
inline constexpr std::uint64_t kDefaultReplyBudget = std::uint64_t{128} << 20;

// The reply budget in bytes: ZV_REPLY_BUDGET_MIB (whole MiB, 1 to 1048576) or the default.
std::uint64_t ReplyBudgetSetting();

// Connection-state callback: (the controller's session id, the state, a reason text).
using L4StateCallback = std::function<void(const std::string&, eL4State, const std::string&)>;

// Client side of one link to one controller runtime. The caller's threads run the operations, one
// monitor thread per connected session sends heartbeats and reports a lost link, and DDS listener
// threads stamp the last-sample time.
//
// The owner makes one call at a time. DisConnect may come from another thread while a call runs, to end it: the
// ended call fails, never succeeds, and what it made is gone with the link (a subscription it could not record in
// time deletes its own readers).
class SessionBase {
public:
    static constexpr std::uint32_t kClientModelVersion = 11;

    // One call of the owner, from its beginning to its return, on the calling thread. Calls nest on their thread;
    // the outermost one counts.
    class Call {
    public:
        explicit Call(SessionBase& session);
        ~Call();
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

        // Ends the call with its result: a failure in place of a success when the call was ended meanwhile.
        std::int64_t Finish(std::int64_t result);

    private:
        enum class Part { Outermost, Nested, Aside };  // Aside: another thread's call runs, this one is not counted
        void Close();

        SessionBase& m_session;
        Part m_part;
        bool m_closed = false;
    };

    SessionBase();
    virtual ~SessionBase();

    SessionBase(const SessionBase&) = delete;
    SessionBase& operator=(const SessionBase&) = delete;

    virtual bool Init(const SessionData& sessionData);
    virtual ESReturnInfo SetPort(std::uint16_t requestPort, std::uint16_t subTCPPort);
    virtual ESReturnInfo Connect(std::uint16_t connectTimeOut);
    virtual ESReturnInfo DisConnect();
    // DisConnect for the alive watchdog, which found the controller silent or the link lost: "NotConnected" is
    // reported as soon as the link is shut, which fails the requests that wait for its replies and lets no call of a
    // caller's callback begin for the link any more (LinkDelivery::Shut), and before the waits for the call under way,
    // for the callbacks under way and for the deletion of the DDS readers, none of which (a callback held on the
    // controller's receive thread among them) holds the report back. With `sideSilent` (no reader of the controller's
    // DDS side got anything for the watchdog's age), the side is retired then (RetireDdsSide).
    void CloseLostLink(bool sideSilent);
    virtual ESReturnInfo MonitorL4State(L4StateCallback callback);
    // Logs the user in: the controller's challenge is answered with the SHA-1 of the password digest text
    // followed by the challenge in decimal; the reply's role goes into the session data.
    virtual ESReturnInfo AcquireAccess(const std::string& userName, const std::string& passwordDigest);
    // Asks the controller to publish the subscription and registers the callbacks on its readers.
    virtual ESReturnInfo Subscribe(SubscriptionRefData& subscription, SubscribeDataCallback callback, int domain,
                                   SubStateCallback stateCallback);
    virtual ESReturnInfo UnSubscribe(const std::string& callbackName, int domain);
    // One request per attribute, in order; the first refusal ends the call.
    virtual ESReturnInfo SetAttributes(const std::string& objectName, const std::vector<AttributeData>& attributes,
                                       eRequestDomain domain);
    // One request for all attributes; on a complete read `attributes` holds the values received.
    virtual ESReturnInfo GetAttributes(const std::string& objectName, std::vector<AttributeData>& attributes,
                                       eRequestDomain domain);
    virtual SessionData& GetSessionData();
    virtual bool GetSessionState();
    virtual eL4State GetL4State();
    virtual TimeOutData& GetTimeOutData();
    virtual ConnectSettings& GetConnectSettings();
    virtual HeartBeatSettings& GetHeartBeatSettings();
    virtual SubscribeAddress& GetSubscribeAddress();
    virtual ClientSubDriver* GetClientSubDriver();
    virtual void SetLastActiveTime(std::int64_t time);
    // Judges one step of an exchange: true when the operation may go on. Closes the link when the
    // byte stream can no longer be trusted.
    virtual bool AfterSerialize(ESReturnInfo& result, ServerResponseData* reply);
    // Writes one request as one message under the send lock.
    virtual ESReturnInfo SendRequestData(const ServerRequestData& request);
    // Reads replies until the one that answers the last request id arrives.
    virtual ESReturnInfo RecvResponseData(ServerResponseData*& reply, std::uint32_t timeOut);

    // The configuration lookup of the session: no source is read, so it gives the default.
    static std::int32_t GetConfigValue(std::string section, std::string key, std::string source,
                                       std::int32_t defaultValue, std::uint32_t modelVersion);

    // Whether requests may use the link: connected, and not marked lost on a callback's thread (MarkLinkLost).
    bool LinkUp() const { return mL4State.load() == Connected && !mLinkLostMarked.load(); }

    // Ends the call under way on another thread, if any: its waits for the controller end, it fails, and this
    // returns once it has returned, or once the wait for it (SessionTiming::callEndWait) has run out. The DisConnect
    // that follows waits for the call's request, and for the DDS client's drivers (another session's step may hold
    // them as long as the engine holds it), only for what is left of that wait.
    void EndCall();

    // Watched by the external session's alive watchdog: a lost link is then reported through the
    // last-sample time instead of the state callback.
    void SetAliveWatchdog() { mAliveWatchdog.store(true); }
    std::atomic<std::int64_t>& LastSampleTime() { return mStamps->lastSampleTime; }
    std::atomic<bool>& SampleIdle() { return mStamps->sampleHandled; }
    SampleStamps& Stamps() { return *mStamps; }

    // Records an accepted subscription; a name already recorded keeps its entry. The caller holds mCallMutex.
    void AddSubscriptionName(const std::string& callbackName, const std::string& stateName);
    // One write exchange of SetAttributes; `reply` takes the reply received.
    ESReturnInfo SetAttributesData(AttributeData attribute, std::int32_t signalType,
                                   ServerRequestSetAttributeData& request, ServerResponseData*& reply);

    // Data callback of the disconnect-reason subscription: warns the state callback with
    // PreDisConnect and the reason when a notice names this session.
    void SubCB(const std::string& topicId, const std::vector<AttributeData>& values);

protected:
    // The result of an operation refused before any request was sent.
    static ESReturnInfo Failure(std::int64_t code) {
        ESReturnInfo result;
        result.Msg = code;
        return result;
    }

    // One monitor step: sends a heartbeat when the link has been idle for `heartbeatIdle` and reports the state.
    eL4State GetSockState(std::chrono::nanoseconds heartbeatIdle);
    ESReturnInfo SendHeartBeat();
    void SleepThread(std::int64_t milliseconds);
    static void MonitorL4Thread(SessionBase* session);

    // Starts the one deadline of an exchange, `timeOut` seconds from now (0: none): its request and every
    // reply read for it, replies to other requests included, wait only for what is left of it.
    void BeginExchange(std::uint32_t timeOut);
    // Runs one request and reads its reply; false (with the reply freed and the flags cleared)
    // when the operation must stop and return `result`.
    bool Exchange(const ServerRequestData& request, std::uint32_t timeOut, ESReturnInfo& result,
                  ServerResponseData*& reply);
    // The response object, held by value, of the kind a request expects for its reply; when the reply is of
    // another kind, the result becomes the response error, the flags are cleared, the reply is freed and
    // nothing is returned. Defined with the response factory (ServerResponseFactory.h).
    template <class Kind>
    std::optional<Kind> ExpectResponse(ESReturnInfo& result, ServerResponseData*& reply);
    void RejectResponse(ESReturnInfo& result, ServerResponseData*& reply);
    // Subscribes to the controller's disconnect reason and notes it for this connection; false when the
    // subscription failed.
    bool SubscribeDisconnectReason();

    std::shared_ptr<ClientL4Connector> Connector() const;
    void ReportState(eL4State state, const std::string& text);
    // The in-use and busy flags of a request operation.
    void BeginRequest();
    void EndRequest();
    // When a closing reports "NotConnected": once it has waited for what the link leaves, or as soon as the link is
    // shut.
    enum class NotConnectedReport { AfterWaits, AtOnce };
    // DisConnect's work, waiting for a request under way and for the DDS client's drivers until `requestEndDeadline`
    // (a reader deletion the drivers cannot take by then is left to the step that holds them, which runs it as it
    // lets them go); false when there was no link to take down.
    bool DisConnectLink(std::chrono::steady_clock::time_point requestEndDeadline,
                        NotConnectedReport report = NotConnectedReport::AfterWaits, bool retireSide = false);
    void ReportNotConnected();
    void WaitForRequestEnd(std::chrono::steady_clock::time_point deadline);
    // A link that a request found it can no longer trust: the connection is shut, so that no request waits on it, and
    // the monitor is woken to report the loss. A request never takes the link down itself, since its thread may hold
    // what DisConnectLink waits for (a caller's lock that a callback takes, or the engine's receive thread): the next
    // DisConnect or Connect does, or the alive watchdog.
    void MarkLinkLost();
    // Takes mExchangeMutex for a request. On a thread that runs a caller's callback it does not wait for a call that
    // makes or deletes DDS readers, which may wait for that thread: the lock stays untaken.
    std::unique_lock<std::timed_mutex> LockExchange();
    // The end of the wait EndCall began, for DisConnect to keep to; one from now when none began.
    std::chrono::steady_clock::time_point TakeCallEndDeadline();
    // Marks the call under way on another thread ended; false when there is none.
    bool MarkCallEnded();
    // Whether DisConnect from another thread has ended the calling thread's call.
    bool CallEnded() const;
    // Records a subscription the calling thread's call made; false, recording nothing, when the call was ended.
    bool CommitSubscription(const std::string& callbackName, const std::string& stateName);
    // The state name recorded with a subscription; none when it is not recorded.
    std::optional<std::string> RecordedSubscription(const std::string& callbackName) const;
    void ForgetSubscription(const std::string& callbackName);
    // Deletes the readers of a subscription from the DDS client's drivers.
    void DeleteReaders(const std::string& callbackName, const std::string& stateName);
    // The controller's DDS side that the session's subscriptions use was found silent by the alive watchdog: the
    // Connects and subscriptions that come later, of any session, make a new one (ClientSubDriver::RetireStation).
    // Waits for no step of the drivers.
    void RetireDdsSide();

    // The callbacks a link's subscriptions hand to the DDS client's drivers, the session's own among them, reach
    // their targets through the link's delivery, which DisConnect closes: a reader whose deletion the engine holds up,
    // or that DisConnect left to another step that holds the drivers, calls back no more once DisConnect has returned.
    std::shared_ptr<LinkDelivery> Delivery() const;

    // Shared with the readers this session creates, which may outlive it.
    const SampleStampsPtr mStamps = std::make_shared<SampleStamps>();
    std::atomic<bool> mAliveWatchdog{false};
    std::atomic<bool> mMonitorStopped{true};
    bool mDisconnectReasonSubscribed = false;
    bool mUMACDeactivated = false;
    std::atomic<bool> mMonitorRun{true};
    std::string mConfigSource;
    SessionData mSessionData;
    ConnectSettings mConnectSettings;
    std::atomic<bool> mInUse{false};
    // Set by MarkLinkLost, under mSleepMutex so that the monitor's sleep sees it; cleared by Connect under
    // mExchangeMutex, which the requests that set it hold.
    std::atomic<bool> mLinkLostMarked{false};
    std::atomic<bool> mStopRequested{false};
    TimeOutData mTimeOutData;
    SubscribeAddress mSubscribeAddress;
    UserAccess mUserAccess;
    ClientSubDriver* mClientSubDriver = nullptr;
    CLISubStateDriver* mCLISubStateDriver = nullptr;
    std::thread mMonitorThread;
    std::atomic<eL4State> mL4State{NotConnected};
    std::map<std::string, std::string> mSubscriptionNames;  // guarded by mCallMutex
    HeartBeatSettings mHeartBeatSettings;
    std::atomic<bool> mBusy{false};
    std::atomic<std::int64_t> mLastActiveTime{0};
    std::mutex mSessionMutex;
    std::mutex mSendMutex;
    std::mutex mSleepMutex;
    bool mIsHMI = false;
    std::condition_variable_any mSleepCondition;
    // Held by a request operation from its request to its last reply, so that two operations on one
    // session never take each other's replies. A heartbeat only tries it and skips its beat while an
    // exchange runs; DisConnect does not take it.
    std::timed_mutex mExchangeMutex;
    // Subscribe and UnSubscribe calls under way: they make or delete DDS readers while they hold mExchangeMutex.
    std::atomic<int> mReaderStepsUnderWay{0};

    // The owner's call under way (Call): its thread, how deep it nests, and whether DisConnect from another thread
    // has ended it. Never held across a wait for the controller.
    mutable std::mutex mCallMutex;
    std::condition_variable mCallReturned;
    std::thread::id mCallThread;
    int mCallDepth = 0;
    bool mCallEnded = false;
    std::optional<std::chrono::steady_clock::time_point> mCallEndDeadline;       // set by EndCall for DisConnect
    std::shared_ptr<LinkDelivery> mDelivery = std::make_shared<LinkDelivery>();  // the link's; by mCallMutex

private:
    // The connector is shared with the operations that use it, so that DisConnect on another
    // thread never destroys it under a running read or write.
    mutable std::mutex mConnectorMutex;
    std::shared_ptr<ClientL4Connector> mL4Connector;
    // A reply read stopped part-way: the stream is out of step and the link must close.
    std::atomic<bool> mStreamOutOfStep{false};
    std::uint64_t mReplyBudget = kDefaultReplyBudget;
    std::mutex mCallbackMutex;
    L4StateCallback mL4StateCallback;
};

// Reads reply objects from `connector` until one answers `expectedId`; other replies are dropped.
// `outOfStep` is set when a read failed after part of a reply had been consumed. No reply may make the
// reader hold more than `replyBudget` bytes: past it the read fails with the size-limit result.
ESReturnInfo ClientDeserialize(ServerResponseData*& reply, std::uint32_t version, Serializer::IBuffer& connector,
                               std::uint32_t expectedId, bool* outOfStep = nullptr,
                               std::uint64_t replyBudget = kDefaultReplyBudget);

}  // namespace Varnix::PF::Service

/*
 * Runs one client session over a TLS link: a two-step handshake opens it, request and reply pairs
 * share it, and a monitor thread sends heartbeats while it is idle. A request goes out through
 * SendRequestData, its reply comes back through RecvResponseData, and AfterSerialize decides
 * whether a failure costs just the request or the whole link. A link found broken is shut and
 * marked by MarkLinkLost, then noticed by the monitor, while DisConnectLink does the full
 * teardown. The exchange mutex keeps one conversation on the link at a time, and the atomic flags
 * tell the monitor and DisConnect what the request threads are doing. Init has to come before
 * Connect, and MonitorL4State needs a link that is up.
 */
#include "service/SessionBase.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <utility>

#include "common/ResultCodeToString.h"
#include "service/CallbackThread.h"
#include "ddsagent/CLISubStateDriver.h"
#include "ddsagent/ClientSubDriver.h"
#include "objectmodel/ClassIdPath.h"
#include "objectmodel/DataClasses.h"
#include "serializer/Context.h"
#include "serializer/ReadBudget.h"
#include "serializer/WalkDeclarations.h"
#include "ClientL4Connector.h"
#include "ClientSessionUtils.h"
#include "L4ConnectorProxy.h"
#include "ServerResponseFactory.h"
#include "common/LogStatement.h"
#include "common/SteadyClock.h"
#include "service/SessionTiming.h"

namespace Varnix::PF::Service {

namespace {

// AfterSerialize gives up the link for a failure that carries this subsystem number.
constexpr std::uint32_t kSubsystemSEDE = 8;

bool HasRole(const std::vector<std::string>& roles, const char* role) {
    return std::find(roles.begin(), roles.end(), role) != roles.end();
}

std::string StateText(eL4State state) { return std::to_string(static_cast<std::int32_t>(state)); }

// Forwards reads to the connection and counts the bytes of the reply being read, those passed after
// Peek as well.
class CountingReader : public Serializer::IBuffer {
public:
    // The source is held by reference and has to outlive the reader.
    explicit CountingReader(Serializer::IBuffer& source) : m_source(source) {}

    // A negative result is an error code and zero moves nothing, so neither changes the count. A
    // count above zero therefore means that bytes of the reply have left the stream.
    std::int64_t Read(void* destination, std::int32_t length) override {
        const std::int64_t result = m_source.Get(destination, length);
        if (result > 0) {
            m_count += result;
        }
        return result;
    }
    // The wrapper is for reading, so a write is refused with -1 and nothing reaches the
    // connection.
    std::int64_t Write(const void*, std::int32_t) override { return -1; }

    std::int64_t Count() const { return m_count; }
    void Reset() { m_count = 0; }

protected:
    // Looking at bytes does not count them; they are counted when Advance passes them, so a peek
    // followed by an advance counts once.
    const std::uint8_t* Peek(std::int32_t length) override { return m_source.Show(length); }
    void Advance(std::int32_t length) override {
        m_source.Pass(length);
        m_count += length;
    }

private:
    Serializer::IBuffer& m_source;
    std::int64_t m_count = 0;
};

}  // namespace

// Both drivers come from GetInstance and are kept as plain pointers, which the destructor leaves
// alone.
SessionBase::SessionBase()
    : mClientSubDriver(ClientSubDriver::GetInstance()), mCLISubStateDriver(CLISubStateDriver::GetInstance()) {}

SessionBase::~SessionBase() {
    ZV_LOG(Info, "Varnix::PF::Service::SessionBase::~SessionBase", "",
           "Session: " + mSessionData.ServerSessionId + " start ~SessionBase");
    DisConnect();
    // DisConnectLink returns before its own join when there is no connector. Destroying a
    // std::thread that is still joinable ends the process, so the join is made up for here.
    if (mMonitorThread.joinable()) {
        mMonitorThread.join();
    }
}

// Sets defaults and opens nothing. The ipPort text built here holds until Connect builds it again
// from subTCPPort, which is how a port given to SetPort gets into it.
bool SessionBase::Init(const SessionData& sessionData) {
    mSessionData = sessionData;
    mConnectSettings.connectParam = 3;
    mTimeOutData = {600, 600, 600, 600};
    mSubscribeAddress.subTCPPort = 60001;
    mSubscribeAddress.ipPort = mSessionData.Address + ":" + "60001";
    mHeartBeatSettings = {1, 3, 3, 1};
    return true;
}

// Stores the ports for the next Connect. A link that is already up stays where it is, and ipPort
// keeps its old text until Connect rebuilds it.
ESReturnInfo SessionBase::SetPort(std::uint16_t requestPort, std::uint16_t subTCPPort) {
    mSessionData.Port = requestPort;
    mSubscribeAddress.subTCPPort = subTCPPort;
    ZV_LOG(Info, "Varnix::PF::Service::SessionBase::SetPort", "",
           "Set Port success,  requestPort: " + std::to_string(requestPort) +
               ", subTCPPort: " + std::to_string(subTCPPort));
    ESReturnInfo result;
    result.Msg = ZV_RESULT_CODE_AT(SUCCESS, SER, OK, SER_SessionBase_CPP, 150);
    return result;
}

// Hands out the live member, not a copy, so the caller sees what the handshake replies put into
// it.
SessionData& SessionBase::GetSessionData() {
    ZV_LOG(Info, "Varnix::PF::Service::SessionBase::GetSessionData", "",
           "SessionId: " + mSessionData.ServerSessionId + " do GetSessionData");
    return mSessionData;
}

// Tells whether user access is granted, not whether the link is up. DisConnectLink takes the grant
// back.
bool SessionBase::GetSessionState() {
    ZV_LOG(Info, "Varnix::PF::Service::SessionBase::GetSessionState", "",
           "SessionId: " + mSessionData.ServerSessionId + " do GetSessionState");
    return mUserAccess.granted;
}

// A loss mark overrides a stored Connected in the returned value; the stored state stays as it is,
// so the monitor can still see the change and report it.
eL4State SessionBase::GetL4State() {
    eL4State state = mL4State.load();
    // A link a request found broken is lost, whether the monitor has reported it yet or not.
    if (state == Connected && mLinkLostMarked.load()) {
        state = DisConnected;
    }
    ZV_LOG(Info, "Varnix::PF::Service::SessionBase::GetL4State", "",
           "SessionId: " + mSessionData.ServerSessionId + " do GetL4State: " + StateText(state));
    return state;
}

TimeOutData& SessionBase::GetTimeOutData() {
    ZV_LOG(Info, "Varnix::PF::Service::SessionBase::GetTimeOutData", "",
           "SessionId: " + mSessionData.ServerSessionId + " do GetTimeOutData");
    return mTimeOutData;
}

ConnectSettings& SessionBase::GetConnectSettings() { return mConnectSettings; }

HeartBeatSettings& SessionBase::GetHeartBeatSettings() { return mHeartBeatSettings; }

SubscribeAddress& SessionBase::GetSubscribeAddress() { return mSubscribeAddress; }

ClientSubDriver* SessionBase::GetClientSubDriver() { return mClientSubDriver; }

// The time has to be in nanoseconds of the steady clock, because GetSockState subtracts it from
// SteadyNowNs. A fresh value puts the next heartbeat off.
void SessionBase::SetLastActiveTime(std::int64_t time) { mLastActiveTime.store(time); }

// Ignores source, names and version and hands back the default, so with this implementation
// Connect works with 5000, 1024 and 50.
std::int32_t SessionBase::GetConfigValue(std::string, std::string, std::string, std::int32_t defaultValue,
                                         std::uint32_t) {
    return defaultValue;
}

// Gives the limit for one reply in bytes, read from the environment in MiB: "64" becomes 64 << 20
// = 67108864. A missing or unusable text gives the default.
std::uint64_t ReplyBudgetSetting() {
    constexpr unsigned long long kMostMiB = 1048576;
    const char* text = std::getenv("ZV_REPLY_BUDGET_MIB");
    // strtoull would skip leading blanks and accept a sign, turning "-1" into a huge number, so
    // the text has to begin with a digit. This also catches the empty text.
    if (text == nullptr || *text < '0' || *text > '9') {
        return kDefaultReplyBudget;
    }
    char* end = nullptr;
    const unsigned long long mib = std::strtoull(text, &end, 10);
    // Trailing characters such as in "16x" reject the whole text. A number too large for strtoull
    // comes back as its maximum and fails the upper bound; the largest accepted value shifts to
    // 2^40, well inside 64 bits.
    if (*end != '\0' || mib < 1 || mib > kMostMiB) {
        return kDefaultReplyBudget;
    }
    return static_cast<std::uint64_t>(mib) << 20;
}

// Returns a counted copy, so a caller can go on using the connector while DisConnectLink on
// another thread clears the member.
std::shared_ptr<ClientL4Connector> SessionBase::Connector() const {
    std::lock_guard<std::mutex> lock(mConnectorMutex);
    return mL4Connector;
}

// The callback is copied under the lock and called outside it. A callback that calls
// MonitorL4State would otherwise block on the mutex its own thread holds.
void SessionBase::ReportState(eL4State state, const std::string& text) {
    L4StateCallback callback;
    {
        std::lock_guard<std::mutex> lock(mCallbackMutex);
        callback = mL4StateCallback;
    }
    if (callback) {
        callback(mSessionData.ServerSessionId, state, text);
    }
}

// mInUse is what DisConnect waits for in WaitForRequestEnd, and mBusy holds the monitor's
// heartbeat back.
void SessionBase::BeginRequest() {
    mInUse.store(true);
    mBusy.store(true);
}

void SessionBase::EndRequest() {
    mBusy.store(false);
    mInUse.store(false);
}

// ---- connect and disconnect ----

ESReturnInfo SessionBase::Connect(std::uint16_t connectTimeOut) {
    const Call call(*this);
    ZV_LOG(Info, "Varnix::PF::Service::SessionBase::Connect", "",
           "Begin Connect to " + mSessionData.Address + " : " + std::to_string(mSessionData.Port));
    ZV_LOG(
        Info, "Varnix::PF::Service::SessionBase::Connect", "",
        "Family: " + mSessionData.Family + ", HWSKU: " + mSessionData.HWSKU + ", BoardHWID: " + mSessionData.BoardHWID);
    ZV_LOG(Info, "Varnix::PF::Service::SessionBase::Connect", "", "FirmwareVersion:" + mSessionData.FirmwareVersion);
    ESReturnInfo result;
    result.Msg = ZV_RESULT_CODE_AT(SUCCESS, SER, OK, SER_SessionBase_CPP, 163);

    // Tested before a connector exists, so a refusal leaves nothing to undo.
    if (mSessionData.ModelVersion > kClientModelVersion) {
        ZV_LOG(Error, "Varnix::PF::Service::SessionBase::Connect", "",
               "ModelVersion Error! User ModelVersion: " + std::to_string(mSessionData.ModelVersion) +
                   " SDK MODEL_VERSION: " + std::to_string(kClientModelVersion));
        result.Msg = ZV_RESULT_CODE_AT(ERR, SER, ModelVersionError, SER_SessionBase_CPP, 168);
        return result;
    }
    if (GetL4State() == Connected && LinkUp()) {
        ZV_LOG(Error, "Varnix::PF::Service::SessionBase::Connect", "", "Client has been connected");
        result.Msg = ZV_RESULT_CODE_AT(ERR, SER, ConnectRepeat, SER_SessionBase_CPP, 177);
        return result;
    }
    // The monitor reports a loss but leaves the connector in place. The full teardown joins the
    // old monitor and removes the old readers before the members are filled for the new link.
    if (Connector()) {
        ZV_LOG(Warn, "Varnix::PF::Service::SessionBase::Connect", "",
               "Heartbeat error and not disconnect, now disconnect");
        DisConnect();
    }

    // Held until Connect returns, so no other exchange can slip in between the two handshake
    // steps.
    std::unique_lock<std::timed_mutex> exchange(mExchangeMutex);
    // A mark left from the former link would make GetL4State and the monitor treat the new one as
    // lost.
    mLinkLostMarked.store(false);
    mReplyBudget = ReplyBudgetSetting();
    std::shared_ptr<ClientL4Connector> connector(ClientL4Connector::CreateClientL4Connector());
    {
        // Published before the TCP connect begins, so that DisConnect on another thread finds the
        // connector and can shut it.
        std::lock_guard<std::mutex> lock(mConnectorMutex);
        mL4Connector = connector;
    }
    mL4State.store(Connecting);
    if (!connector) {
        ZV_LOG(Error, "Varnix::PF::Service::SessionBase::Connect", "", "SSL_CTX_new fail, Create L4Connector Error!!!");
        result.Msg = ZV_RESULT_CODE_AT(ERR, SER, NullL4Connector, SER_SessionBase_CPP, 191);
        return result;
    }
    if (CallEnded()) {
        // DisConnect from another thread came before the connector was there to be shut.
        connector->DisConnect();
    }
    const std::int32_t socket =
        connector->TCPConnect(mSessionData.Address, mSessionData.Port,
                              static_cast<std::int32_t>(mConnectSettings.connectParam), connectTimeOut);
    if (socket < 0) {
        ZV_LOG(Error, "Varnix::PF::Service::SessionBase::Connect", "", "TCPConnect fail!");
        {
            // Without a connector, a later DisConnect returns early and a later Connect skips the
            // teardown of a former link.
            std::lock_guard<std::mutex> lock(mConnectorMutex);
            mL4Connector.reset();
        }
        mL4State.store(NotConnected);
        result.Msg = ZV_RESULT_CODE_AT(ERR, SER, TCPConnectError, SER_SessionBase_CPP, 198);
        return result;
    }
    mConnectSettings.socket = socket;
    std::int32_t userTimeOut =
        GetConfigValue("TCPConnect", "UserTimeOut", mConfigSource, 5000, mSessionData.ModelVersion);
    // The ES role overrides the configured value, here 5000 with 15000.
    if (HasRole(mSessionData.Roles, "ES")) {
        userTimeOut = 15000;
    }
    connector->SetTCPkeepalive(socket, userTimeOut);

    // Keeps the version the caller set. A 0 is replaced by kClientModelVersion for the requests,
    // while Execute of the second reply gets the untouched value.
    const std::uint32_t priorModelVersion = mSessionData.ModelVersion;
    if (mSessionData.ModelVersion == 0) {
        mSessionData.ModelVersion = kClientModelVersion;
    }

    ServerRequestSessionData request;
    request.RequestType = static_cast<eRequestType>(ServerRequestSessionData::kClassId);
    request.SignalType = static_cast<eSignalType>(2);
    request.RequestDomain = static_cast<eRequestDomain>(1);
    // The request points at the member itself, so the second send carries the session data as it
    // stands after the first reply was executed.
    request.ObjectData = &mSessionData;
    request.RequestId = ClientSessionUtils::NextSequenceId(mConnectSettings.sequenceId);
    // The first exchange is written and read in version 1. The session's model version takes over
    // for the second one, and since sending and receiving both use this field, it has to change
    // between exchanges and not within one.
    mConnectSettings.encodeVersion = 1;

    auto logTexts = [&result] {
        for (const std::string& text : result.ESReturn) {
            ZV_LOG(Debug, "Varnix::PF::Service::SessionBase::Connect", "", text);
        }
    };

    // A link an exchange found broken goes with the connect, which waits for callbacks in any case. When another
    // thread's DisConnect took it down first, that one has reported the state.
    const auto failed = [&] {
        logTexts();
        // A refusal by the server on a healthy link skips this block and leaves the link up. After
        // a loss, the teardown reports NotConnected first and this block then reports
        // DisConnected.
        if (mLinkLostMarked.load() &&
            DisConnectLink(std::chrono::steady_clock::now() + SessionTimingSetting().Get().callEndWait) && !mIsHMI) {
            mL4State.store(DisConnected);
            ZV_LOG(Info, "Varnix::PF::Service::SessionBase::Connect", "",
                   "MonitorL4Callback: " + StateText(DisConnected));
            ReportState(DisConnected, "");
        }
        return result;
    };

    ServerResponseData* firstReply = nullptr;
    if (!Exchange(request, mTimeOutData.requestTimeOut, result, firstReply)) {
        return failed();
    }
    {
        auto response = ExpectResponse<ServerResponseSession>(result, firstReply);
        if (!response) {
            return result;
        }
        response->Execute(mSessionData, true, 1);
    }
    // The first reply lives through the second exchange and is released before the outcome is
    // tested, so the failed and the accepted way both free it.
    std::unique_ptr<ServerResponseData> firstOwner(firstReply);

    mConnectSettings.encodeVersion = mSessionData.ModelVersion;
    request.SignalType = static_cast<eSignalType>(3);
    request.RequestId = ClientSessionUtils::NextSequenceId(mConnectSettings.sequenceId);
    ServerResponseData* secondReply = nullptr;
    const bool accepted = Exchange(request, mTimeOutData.requestTimeOut, result, secondReply);
    firstOwner.reset();
    if (!accepted) {
        return failed();
    }
    {
        auto response = ExpectResponse<ServerResponseSession>(result, secondReply);
        if (!response) {
            return result;
        }
        result = response->Execute(mSessionData, false, priorModelVersion);
    }
    delete secondReply;

    // Filled in after the handshake because the session id comes from it. DeleteReaderBy is later
    // given ipPort to find this session's readers, so the text has to stay the same while readers
    // exist.
    mSubscribeAddress.ip = mSessionData.Address;
    mSubscribeAddress.ipPort = mSessionData.Address + ":" + std::to_string(mSubscribeAddress.subTCPPort);
    mSubscribeAddress.sessionId = mSessionData.ServerSessionId;
    mL4State.store(Connected);
    mLastActiveTime.store(Utility::SteadyNowNs());
    ZV_LOG(Info, "Varnix::PF::Service::SessionBase::Connect", "", "Connect success!");
    logTexts();
    // Taken from the text of the result code. MonitorL4State uses it to subscribe to the
    // disconnect reason itself when user management is off.
    mUMACDeactivated = Utility::ResultCodeToString(result.Msg).find("SER:UMACDeactivated") != std::string::npos;
    const std::int32_t packetLength =
        GetConfigValue("TCPConnect", "PacketLength", mConfigSource, 1024, mSessionData.ModelVersion);
    const std::int32_t flowRate =
        GetConfigValue("TCPConnect", "Flowrate", mConfigSource, 50, mSessionData.ModelVersion);
    connector->SetFlowRate(static_cast<std::uint16_t>(packetLength), static_cast<std::uint16_t>(flowRate));
    // The monitor may have left its loss marks in these stamps when the former link ended, so they
    // are cleared before the new link is watched.
    mStamps->lastSampleTime.store(0);
    mStamps->linkLost.store(false);
    mIsHMI = HasRole(mSessionData.Roles, "HMI");

    // The monitor starts last, once the activity time and the pacing are in place.
    if (mMonitorStopped.load()) {
        // A monitor that ended by itself is still joinable, and assigning a new thread to a
        // joinable std::thread ends the process.
        if (mMonitorThread.joinable()) {
            mMonitorThread.join();
        }
        // Set before the thread starts, since the monitor's loop tests it first and would end at
        // once on false.
        mMonitorRun.store(true);
        mMonitorStopped.store(false);
        mMonitorThread = std::thread(&SessionBase::MonitorL4Thread, this);
    }
    return result;
}

// The call is marked as ended first, so that a Connect under way on another thread sees it and
// shuts its connector. The result is success also when there was no link to take down.
ESReturnInfo SessionBase::DisConnect() {
    MarkCallEnded();
    DisConnectLink(TakeCallEndDeadline());
    ESReturnInfo result;
    result.Msg = ZV_RESULT_CODE_AT(SUCCESS, SER, OK, SER_SessionBase_CPP, 312);
    return result;
}

// Reports NotConnected before the waits of the teardown instead of after them, and passes on
// whether the DDS side is to be retired.
void SessionBase::CloseLostLink(bool sideSilent) {
    MarkCallEnded();
    DisConnectLink(TakeCallEndDeadline(), NotConnectedReport::AtOnce, sideSilent);
}

// The state is stored before the callback runs, so GetL4State called from inside it already gives
// NotConnected.
void SessionBase::ReportNotConnected() {
    mL4State.store(NotConnected);
    ZV_LOG(Info, "Varnix::PF::Service::SessionBase::DisConnect", "", "MonitorL4Callback: " + StateText(NotConnected));
    ReportState(NotConnected, "");
}

// Takes the link down in a fixed order: monitor, socket, running request, DDS readers, connector.
// The session mutex lets one caller through at a time; a later one finds no connector and gets
// false, which tells it that someone else did the work and the reporting.
bool SessionBase::DisConnectLink(std::chrono::steady_clock::time_point requestEndDeadline, NotConnectedReport report,
                                 bool retireSide) {
    std::lock_guard<std::mutex> session(mSessionMutex);
    ZV_LOG(Info, "Varnix::PF::Service::SessionBase::DisConnect", "",
           "SessionId: " + mSessionData.ServerSessionId + " do disconnect");
    std::shared_ptr<ClientL4Connector> connector = Connector();
    if (!connector) {
        ZV_LOG(Info, "Varnix::PF::Service::SessionBase::DisConnect", "", "Session has DisConnected");
        return false;
    }
    mDisconnectReasonSubscribed = false;
    // Raising mBusy makes a monitor that is just looking at the link skip its heartbeat, so the
    // join below has less to wait for.
    if (mMonitorRun.exchange(false)) {
        mBusy.store(true);
    }
    if (mMonitorThread.joinable()) {
        {
            // The flag changes under the mutex of the sleep. Otherwise the notification could fall
            // between the monitor's test and its wait, and the join would last a whole monitor
            // period.
            std::lock_guard<std::mutex> sleep(mSleepMutex);
            mStopRequested.store(true);
        }
        mSleepCondition.notify_one();
        mMonitorThread.join();
        // Tells the next Connect that it has to start a new monitor.
        mMonitorStopped.store(true);
        ZV_LOG(Info, "Varnix::PF::Service::SessionBase::DisConnect", "", "Stop MonitorL4 success");
    }

    // A request waiting for its reply fails at once when the receive side is shut.
    connector->DisConnect();
    if (report == NotConnectedReport::AtOnce) {
        // The callbacks under way may go on, the report does not wait for them, but none begins after it.
        Delivery()->Shut();
        ReportNotConnected();
    }
    if (retireSide) {
        RetireDdsSide();
    }
    // The wait comes after the shutdown, which makes a pending receive fail, and before readers
    // and connector go, which the request may still be using. It is bounded, so a request that
    // hangs cannot hold the teardown for good.
    WaitForRequestEnd(requestEndDeadline);

    std::map<std::string, std::string> subscriptions;
    std::shared_ptr<LinkDelivery> delivery;
    {
        // The names and the delivery change hands in one locked step, and the next link gets an
        // empty map and a new delivery. Closing and deleting follow outside the lock because they
        // can take time.
        std::lock_guard<std::mutex> lock(mCallMutex);
        subscriptions.swap(mSubscriptionNames);
        delivery = std::exchange(mDelivery, std::make_shared<LinkDelivery>());
    }
    delivery->Close();
    const auto left = [&](const std::string& name) {
        ZV_LOG(Warn, "Varnix::PF::Service::SessionBase::DisConnect", "",
               "DDS reader of " + name + " deleted once the step that holds the DDS driver lets it go");
    };
    // The state reader goes first because it was registered over the participant of the value
    // reader; an empty state name means there is none. One deadline serves the whole loop: with
    // two seconds left at the start, a first delete that takes 1.5 leaves half a second for the
    // rest.
    for (const auto& [callbackName, stateName] : subscriptions) {
        if (!stateName.empty() &&
            !mCLISubStateDriver->DeleteReaderBy(mSubscribeAddress.ipPort, stateName, requestEndDeadline)) {
            left(stateName);
        }
        if (!mClientSubDriver->DeleteReaderBy(mSubscribeAddress.ipPort, callbackName, requestEndDeadline)) {
            left(callbackName);
        }
    }

    {
        // Clearing the member and then the local copy drops this session's hold. A thread that
        // still has a copy from Connector keeps the object alive until it is done.
        std::lock_guard<std::mutex> lock(mConnectorMutex);
        mL4Connector.reset();
    }
    connector.reset();
    if (report == NotConnectedReport::AfterWaits) {
        ReportNotConnected();
    }

    mUserAccess.granted = false;
    mConnectSettings.socket = -1111;
    mSessionData.UserRole = 0;
    mInUse.store(false);
    mBusy.store(false);
    // Left set, it would wake the next monitor from its sleep every time.
    mStopRequested.store(false);
    ZV_LOG(Info, "Varnix::PF::Service::SessionBase::DisConnect", "", "DisConnect success");
    return true;
}

// Called from a request's thread, so it neither joins the monitor nor drops the connector. It
// shuts the socket, sets the mark and wakes the monitor, which reports the loss; the connector
// stays until DisConnectLink.
void SessionBase::MarkLinkLost() {
    ZV_LOG(Error, "Varnix::PF::Service::SessionBase::MarkLinkLost", "",
           "SessionId: " + mSessionData.ServerSessionId + " link lost, left to the monitor");
    if (const std::shared_ptr<ClientL4Connector> connector = Connector()) {
        connector->DisConnect();
    }
    {
        std::lock_guard<std::mutex> sleep(mSleepMutex);
        mLinkLostMarked.store(true);
    }
    mSleepCondition.notify_one();
}

// The returned lock may be empty, so the caller has to test owns_lock before it uses the link.
std::unique_lock<std::timed_mutex> SessionBase::LockExchange() {
    // How often a callback's request looks again whether the exchange is held by a call that makes or deletes DDS
    // readers.
    constexpr auto kLookAgain = std::chrono::milliseconds(10);
    std::unique_lock<std::timed_mutex> lock(mExchangeMutex, std::defer_lock);
    // An ordinary thread can simply wait. A callback's thread cannot, because the call that holds
    // the exchange may be waiting for that very callback while it makes or deletes readers, and
    // the two would block each other.
    if (!InsideCallback()) {
        lock.lock();
        return lock;
    }
    // The count is read before every try, so a reader step that begins during the wait ends it
    // within about 10 ms.
    while (mReaderStepsUnderWay.load() == 0) {
        if (lock.try_lock_for(kLookAgain)) {
            return lock;
        }
    }
    ZV_LOG(Error, "Varnix::PF::Service::SessionBase::LockExchange", "",
           "SessionId: " + mSessionData.ServerSessionId +
               " is subscribing or unsubscribing, which waits for this callback's thread");
    return lock;
}

void SessionBase::WaitForRequestEnd(std::chrono::steady_clock::time_point deadline) {
    // Checked often, so that DisConnect returns as soon as the request ends.
    using namespace std::chrono;
    while (mInUse.load()) {
        // The flag is tested before the time, so a request that has already ended returns without
        // a warning even when the deadline has passed.
        if (steady_clock::now() >= deadline) {
            ZV_LOG(Error, "Varnix::PF::Service::SessionBase::DisConnect", "", "DisConnecting may occur an error!");
            return;
        }
        std::this_thread::sleep_for(milliseconds(5));
    }
}

// ---- request exchange ----

void SessionBase::BeginExchange(std::uint32_t timeOut) {
    // The limit is in seconds. Without a connector nothing is started, and the send or receive
    // that follows returns the error.
    if (std::shared_ptr<ClientL4Connector> connector = Connector()) {
        connector->BeginExchange(std::chrono::seconds(timeOut));
    }
}

// Sends one request and reads its reply. On true the caller owns the reply and still has to end
// the request; on false the request is ended and the reply is deleted and null. The reply pointer
// has to come in as null, since it is deleted even when the send failed and nothing was read.
bool SessionBase::Exchange(const ServerRequestData& request, std::uint32_t timeOut, ESReturnInfo& result,
                           ServerResponseData*& reply) {
    BeginExchange(timeOut);
    result = SendRequestData(request);
    if (result.Msg >= 0) {
        result = RecvResponseData(reply, timeOut);
    }
    if (AfterSerialize(result, reply)) {
        return true;
    }
    EndRequest();
    delete reply;
    reply = nullptr;
    return false;
}

// For a reply that was read completely but has the wrong type, so it must not be null. The stream
// stands at the end of a reply, and the link therefore stays up.
void SessionBase::RejectResponse(ESReturnInfo& result, ServerResponseData*& reply) {
    ZV_LOG(Error, "Varnix::PF::Service::SessionBase::ExpectResponse", "",
           "ResponseType " + std::to_string(reply->ResponseType) + " does not answer the request");
    result.Msg = ZV_RESULT_CODE(ERR, SER, ResponseError, SER_SessionBase_CPP);
    EndRequest();
    delete reply;
    reply = nullptr;
}

ESReturnInfo SessionBase::SendRequestData(const ServerRequestData& request) {
    // The local copy keeps the connector alive for the whole send, even if a teardown clears the
    // member meanwhile.
    std::shared_ptr<ClientL4Connector> connector = Connector();
    std::lock_guard<std::mutex> send(mSendMutex);
    // Request id 0 marks a heartbeat, which is logged at trace level so that idle traffic does not
    // fill the log.
    const bool heartbeat = request.RequestId == 0;
    if (heartbeat) {
        ZV_LOG(Trace, "Varnix::PF::Service::SessionBase::SendRequestData", "", "Begin Send HeartBeat");
    } else {
        ZV_LOG(Info, "Varnix::PF::Service::SessionBase::SendRequestData", "",
               "Begin SendRequestData, resquestId =", request.RequestId);
    }
    ESReturnInfo result;
    result.Msg = ZV_RESULT_CODE_AT(SUCCESS, SER, OK, SER_SessionBase_CPP, 1105);
    if (!connector) {
        ZV_LOG(Error, "Varnix::PF::Service::SessionBase::SendRequestData", "", "NULL L4Connector!");
        result.Msg = ZV_RESULT_CODE_AT(ERR, SER, NullL4Connector, SER_SessionBase_CPP, 1109);
    } else {
        Serializer::L4ConnectorProxy proxy(*connector);
        Serializer::Context context;
        std::int64_t code = Serializer::Serialize<ServerRequestData>(const_cast<ServerRequestData*>(&request),
                                                                     mConnectSettings.encodeVersion, proxy, context);
        if (code >= 0) {
            // Bytes may still be held in the proxy after serializing, so the send counts as done
            // when the flush succeeds, and its code replaces the serializer's.
            code = proxy.Flush();
        }
        result.Msg = code;
    }
    if (heartbeat) {
        ZV_LOG(Trace, "Varnix::PF::Service::SessionBase::SendRequestData", "", "Send HeartBeat end");
    } else {
        ZV_LOG(Info, "Varnix::PF::Service::SessionBase::SendRequestData", "", "SendRequestData end");
    }
    return result;
}

ESReturnInfo SessionBase::RecvResponseData(ServerResponseData*& reply, std::uint32_t timeOut) {
    ZV_LOG(Info, "Varnix::PF::Service::SessionBase::RecvResponseData", "", "Begin RecvResponseData");
    ESReturnInfo result;
    result.Msg = ZV_RESULT_CODE_AT(SUCCESS, SER, OK, SER_SessionBase_CPP, 1131);
    std::shared_ptr<ClientL4Connector> connector = Connector();
    if (!connector) {
        // DisConnect on another thread took the link away between the request and its reply.
        result.Msg = ZV_RESULT_CODE(ERR, SER, SocketClosed, SER_SessionBase_CPP);
        return result;
    }
    // The socket option is touched only when the limit differs from the one in force, which spares
    // a call for most repeated requests.
    if (timeOut != connector->GetSockRecvTimeOut()) {
        connector->SetSockRecvTimeOut(static_cast<std::int32_t>(timeOut));
    }
    bool outOfStep = false;
    result = ClientDeserialize(reply, mConnectSettings.encodeVersion, *connector, mConnectSettings.sequenceId,
                               &outOfStep, mReplyBudget);
    // Kept in a member because the result code cannot carry it; AfterSerialize picks it up and
    // clears it.
    if (outOfStep) {
        mStreamOutOfStep.store(true);
    }
    ZV_LOG(Info, "Varnix::PF::Service::SessionBase::RecvResponseData", "", "RecvResponseData End");
    return result;
}

// Reads replies until one answers the expected id. When 8 is expected and a late reply to 7
// arrives, that one is logged, deleted and the read goes on. On success the caller owns the reply.
ESReturnInfo ClientDeserialize(ServerResponseData*& reply, std::uint32_t version, Serializer::IBuffer& connector,
                               std::uint32_t expectedId, bool* outOfStep, std::uint64_t replyBudget) {
    ESReturnInfo result;
    CountingReader reader(connector);
    while (true) {
        // Budget, context and byte count start afresh for each reply, so a skipped one neither
        // uses up the limit nor counts as part of the next.
        Serializer::ReadBudget budget(replyBudget);
        Serializer::Context context;
        context.budget = &budget;
        reader.Reset();
        const std::int64_t code = Serializer::Deserialize<ServerResponseData>(reply, version, reader, context);
        if (code < 0) {
            // A failure after some bytes leaves the stream in the middle of a reply, and the next
            // read would take the rest for a beginning. A failure at zero bytes, such as a timeout
            // before the reply starts, leaves it at a boundary.
            if (outOfStep != nullptr && reader.Count() > 0) {
                *outOfStep = true;
            }
            result.Msg = code;
            return result;
        }
        if (reply == nullptr) {
            ZV_LOG(Error, "Varnix::PF::Service::ClientDeserialize", "", "RecvData is null");
            result.Msg = ZV_RESULT_CODE_AT(ERR, SER, ResponseError, SER_SessionBase_CPP, 1184);
            return result;
        }
        if (reply->ResponseId == expectedId) {
            result.Msg = code;
            return result;
        }
        ZV_LOG(Error, "Varnix::PF::Service::ClientDeserialize", "",
               "responseId = " + std::to_string(reply->ResponseId) + ", but requestId = " + std::to_string(expectedId) +
                   ", connecting recv...");
        delete reply;
        reply = nullptr;
    }
}

// Sorts the outcome into three: a failed transfer, a reply in which the server refuses, and
// success. The first may cost the link; a refusal fails the request alone.
bool SessionBase::AfterSerialize(ESReturnInfo& result, ServerResponseData* reply) {
    if (result.Msg < 0) {
        ZV_LOG(Error, "Varnix::PF::Service::SessionBase::AfterSerialize", "", Utility::ResultCodeToString(result.Msg));
        // Read and cleared in one step, so the mark counts for this failure and not for a later
        // one.
        const bool outOfStep = mStreamOutOfStep.exchange(false);
        const std::uint32_t code = GetSubsystemCode(result.Msg);
        if (outOfStep || GetSubsystem(result.Msg) == kSubsystemSEDE || code == 3 || code == 7) {
            ZV_LOG(Error, "Varnix::PF::Service::SessionBase::AfterSerialize", "",
                   "Serialize or DeSerialize error, close socket!");
            // Cleared before the link is marked, so that a DisConnect started by the loss does not
            // wait for this request.
            mInUse.store(false);
            MarkLinkLost();
            result.ESReturn.push_back("close socket!");
        }
        return false;
    }
    // A successful transfer without a reply object has nothing more to check.
    if (reply == nullptr) {
        return true;
    }
    // Copied before the server's code is tested, so the caller gets the texts of a refusal as
    // well.
    result.ESReturn = reply->ResponseResult;
    if (reply->Retinfo.Msg >= 0) {
        return true;
    }
    ZV_LOG(Error, "Varnix::PF::Service::SessionBase::AfterSerialize", "",
           "ResponseReturnInfo.Msg error: " + Utility::ResultCodeToString(reply->Retinfo.Msg));
    result.Msg = reply->Retinfo.Msg;
    return false;
}

// ---- monitor and heartbeat ----

ESReturnInfo SessionBase::MonitorL4State(L4StateCallback callback) {
    ZV_LOG(Info, "Varnix::PF::Service::SessionBase::MonitorL4State", "",
           "SessionId: " + mSessionData.ServerSessionId + " do MonitorL4State");
    ESReturnInfo result;
    if (!LinkUp()) {
        ZV_LOG(Error, "Varnix::PF::Service::SessionBase::MonitorL4State", "", "Session has not connected!");
        result.Msg = ZV_RESULT_CODE_AT(ERR, SER, NotConnected, SER_SessionBase_CPP, 868);
        return result;
    }
    result.Msg = ZV_RESULT_CODE_AT(SUCCESS, SER, OK, SER_SessionBase_CPP, 864);
    {
        std::lock_guard<std::mutex> lock(mCallbackMutex);
        mL4StateCallback = std::move(callback);
    }
    // Without user management no access follows, so the disconnect reason is subscribed to here.
    if (mSessionData.ModelVersion >= 11 && !mDisconnectReasonSubscribed && mUMACDeactivated && !mIsHMI) {
        if (SubscribeDisconnectReason()) {
            ZV_LOG(Info, "Varnix::PF::Service::SessionBase::MonitorL4State",
                   "MonitorL4State Subscribe DisconnectReason Success", "");
        } else {
            ZV_LOG(Info, "Varnix::PF::Service::SessionBase::MonitorL4State",
                   "MonitorL4State Subscribe DisconnectReason Failed", "");
        }
    }
    ZV_LOG(Info, "Varnix::PF::Service::SessionBase::MonitorL4State", "", "MonitorL4State Success");
    return result;
}

void SessionBase::MonitorL4Thread(SessionBase* session) {
    // Read once, so changed timing takes effect with the next monitor thread.
    const SessionTiming timing = SessionTimingSetting().Get();
    session->mMonitorStopped.store(false);
    // This first look can already store DisConnected for a link marked lost. The loop would then
    // see no change, which is why it tests the mark as well.
    session->mL4State.store(session->GetSockState(timing.heartbeatIdle));
    ZV_LOG(Info, "Varnix::PF::Service::SessionBase::MonitorL4Thread", "",
           "previousValue: " + StateText(session->mL4State.load()));
    while (session->mMonitorRun.load()) {
        const eL4State state = session->GetSockState(timing.heartbeatIdle);
        // A link marked lost is reported whatever state the monitor stored last.
        const bool markedLost = state == DisConnected && session->mLinkLostMarked.load();
        if (state != session->mL4State.load() || markedLost) {
            session->mL4State.store(state);
            ZV_LOG(Info, "Varnix::PF::Service::SessionBase::MonitorL4Thread", "",
                   "MonitorL4Callback: " + StateText(state));
            if (state != Connected) {
                ZV_LOG(Error, "Varnix::PF::Service::SessionBase::MonitorL4Thread", "", "HeartBeat error!");
                if (session->mAliveWatchdog.load()) {
                    // The alive watchdog sees the signal expired and handles the loss itself, also when alive
                    // samples still arrive over DDS and would stamp the expiry away.
                    session->mStamps->lastSampleTime.store(Utility::SteadyNowNs() - 1'000'000'000);
                    session->mStamps->linkLost.store(true);
                } else {
                    session->ReportState(state, "");
                }
                // The thread ends after one loss and stays joinable; the next Connect or
                // DisConnect joins it.
                session->mMonitorStopped.store(true);
                return;
            }
        }
        session->SleepThread(timing.monitorPeriod.count());
    }
}

// Answers from the flags and the stored state where it can and sends a heartbeat only for an idle
// link. A heartbeat that was sent counts as connected, as no reply is awaited.
eL4State SessionBase::GetSockState(std::chrono::nanoseconds heartbeatIdle) {
    if (!Connector()) {
        ZV_LOG(Error, "Varnix::PF::Service::SessionBase::GetSockState", "",
               "mL4Connector is nullptr, SendHeartBeat fail");
        return NotConnected;
    }
    if (mLinkLostMarked.load()) {
        return DisConnected;
    }
    if (mHeartBeatSettings.enabled == 0) {
        return mL4State.load();
    }
    // Recent traffic proves the link as well as a heartbeat would. With an idle time of ten
    // seconds and the last activity four seconds ago, the stored state is returned and nothing is
    // sent.
    if (mBusy.load() || Utility::SteadyNowNs() - mLastActiveTime.load() < heartbeatIdle.count()) {
        return mL4State.load();
    }
    // One TLS session must never be written here while a request's thread reads its reply from it; a
    // heartbeat never waits for that exchange either, since the exchange is traffic of its own.
    std::unique_lock<std::timed_mutex> exchange(mExchangeMutex, std::try_to_lock);
    if (!exchange.owns_lock()) {
        return mL4State.load();
    }
    if (SendHeartBeat().Msg >= 0) {
        return Connected;
    }
    ZV_LOG(Error, "Varnix::PF::Service::SessionBase::GetSockState", "", "SendHeartBeat fail");
    return DisConnected;
}

// Tries up to the set number of retries and stops at the first send that works; with 3, the third
// failure is what the caller gets. The caller has to hold the exchange mutex.
ESReturnInfo SessionBase::SendHeartBeat() {
    ESReturnInfo result;
    result.Msg = ZV_RESULT_CODE(SUCCESS, SER, OK, SER_SessionBase_CPP);
    std::int32_t attempts = mHeartBeatSettings.retries;
    // Started once before the loop, so all attempts share one time limit.
    BeginExchange(mTimeOutData.requestTimeOut);
    while (attempts > 0) {
        ServerRequestData request;
        request.RequestType = static_cast<eRequestType>(SchemaOnlyClassId::ServerRequestSessionHeartbeatData);
        request.RequestId = 0;
        result = SendRequestData(request);
        if (result.Msg >= 0) {
            // The heartbeat counts as activity, so the next one is due a full idle period later.
            mLastActiveTime.store(Utility::SteadyNowNs());
            return result;
        }
        --attempts;
    }
    if (attempts == 0) {
        ZV_LOG(Error, "Varnix::PF::Service::SessionBase::SendHeartBeat", "", "HeartBeat error!");
    }
    return result;
}

// Sleeps for the given time unless a stop request or a loss mark ends it early. Both flags are set
// under mSleepMutex, so a change cannot slip past between the test and the wait.
void SessionBase::SleepThread(std::int64_t milliseconds) {
    using namespace std::chrono;
    std::unique_lock<std::mutex> lock(mSleepMutex);
    const auto now = steady_clock::now();
    // The longest wait that still fits the clock. Without this cap, a very long period added to
    // the present time would overflow and give a deadline in the past.
    const std::int64_t limitMs =
        duration_cast<std::chrono::milliseconds>(steady_clock::time_point::max() - now).count();
    const auto deadline = now + std::chrono::milliseconds(std::min(milliseconds, limitMs));
    if (mSleepCondition.wait_until(lock, deadline,
                                   [this] { return mStopRequested.load() || mLinkLostMarked.load(); })) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ZV_LOG(Trace, "Varnix::PF::Service::SessionBase::SleepThread", "", "Sleeped thread WakeUp");
    }
}

// Looks for the first value that carries a disconnect reason for this session and reports it as
// PreDisConnect. The stored link state is left alone, since the link itself is still being watched
// by the monitor.
void SessionBase::SubCB(const std::string&, const std::vector<AttributeData>& values) {
    if (mSessionData.ModelVersion < 11) {
        return;
    }
    for (const AttributeData& value : values) {
        if (value.Name != Serializer::kClassIdPath<ServerSessionContainerData, "DisconnectReason"> ||
            value.DataType != "SessionDisconnectInfo") {
            continue;
        }
        const std::string text(value.Value.begin(), value.Value.end());
        // The value may concern another session, so its text has to contain this session's id.
        if (text.find(mSessionData.ServerSessionId) == std::string::npos) {
            continue;
        }
        std::string reason;
        const std::size_t key = text.find("Reason");
        if (key != std::string::npos) {
            // The first character of the value after "Reason":
            constexpr std::size_t kValueOffset = 8;
            // In "Reason":2 the search finds the R, the name takes offsets 0 to 5, the quote 6 and
            // the colon 7, so the 2 stands at offset 8. A text that ends before that leaves the
            // reason empty.
            if (key + kValueOffset < text.size()) {
                reason = text.substr(key + kValueOffset, 1);
            }
            ZV_LOG(Info, "Varnix::PF::Service::SessionBase::SubCB", "",
                   "Session " + mSessionData.ServerSessionId + " disconnect reason: " + reason);
        }
        // Reported even when no reason was found, with an empty text, so the client still learns
        // that the server is about to end the session.
        ReportState(PreDisConnect, reason);
        return;
    }
}

}  // namespace Varnix::PF::Service

// The owner's call under way, and DisConnect from another thread ending it.
#include "ClientL4Connector.h"
#include "common/LogStatement.h"
#include "common/ResultCode.h"
#include "ddsagent/CLISubStateDriver.h"
#include "ddsagent/ClientSubDriver.h"
#include "service/SessionBase.h"
#include "service/SessionTiming.h"

namespace Varnix::PF::Service {

// Tracks which thread's call occupies the session and lets another thread end it. The first Call
// on a free session takes it, further ones on the same thread nest, and those on other threads
// stand aside uncounted. EndCall marks the call, shuts the link so that its waits end, and then
// waits for the depth to reach zero; the call learns of the mark through CallEnded, Finish or
// CommitSubscription. mCallMutex guards this state and the recorded subscription names, from which
// the DDS readers to retire are taken.
SessionBase::Call::Call(SessionBase& session) : m_session(session) {
    std::lock_guard<std::mutex> lock(session.mCallMutex);
    if (session.mCallDepth == 0) {
        session.mCallThread = std::this_thread::get_id();
        session.mCallDepth = 1;
        session.mCallEnded = false;
        m_part = Part::Outermost;
    } else if (session.mCallThread == std::this_thread::get_id()) {
        ++session.mCallDepth;
        m_part = Part::Nested;
    } else {
        m_part = Part::Aside;
    }
}

SessionBase::Call::~Call() {
    std::lock_guard<std::mutex> lock(m_session.mCallMutex);
    Close();
}

// Needs mCallMutex held by the caller. Finish and the destructor both come here, and m_closed
// keeps the depth from being lowered twice. A nested call takes the depth from 1 to 2 and back to
// 1; only the outermost reaches 0, which frees the session and wakes EndCall.
void SessionBase::Call::Close() {
    if (m_closed) {
        return;
    }
    m_closed = true;
    if (m_part == Part::Aside) {
        return;
    }
    if (--m_session.mCallDepth == 0) {
        m_session.mCallThread = std::thread::id();
        m_session.mCallEnded = false;
        m_session.mCallReturned.notify_all();
    }
}

std::int64_t SessionBase::Call::Finish(std::int64_t result) {
    std::lock_guard<std::mutex> lock(m_session.mCallMutex);
    // Read before Close, which clears mCallEnded when the depth reaches 0. A result that is
    // already an error keeps its own code.
    const bool ended = m_part != Part::Aside && m_session.mCallEnded;
    Close();
    if (ended && result >= 0) {
        ZV_LOG(Error, "Varnix::PF::Service::SessionBase::Call::Finish", "", "The call was ended by DisConnect");
        return ZV_RESULT_CODE(ERR, SER, SocketClosed, SER_SessionBase_CPP);
    }
    return result;
}

bool SessionBase::MarkCallEnded() {
    std::lock_guard<std::mutex> lock(mCallMutex);
    // A thread inside its own call must not go on to wait for it: the depth could not reach 0
    // while it waits.
    if (mCallDepth == 0 || mCallThread == std::this_thread::get_id()) {
        return false;
    }
    mCallEnded = true;
    return true;
}

bool SessionBase::CallEnded() const {
    std::lock_guard<std::mutex> lock(mCallMutex);
    return mCallEnded && mCallThread == std::this_thread::get_id();
}

void SessionBase::EndCall() {
    if (!MarkCallEnded()) {
        return;
    }
    // Its waits for the controller end once the link is shut. A connect that has not made its connector yet finds
    // the call ended once it has.
    if (std::shared_ptr<ClientL4Connector> connector = Connector()) {
        connector->DisConnect();
    }
    std::unique_lock<std::mutex> lock(mCallMutex);
    // The time starts after the link is shut, and the deadline is kept so that TakeCallEndDeadline
    // can go on with the same limit. If the call has already returned, the predicate holds and
    // there is no wait.
    const auto deadline = std::chrono::steady_clock::now() + SessionTimingSetting().Get().callEndWait;
    mCallEndDeadline = deadline;
    if (!mCallReturned.wait_until(lock, deadline, [this] { return mCallDepth == 0; })) {
        ZV_LOG(Error, "Varnix::PF::Service::SessionBase::EndCall", "", "The ended call did not return");
    }
}

std::chrono::steady_clock::time_point SessionBase::TakeCallEndDeadline() {
    std::lock_guard<std::mutex> lock(mCallMutex);
    // With a deadline left by EndCall only the rest of that time is given; otherwise a full
    // callEndWait starts now. The reset makes a kept deadline serve once.
    const auto deadline =
        mCallEndDeadline.value_or(std::chrono::steady_clock::now() + SessionTimingSetting().Get().callEndWait);
    mCallEndDeadline.reset();
    return deadline;
}

bool SessionBase::CommitSubscription(const std::string& callbackName, const std::string& stateName) {
    std::lock_guard<std::mutex> lock(mCallMutex);
    // Check and record share one lock: a mark set earlier refuses the name, and one set later
    // finds it recorded, where RetireDdsSide can pick it up.
    if (mCallEnded && mCallThread == std::this_thread::get_id()) {
        return false;
    }
    AddSubscriptionName(callbackName, stateName);
    return true;
}

// No value means that the name is not recorded; an empty string means a subscription without a
// state reader.
std::optional<std::string> SessionBase::RecordedSubscription(const std::string& callbackName) const {
    std::lock_guard<std::mutex> lock(mCallMutex);
    const auto entry = mSubscriptionNames.find(callbackName);
    if (entry == mSubscriptionNames.end()) {
        return std::nullopt;
    }
    return entry->second;
}

void SessionBase::ForgetSubscription(const std::string& callbackName) {
    std::lock_guard<std::mutex> lock(mCallMutex);
    mSubscriptionNames.erase(callbackName);
}

std::shared_ptr<LinkDelivery> SessionBase::Delivery() const {
    std::lock_guard<std::mutex> lock(mCallMutex);
    return mDelivery;
}

void SessionBase::RetireDdsSide() {
    // The names are copied out so that the driver is called without mCallMutex held.
    std::vector<std::string> names;
    {
        std::lock_guard<std::mutex> lock(mCallMutex);
        for (const auto& [callbackName, stateName] : mSubscriptionNames) {
            names.push_back(callbackName);
        }
    }
    if (!names.empty()) {
        mClientSubDriver->RetireStation(mSubscribeAddress.ipPort, std::move(names));
    }
}

void SessionBase::DeleteReaders(const std::string& callbackName, const std::string& stateName) {
    mClientSubDriver->DeleteReader(mSubscribeAddress.ipPort, callbackName);
    if (!stateName.empty()) {
        mCLISubStateDriver->DeleteReader(mSubscribeAddress.ipPort, stateName);
    }
}

}  // namespace Varnix::PF::Service

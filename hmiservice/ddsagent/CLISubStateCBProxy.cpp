/*
 * Keeps named state callbacks and hands notices to them. One mutex guards the registry and is held
 * only for lookups and changes; Deliver copies the entries out under it and calls them after
 * letting go, so a callback may itself register a name without blocking on that mutex.
 */
#include "ddsagent/CLISubStateCBProxy.h"

#include "common/LogStatement.h"

namespace Varnix::PF::Service {
namespace {

#define ZV_FN_REGISTER "Varnix::PF::Service::CLISubStateCBProxy::RegisterCallback"
#define ZV_FN_UNREGISTER "Varnix::PF::Service::CLISubStateCBProxy::UnRegisterCallback"
#define ZV_FN_DELIVER "Varnix::PF::Service::CLISubStateReaderListener::OnDataAvailable"

}  // namespace

ResultCode CLISubStateCBProxy::RegisterCallback(const std::string& name, SubStateCallback callback) {
    std::lock_guard lock(m_mutex);
    if (!m_callbacks.Insert(name, std::move(callback))) {
        ZV_LOG(Error, ZV_FN_REGISTER, "Subscribe callback:", name + " already exist!");
        return ZV_RESULT_CODE_AT(ERR, SER, CallBackRepeat, SER_CLISubStateCBProxy_CPP, 26);
    }
    ZV_LOG(Debug, ZV_FN_REGISTER, "CBName:", name + " Register success!");
    return ZV_RESULT_CODE_AT(SUCCESS, SER, OK, SER_CLISubStateCBProxy_CPP, 30);
}

ResultCode CLISubStateCBProxy::UnRegisterCallback(const std::string& name) {
    Callbacks::EntryPtr removed;
    {
        std::lock_guard lock(m_mutex);
        removed = m_callbacks.Erase(name);
    }
    if (!removed) {
        ZV_LOG(Error, ZV_FN_UNREGISTER, "Subscribe callback:", name + " not found!");
        return ZV_RESULT_CODE_AT(ERR, SER, CallBackNotFound, SER_CLISubStateCBProxy_CPP, 39);
    }
    // Done outside the lock: a Deliver under way may still hold this entry in its snapshot, and
    // its callbacks may need the mutex.
    Callbacks::Retire(removed);
    ZV_LOG(Debug, ZV_FN_UNREGISTER, "CBName:", name + " UnRegister success!");
    return ZV_RESULT_CODE_AT(SUCCESS, SER, OK, SER_CLISubStateCBProxy_CPP, 43);
}

bool CLISubStateCBProxy::HasCallback(const std::string& name) const {
    std::lock_guard lock(m_mutex);
    return m_callbacks.Contains(name);
}

bool CLISubStateCBProxy::Empty() const {
    std::lock_guard lock(m_mutex);
    return m_callbacks.Empty();
}

void CLISubStateCBProxy::Deliver(const SubStateData& notice, Callbacks::Snapshot& snapshot) {
    {
        // The snapshot belongs to the caller, so the calls below work on it without the lock even
        // if a name is erased meanwhile.
        std::lock_guard lock(m_mutex);
        m_callbacks.CopyTo(snapshot);
    }
    Callbacks::CallAll(
        snapshot, [](const char* what) { ZV_LOG(Error, ZV_FN_DELIVER, "State callback failed: ", std::string(what)); },
        notice);
}

}  // namespace Varnix::PF::Service

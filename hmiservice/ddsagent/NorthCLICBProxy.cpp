/*
 * Keeps the named data callbacks of a subscription together with its alignment data and member
 * marks, all under one mutex. Deliver takes a snapshot of the callbacks under the lock and calls
 * them after releasing it. Once a push-once callback has been registered, Deliver also keeps the
 * latest values, and RegisterCallback hands them to later push-once subscribers that would
 * otherwise wait for the next sample.
 */
#include "ddsagent/NorthCLICBProxy.h"

#include "common/LogStatement.h"

namespace Varnix::PF::DDSAgent {
namespace {

#define ZV_FN_REGISTER "Varnix::PF::DDSAgent::NorthCLICBProxy::RegisterCallback"
#define ZV_FN_UNREGISTER "Varnix::PF::DDSAgent::NorthCLICBProxy::UnRegisterCallback"
#define ZV_FN_DELIVER "Varnix::PF::DDSAgent::NorthCLIReaderListener::OnDataAvailable"
constexpr std::int32_t kPushOnceMode = 6;  // ObjNotifyPushOnce

}  // namespace

bool NorthCLICBProxy::RegisterCallback(const std::string& name, Service::SubscribeDataCallback callback,
                                       std::int32_t mode) {
    std::lock_guard lock(m_mutex);
    if (m_callbacks.Contains(name)) {
        ZV_LOG(Error, ZV_FN_REGISTER, "Subscribe callback:", name + " already exist!");
        return false;
    }
    ZV_LOG(Info, ZV_FN_REGISTER, "Subscribe Mode: ", std::to_string(mode));
    if (mode == kPushOnceMode) {
        ZV_LOG(Info, ZV_FN_REGISTER, "Subscribe Mode is ObjNotifyPushOnce, ", "register callback: " + name);
        // Deliver stores values only once this is set, so the first push-once callback has nothing
        // to replay and waits for the next delivery. Unregistering does not clear the flag.
        m_pushOnce = true;
        if (!m_callbacks.Empty() && !m_cached.empty() && callback) {
            ZV_LOG(Info, ZV_FN_REGISTER, "Call PushOnce cb ", name);
            const std::vector<AttributeData> cached = m_cached;
            callback(name, cached);
        }
    }
    // Inserted after the replay and under the same lock, so a concurrent Deliver cannot hand this
    // callback newer values before the cached ones.
    m_callbacks.Insert(name, std::move(callback));
    return true;
}

void NorthCLICBProxy::UnRegisterCallback(const std::string& name) {
    Callbacks::EntryPtr removed;
    {
        std::lock_guard lock(m_mutex);
        removed = m_callbacks.Erase(name);
    }
    if (!removed) {
        ZV_LOG(Error, ZV_FN_UNREGISTER, "Subscribe callback:", name + " not found!");
    }
    // Done after the lock is released, so Retire cannot hold up the other methods; removed is null
    // here when the name was unknown.
    Callbacks::Retire(removed);
}

bool NorthCLICBProxy::HasCallback(const std::string& name) const {
    std::lock_guard lock(m_mutex);
    return m_callbacks.Contains(name);
}

bool NorthCLICBProxy::HasNoCallback() const {
    std::lock_guard lock(m_mutex);
    return m_callbacks.Empty();
}

bool NorthCLICBProxy::SetSubscribeInfo(const std::string&, const std::map<std::string, std::uint8_t>& alignInfo,
                                       bool sameEndianness) {
    std::lock_guard lock(m_mutex);
    // Skips assigning the map to itself; otherwise the whole map is replaced, not merged.
    if (&alignInfo != &m_alignInfo) {
        m_alignInfo = alignInfo;
    }
    m_sameEndianness = sameEndianness;
    return true;
}

void NorthCLICBProxy::EraseSubscribeInfo(const std::string& name) {
    std::lock_guard lock(m_mutex);
    m_alignInfo.erase(name);
}

std::map<std::string, std::uint8_t> NorthCLICBProxy::AlignInfo() const {
    std::lock_guard lock(m_mutex);
    return m_alignInfo;
}

bool NorthCLICBProxy::SameEndianness() const {
    std::lock_guard lock(m_mutex);
    return m_sameEndianness;
}

void NorthCLICBProxy::SetDeletedMembers(std::vector<std::uint32_t> positions) {
    std::lock_guard lock(m_mutex);
    m_deleted = std::move(positions);
}

void NorthCLICBProxy::SetInvisibleMembers(std::vector<std::uint32_t> positions) {
    std::lock_guard lock(m_mutex);
    m_invisible = std::move(positions);
}

void NorthCLICBProxy::CopyMemberMarks(std::vector<std::uint32_t>& invisible,
                                      std::vector<std::uint32_t>& deleted) const {
    std::lock_guard lock(m_mutex);
    invisible = m_invisible;
    deleted = m_deleted;
}

void NorthCLICBProxy::Deliver(const std::vector<AttributeData>& values, Callbacks::Snapshot& snapshot) {
    {
        std::lock_guard lock(m_mutex);
        if (m_pushOnce) {
            ZV_LOG(Info, ZV_FN_DELIVER, "NorthCLICBProxy SetData for ObjNotifyPushOnce", "");
            m_cached = values;
        }
        // Cache and snapshot are taken under one lock: a push-once callback registered at the same
        // moment is either in the snapshot or registers when the new values are already cached.
        m_callbacks.CopyTo(snapshot);
    }
    Callbacks::CallAll(
        snapshot, [](const char* what) { ZV_LOG(Error, ZV_FN_DELIVER, "Data callback failed: ", std::string(what)); },
        values);
}

}  // namespace Varnix::PF::DDSAgent

#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ddsagent/CallbackSet.h"
#include "ddsagent/SubscriptionTypes.h"

namespace Varnix::PF::DDSAgent {

// Where one value topic's subscriptions meet its reader: the data callbacks by callback name, the alignment
// and byte order of raw samples, the members that variable-change notices delete or hide, and for push-once
// subscriptions the values of the latest sample. Every field is guarded by the proxy's mutex; the callbacks run
// outside it, and once UnRegisterCallback has returned the removed callback is not called again.
class NorthCLICBProxy {
public:
    using Callbacks = CallbackSet<Service::SubscribeDataCallback>;

    // False, with an ERROR line, when the name is registered already. A push-once registration (mode 6) on a
    // topic that has callbacks gets the latest sample's values at once.
    bool RegisterCallback(const std::string& name, Service::SubscribeDataCallback callback, std::int32_t mode);
    // Logs when the name is absent.
    void UnRegisterCallback(const std::string& name);
    bool HasCallback(const std::string& name) const;
    bool HasNoCallback() const;

    // Replaces the alignment map and the same-endianness flag; always true. The name is not used.
    bool SetSubscribeInfo(const std::string& name, const std::map<std::string, std::uint8_t>& alignInfo,
                          bool sameEndianness);
    void EraseSubscribeInfo(const std::string& name);
    std::map<std::string, std::uint8_t> AlignInfo() const;
    bool SameEndianness() const;

    // The member positions of raw samples that are delivered with the type name "?".
    void SetDeletedMembers(std::vector<std::uint32_t> positions);
    void SetInvisibleMembers(std::vector<std::uint32_t> positions);
    void CopyMemberMarks(std::vector<std::uint32_t>& invisible, std::vector<std::uint32_t>& deleted) const;

    // Hands one sample's values to every callback in ascending name order; `snapshot` is the caller's, reused.
    void Deliver(const std::vector<AttributeData>& values, Callbacks::Snapshot& snapshot);

private:
    mutable std::mutex m_mutex;
    Callbacks m_callbacks;
    std::map<std::string, std::uint8_t> m_alignInfo;
    bool m_sameEndianness = true;
    bool m_pushOnce = false;
    std::vector<std::uint32_t> m_deleted;
    std::vector<std::uint32_t> m_invisible;
    std::vector<AttributeData> m_cached;
};

}  // namespace Varnix::PF::DDSAgent

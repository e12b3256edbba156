#pragma once
// One session with one controller, as an HMI program uses it. The order of the virtual operations is part of
// the binary interface: never reorder, insert or remove one.
//
// Expected order of calls: SessionExternalService::CreateSessionExternal; optionally SetPort; Connect;
// MonitorConnectState; any number of Subscribe, SetValues, UnSubscribe, GetDiagData, SubscribeDiag;
// DisConnect; Connect again to reconnect; SessionExternalService::DestroySessionExternal. GetVersion and
// GetErrorDesc may be called at any time. One session object takes one call at a time, with one exception:
// DisConnect may come from another thread while a call runs (Connect, MonitorConnectState, SetValues, Subscribe,
// UnSubscribe, GetDiagData, SubscribeDiag), or beside another DisConnect, to end that call. The ended call stops
// waiting for the controller and returns a failure, never a success; whatever it made goes with the session's link
// (a subscription it made is deleted, readers included). DisConnect returns once the ended call has returned, or,
// should that call still run after 10 seconds, with an error logged. A call that returned before DisConnect began
// keeps its result. No call may begin while DisConnect runs.
//
// How long DisConnect may take in all: the alive watchdog's stop (at most 0.5 seconds); the ended call (at most 10
// seconds), within which it also waits for another session's step that holds the DDS side (a subscribe, an
// unsubscribe or another DisConnect's deletions: the DDS engine may hold such a step for as long as a controller's
// DDS side stops reading; what DisConnect cannot wait for is done as that step lets the DDS side go); then the
// deletion of the session's DDS readers, at most 5 seconds each, and none once one has waited that long, and of its
// DDS participant, at most 5 seconds. With a controller whose DDS side stops reading that makes about 20 seconds; what
// the engine still holds then is deleted once it lets go. A DisConnect that lets the DDS side go also deletes what
// other sessions' DisConnects could not wait for meanwhile, unless a subscribe or unsubscribe step then waits for the
// DDS side and does so first: the readers of the same controller within the bound above, those of another controller
// whose DDS side stops reading at most 10 seconds more for each such controller. Nothing of the session's
// subscriptions calls back once DisConnect has returned; a data callback of the session running on another thread is
// waited for.
//
// Result codes are signed 64-bit: above 0 success, 0 or below failure; GetErrorDesc names them.

#include <cstdint>
#include <string>
#include <vector>

#include "external/ExternalCallbacks.h"
#include "external/ExternalExport.h"
#include "external/ExternalRecords.h"

namespace Varnix::PF::External {

class ZVHMI_EXPORT ISessionExternal {
public:
    ISessionExternal() = default;
    ISessionExternal(const ISessionExternal&) = default;
    ISessionExternal& operator=(const ISessionExternal&) = default;
    virtual ~ISessionExternal();

    // Ports of the next connect: the session's request port and the controller's subscription port, each cut
    // to 16 bits.
    virtual std::int64_t SetPort(std::uint32_t requestPort, std::uint32_t subscribePort) = 0;
    // Opens the session, logs in and follows the controller's changes; writes info.SessionId. -1 for an empty
    // address.
    virtual std::int64_t Connect(ConnectInfo& info, SubChangeCallback onChange, const ConnectOption& option) = 0;
    // Closes the session and forgets its subscriptions; -1 without a session object.
    virtual std::int64_t DisConnect() = 0;
    // Writes the values in order and stops at the first refusal; 0 for an empty list.
    virtual std::int64_t SetValues(const std::vector<AttributeInfo>& values) = 0;
    // Subscribes the variables of info; on success writes info.TopicId, under which onData is called.
    virtual std::int64_t Subscribe(SubscribeInfo& info, DataCallback onData) = 0;
    // Reads the controller's stored diagnosis records; language non-zero: English texts, zero: Chinese.
    virtual std::int64_t GetDiagData(std::int32_t language, std::vector<DiagText>& records) = 0;
    // Subscribes new diagnosis records; on success writes info.TopicId.
    virtual std::int64_t SubscribeDiag(DiagSubscribeInfo& info, DiagDataCallback onDiag) = 0;
    // Ends a subscription: a TopicId of Subscribe or of SubscribeDiag.
    virtual std::int64_t UnSubscribe(const std::string& topicId) = 0;
    // Reports the session's connection state to onState.
    virtual std::int64_t MonitorConnectState(ConnectStateCallback onState) = 0;
    // The text of any result code, also of codes the controller sent.
    virtual std::string GetErrorDesc(std::int64_t code) = 0;
    // The library's version and the version texts of the last connect, joined by "_".
    virtual std::string GetVersion() = 0;
};

}  // namespace Varnix::PF::External

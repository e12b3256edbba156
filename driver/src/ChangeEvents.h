// Connection and change events that the client library reports on its own threads, kept per session until
// the device timer takes them: at most one of each kind per session, a newer one replacing the older. A session is
// known only by its id, which a controller hands out again once it restarts; each event therefore carries the order
// in which it was recorded, so that the events of an ended session can go without touching those of a later session
// with the same id.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "external/ExternalRecords.h"

enum class eMardelChangeState : std::int32_t {
    Nothing = 0,   // nothing pending
    Variable = 1,  // the controller's variables changed: subscribe again
    PlcStop = 2,
    PlcRun = 3,
    Active = 4,  // the link became the active one of a pair
    Backup = 5,
};

struct SubChangeEvent {
    std::string topic;
    eMardelChangeState state = eMardelChangeState::Nothing;
};

// The only connect state recorded: the link was lost.
inline constexpr std::int32_t kConnectStateLost = 10;

// Entries of g_ConnectCB above which the timer drops those of sessions no link holds.
inline constexpr std::size_t kConnectEventsKept = 200;

// The order of recording, over both maps: an event recorded at or before a session's connect began is not that
// session's.
using EventOrdinal = std::uint64_t;

template <typename Event>
struct RecordedEvent {
    Event event;
    EventOrdinal ordinal = 0;
};

extern std::mutex g_ConnectCBMutex;
extern std::map<std::string, RecordedEvent<std::int32_t>> g_ConnectCB;
extern std::mutex g_SubchangeCBMutex;
extern std::map<std::string, RecordedEvent<SubChangeEvent>> g_SubchangeCB;

// The ordinal of the last event recorded so far.
EventOrdinal LastEventOrdinal();
// Drops the pending events of a session id recorded at or before `upTo`: those of a session that has ended, whose
// id a later session may be given.
void DropSessionEvents(const std::string& sessionId, EventOrdinal upTo);

void UpdateMapConnectCB(const std::string& sessionId, std::int32_t state);
// The pending state, removed; 0 when none.
std::int32_t PopMapConnectCB(const std::string& sessionId);
void UpdateMapSubchangeCB(const std::string& sessionId, const SubChangeEvent& event);
// The pending event, removed; an empty one when none.
SubChangeEvent PopMapSubchangeCB(const std::string& sessionId);

// The connect-state callback of every link session: records a lost link.
void ConnectCB(const std::string& sessionId, std::string state);
// The change callback of every link session: records the controller's change.
void SubChangeCB(const std::string& sessionId, const std::vector<std::string>& items,
                 Varnix::PF::External::eSubChangeState state);

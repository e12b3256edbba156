// Connection and change events that the client library reports on its own threads, kept per link and session until
// the device timer takes them: at most one of each kind per link and session (a lost link; the controller's execution
// state, its redundancy role and changed variables, each a kind of its own), a newer one replacing the older. Each
// link's session is given callbacks that carry the link, so that an event is kept for the link whose session reported
// it only, whatever id the controller gave the session: a controller hands an id out again once it restarts, and two
// controllers may both hand it out. Each event also carries the order in which it was recorded, so that the events of
// an ended session can go without touching those of a later session of the link.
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

// A device's link, as its events name it; kNoLink names none.
using LinkKey = std::uint64_t;
inline constexpr LinkKey kNoLink = 0;
// A key that no other link has.
LinkKey NewLinkKey();

// The kinds of event kept apart: a newer event replaces a pending one of its own kind only.
enum class EventKind : std::int32_t { Connection, ExecutionState, Role, Variables };

struct EventKey {
    LinkKey link = kNoLink;
    std::string sessionId;
    EventKind kind = EventKind::Connection;
    auto operator<=>(const EventKey&) const = default;
};

extern std::mutex g_ConnectCBMutex;
extern std::map<EventKey, RecordedEvent<std::int32_t>> g_ConnectCB;
extern std::mutex g_SubchangeCBMutex;
extern std::map<EventKey, RecordedEvent<SubChangeEvent>> g_SubchangeCB;

// The ordinal of the last event recorded so far.
EventOrdinal LastEventOrdinal();
// The link holds a session from now on, one whose connect began after `sessionBegins`: the link's events recorded up
// to then are its earlier sessions' and go.
void HoldSession(LinkKey link, EventOrdinal sessionBegins);
// The link's session has ended and reports nothing more: what it reported goes with it.
void ReleaseSession(LinkKey link);

// Records the state for the link.
void UpdateMapConnectCB(LinkKey link, const std::string& sessionId, std::int32_t state);
// The pending state of the link's session, removed; 0 when none.
std::int32_t PopMapConnectCB(LinkKey link, const std::string& sessionId);
// Records the event for the link.
void UpdateMapSubchangeCB(LinkKey link, const std::string& sessionId, const SubChangeEvent& event);
// The earliest recorded of the pending events of the link's session, removed; an empty one of ordinal 0 when none.
RecordedEvent<SubChangeEvent> PopMapSubchangeCB(LinkKey link, const std::string& sessionId);
// The pending event of the kind of the link's session, removed; an empty one of ordinal 0 when none.
RecordedEvent<SubChangeEvent> PopMapSubchangeCB(LinkKey link, const std::string& sessionId, EventKind kind);

// The connect-state callback of the link's session: records a lost link.
void ConnectCB(LinkKey link, const std::string& sessionId, std::string state);
// The change callback of the link's session: records the controller's change.
void SubChangeCB(LinkKey link, const std::string& sessionId, const std::vector<std::string>& items,
                 Varnix::PF::External::eSubChangeState state);

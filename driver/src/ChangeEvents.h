// Connection and change events that the client library reports on its own threads, kept per link and session until
// the device timer takes them: at most one of each kind per link and session (a lost link; the controller's execution
// state, its redundancy role and changed variables, each a kind of its own), a newer one replacing the older. The
// library names a session only by its id, which a controller hands out again once it restarts and which two
// controllers may both hand out. An event is therefore kept for the link whose call it reports on the calling thread
// (the link's connect, its requests, its disconnect and the session's destruction), else for each link that holds a
// session of that id (for a lost link the timer then asks each such link's own session whether it is the one), else,
// while no link holds one, until a link's connect ends with that id. Each event also carries the order in which it was
// recorded, so that the events of an ended session can go without touching those of a later session with the same id.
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
    bool severalLinks = false;  // recorded for each of several links that held a session of the id
};

// A device's link, as its events name it; kNoLink for the events of a session that no link holds yet.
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

// While it lives, what the library reports on this thread is the link's: its session's calls report on the thread
// that makes them (the present state and role as it connects, the end of the session that a call closes).
class LinkCall {
public:
    explicit LinkCall(LinkKey link);
    ~LinkCall();
    LinkCall(const LinkCall&) = delete;
    LinkCall& operator=(const LinkCall&) = delete;

private:
    LinkKey m_outer;
};

// The ordinal of the last event recorded so far.
EventOrdinal LastEventOrdinal();
// The link holds a session of the id from now on, one whose connect began after `sessionBegins`: the link's events
// recorded up to then are its earlier sessions' and go, and so do those of that id that no link held; those of that
// id recorded since, while no link held it, are the link's.
void HoldSession(LinkKey link, const std::string& sessionId, EventOrdinal sessionBegins);
// The link's session has ended and reports nothing more: the link holds none, and what it reported goes with it.
void ReleaseSession(LinkKey link);

// Records the state for each link the session's event is for (see above).
void UpdateMapConnectCB(const std::string& sessionId, std::int32_t state);
// The pending state of the link's session, removed; 0 when none. `severalLinks`, when given, tells whether it was
// recorded for each of several links that held a session of the id.
std::int32_t PopMapConnectCB(LinkKey link, const std::string& sessionId, bool* severalLinks = nullptr);
// Records the event for each link the session's event is for (see above).
void UpdateMapSubchangeCB(const std::string& sessionId, const SubChangeEvent& event);
// The earliest recorded of the pending events of the link's session, removed; an empty one when none.
SubChangeEvent PopMapSubchangeCB(LinkKey link, const std::string& sessionId);

// The connect-state callback of every link session: records a lost link.
void ConnectCB(const std::string& sessionId, std::string state);
// The change callback of every link session: records the controller's change.
void SubChangeCB(const std::string& sessionId, const std::vector<std::string>& items,
                 Varnix::PF::External::eSubChangeState state);

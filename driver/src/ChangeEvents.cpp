/*
 * Holds what the library's sessions report about their links until the driver takes it. ConnectCB
 * and SubChangeCB turn the reported state words into events and record them by link, session and
 * kind, so that a newer event replaces an older one with the same key. One counter numbers the
 * events of both maps, which gives them a common order. The Pop functions remove an event as they
 * return it, while HoldSession and ReleaseSession drop those that no longer apply. Each map has
 * its own mutex, and no function here holds both at once.
 */
#include "ChangeEvents.h"

#include <atomic>
#include <optional>
#include <utility>

#include "MardelLog.h"

// Guards g_ConnectCB; held for each access to the map, including the log call that tells of it.
std::mutex g_ConnectCBMutex;
std::map<EventKey, RecordedEvent<std::int32_t>> g_ConnectCB;
// Guards g_SubchangeCB in the same way.
std::mutex g_SubchangeCBMutex;
std::map<EventKey, RecordedEvent<SubChangeEvent>> g_SubchangeCB;

using Mardel::kLogNormal;
using Mardel::kLogWarning;

namespace {

// Number of the event recorded last, for both maps. The first event gets 1, so 0 lies before every
// event.
std::atomic<EventOrdinal> gLastOrdinal{0};
// Starts at kNoLink and is raised before use, so the first link already gets a key different from
// it.
std::atomic<LinkKey> gLastLinkKey{kNoLink};

// The event with the next ordinal; taken under the map's mutex, so that a drop sees every event of its ordinals.
template <typename Event>
RecordedEvent<Event> Recorded(const Event& event) {
    return {event, ++gLastOrdinal};
}

// Records the event, of its kind, for the link; `logged` is told whether it was new.
template <typename Event, typename Logged>
void Record(std::mutex& mutex, std::map<EventKey, RecordedEvent<Event>>& events, LinkKey link,
            const std::string& sessionId, EventKind kind, const Event& event, Logged logged) {
    std::lock_guard lock(mutex);
    // A replaced entry gets the new ordinal along with the new event, so it moves to the end of
    // the order.
    const auto [entry, inserted] = events.insert_or_assign(EventKey{link, sessionId, kind}, Recorded(event));
    logged(inserted);
}

// Decides which events replace each other. A Run after a Stop takes its place, since only the
// latest execution state counts, while an Active between them is of another kind and stays beside
// them.
EventKind KindOf(eMardelChangeState state) {
    switch (state) {
        case eMardelChangeState::PlcStop:
        case eMardelChangeState::PlcRun:
            return EventKind::ExecutionState;
        case eMardelChangeState::Active:
        case eMardelChangeState::Backup:
            return EventKind::Role;
        default:
            return EventKind::Variables;
    }
}

// Takes the entry of the key from `events`, when there is one; the caller holds the map's mutex.
template <typename Event>
std::optional<RecordedEvent<Event>> Take(std::map<EventKey, RecordedEvent<Event>>& events, const EventKey& key) {
    const auto entry = events.find(key);
    if (entry == events.end()) {
        return std::nullopt;
    }
    // Moved out first, because erasing the entry destroys it.
    RecordedEvent<Event> event = std::move(entry->second);
    events.erase(entry);
    return event;
}

// Drops the entries of the link recorded up to `upTo`; the caller holds the map's mutex.
template <typename Event, typename Dropped>
void DropEarlierEvents(std::map<EventKey, RecordedEvent<Event>>& events, LinkKey link, EventOrdinal upTo,
                       Dropped dropped) {
    // Starts at the smallest key of the link, the one with an empty session id, and runs until
    // another link's entries begin. This relies on EventKey sorting by link first.
    for (auto entry = events.lower_bound(EventKey{link, {}}); entry != events.end() && entry->first.link == link;) {
        // The bound is included: with `upTo` 7, entries numbered 5 and 7 go and one numbered 9
        // stays.
        if (entry->second.ordinal <= upTo) {
            // Told before the erase, as both arguments refer into the entry; erase then returns
            // the next one to go on from.
            dropped(entry->first.sessionId, entry->second.event);
            entry = events.erase(entry);
        } else {
            ++entry;
        }
    }
}

// Drops every entry of the link; the caller holds the map's mutex.
template <typename Event, typename Dropped>
void DropLinkEvents(std::map<EventKey, RecordedEvent<Event>>& events, LinkKey link, Dropped dropped) {
    // Same walk as in DropEarlierEvents, but without regard to ordinals or sessions.
    for (auto entry = events.lower_bound(EventKey{link, {}}); entry != events.end() && entry->first.link == link;) {
        dropped(entry->first.sessionId, entry->second.event);
        entry = events.erase(entry);
    }
}

void LogDroppedState(const std::string& sessionId, std::int32_t state) {
    MARDEL_LOG(kLogNormal, "DropSessionEvents", " DropSessionEvents [ConnectCB] session[%s] connectState[%d]",
               sessionId.c_str(), state);
}

void LogDroppedChange(const std::string& sessionId, const SubChangeEvent& event) {
    MARDEL_LOG(kLogNormal, "DropSessionEvents",
               " DropSessionEvents [SubchangeCB] session[%s] topic[%s] eMardelChangeState[%d]", sessionId.c_str(),
               event.topic.c_str(), static_cast<int>(event.state));
}

}  // namespace

LinkKey NewLinkKey() { return ++gLastLinkKey; }

// Marks a point in the order: an event numbered after this read has a greater ordinal. Read before
// a session is opened, it is a bound to give HoldSession.
EventOrdinal LastEventOrdinal() { return gLastOrdinal.load(); }

// Clears away what earlier sessions of the link left behind, up to and including `sessionBegins`.
// Events the new session reported while it was still connecting have greater ordinals and survive,
// which dropping by link alone would not allow.
void HoldSession(LinkKey link, EventOrdinal sessionBegins) {
    {
        std::lock_guard lock(g_ConnectCBMutex);
        DropEarlierEvents(g_ConnectCB, link, sessionBegins, LogDroppedState);
    }
    std::lock_guard lock(g_SubchangeCBMutex);
    DropEarlierEvents(g_SubchangeCB, link, sessionBegins, LogDroppedChange);
}

// Drops the link's events of all sessions and kinds, including those recorded a moment ago. An
// event that comes after its map has been cleared is recorded as usual.
void ReleaseSession(LinkKey link) {
    {
        std::lock_guard lock(g_ConnectCBMutex);
        DropLinkEvents(g_ConnectCB, link, LogDroppedState);
    }
    std::lock_guard lock(g_SubchangeCBMutex);
    DropLinkEvents(g_SubchangeCB, link, LogDroppedChange);
}

void UpdateMapConnectCB(LinkKey link, const std::string& sessionId, std::int32_t state) {
    Record(g_ConnectCBMutex, g_ConnectCB, link, sessionId, EventKind::Connection, state, [&](bool inserted) {
        if (inserted) {
            MARDEL_LOG(kLogNormal, "UpdateMapConnectCB", " UpdateMapConnectCB [emplace] session[%s] connectState [%d]",
                       sessionId.c_str(), state);
        } else {
            MARDEL_LOG(kLogNormal, "UpdateMapConnectCB", " UpdateMapConnectCB [cover] session[%s] connectState [%d]",
                       sessionId.c_str(), state);
        }
    });
}

// Takes the connection event of the session. The answer 0 means there was none, so a state of 0
// could not be told from that and should not be recorded.
std::int32_t PopMapConnectCB(LinkKey link, const std::string& sessionId) {
    std::lock_guard lock(g_ConnectCBMutex);
    // The key names no kind and relies on the default being Connection, under which
    // UpdateMapConnectCB records.
    const std::optional<RecordedEvent<std::int32_t>> state = Take(g_ConnectCB, EventKey{link, sessionId});
    if (!state) {
        MARDEL_LOG(kLogNormal, "PopMapConnectCB", " PopMapConnectCB [NOCONNCHG] session[%s]", sessionId.c_str());
        return 0;
    }
    MARDEL_LOG(kLogNormal, "PopMapConnectCB", " PopMapConnectCB [ConnectCB] session[%s] connectState[%d]",
               sessionId.c_str(), state->event);
    return state->event;
}

void UpdateMapSubchangeCB(LinkKey link, const std::string& sessionId, const SubChangeEvent& event) {
    const auto state = static_cast<int>(event.state);
    Record(g_SubchangeCBMutex, g_SubchangeCB, link, sessionId, KindOf(event.state), event, [&](bool inserted) {
        if (inserted) {
            MARDEL_LOG(kLogNormal, "UpdateMapSubchangeCB",
                       " UpdateMapSubchangeCB [emplace] session[%s] SubChangeEvent topic[%s] eMardelChangeState[%d]",
                       sessionId.c_str(), event.topic.c_str(), state);
        } else {
            MARDEL_LOG(kLogNormal, "UpdateMapSubchangeCB",
                       " UpdateMapSubchangeCB [cover] session[%s] SubChangeEvent topic[%s] eMardelChangeState[%d]",
                       sessionId.c_str(), event.topic.c_str(), state);
        }
    });
}

namespace {

void LogTakenChange(const std::string& sessionId, const RecordedEvent<SubChangeEvent>& taken) {
    MARDEL_LOG(kLogNormal, "PopMapSubchangeCB",
               " PopMapSubchangeCB [SubchangeCB] session[%s] topic[%s] eMardelChangeState[%d]", sessionId.c_str(),
               taken.event.topic.c_str(), static_cast<int>(taken.event.state));
}

void LogNoChange(const std::string& sessionId) {
    MARDEL_LOG(kLogNormal, "PopMapSubchangeCB", " PopMapSubchangeCB [NOSUBCHG] session[%s]", sessionId.c_str());
}

}  // namespace

// Takes one event per call, whatever its kind, in the order of recording, so a caller repeats it
// to get them all. With Stop at 4, Active at 5 and Run at 6, Run has replaced Stop: the first call
// returns Active, the second Run, the third a default event.
RecordedEvent<SubChangeEvent> PopMapSubchangeCB(LinkKey link, const std::string& sessionId) {
    std::lock_guard lock(g_SubchangeCBMutex);
    // The session's kinds lie side by side; the earliest recorded goes first.
    auto earliest = g_SubchangeCB.end();
    // The key without a kind has to sort before the session's other kinds, or the scan would start
    // past some of them.
    for (auto entry = g_SubchangeCB.lower_bound(EventKey{link, sessionId});
         entry != g_SubchangeCB.end() && entry->first.link == link && entry->first.sessionId == sessionId; ++entry) {
        if (earliest == g_SubchangeCB.end() || entry->second.ordinal < earliest->second.ordinal) {
            earliest = entry;
        }
    }
    if (earliest == g_SubchangeCB.end()) {
        LogNoChange(sessionId);
        return {};
    }
    RecordedEvent<SubChangeEvent> event = std::move(earliest->second);
    g_SubchangeCB.erase(earliest);
    LogTakenChange(sessionId, event);
    return event;
}

// Takes only the event of the given kind and leaves the session's others in place, even those
// recorded earlier. Without one it returns a default event.
RecordedEvent<SubChangeEvent> PopMapSubchangeCB(LinkKey link, const std::string& sessionId, EventKind kind) {
    std::lock_guard lock(g_SubchangeCBMutex);
    std::optional<RecordedEvent<SubChangeEvent>> event = Take(g_SubchangeCB, EventKey{link, sessionId, kind});
    if (!event) {
        LogNoChange(sessionId);
        return {};
    }
    LogTakenChange(sessionId, *event);
    return std::move(*event);
}

// Records only losses; any other state is just logged. A later word that the link is connected
// therefore does not take back a loss already recorded, which stays until it is popped or dropped.
void ConnectCB(LinkKey link, const std::string& sessionId, std::string state) {
    MARDEL_LOG(kLogNormal, "CQ7Device::ConnectCB", "CQ7Device::ConnectCB sessionId[%s] connectState[%s] ",
               sessionId.c_str(), state.c_str());
    if (state == "DisConnected" || state == "NotConnected") {
        UpdateMapConnectCB(link, sessionId, kConnectStateLost);
    }
}

namespace {

// The event of a state word; Nothing for a word that is none of them.
eMardelChangeState StateOfWord(const std::string& word) {
    if (word == "Stop") {
        return eMardelChangeState::PlcStop;
    }
    if (word == "Run") {
        return eMardelChangeState::PlcRun;
    }
    if (word == "Active") {
        return eMardelChangeState::Active;
    }
    return word == "Backup" ? eMardelChangeState::Backup : eMardelChangeState::Nothing;
}

}  // namespace

// Sorts a session's notice by its type and records at most one event for it. Only the first item
// is read as the state word; further items are ignored.
void SubChangeCB(LinkKey link, const std::string& sessionId, const std::vector<std::string>& items,
                 Varnix::PF::External::eSubChangeState state) {
    const int code = static_cast<int>(state);
    if (items.empty()) {
        MARDEL_LOG(kLogNormal, "CQ7Device::SubChangeCB",
                   "CQ7Device::SubChangeCB plcState == eSubChangeState::PLCState [%d],  topicArray is [empty] "
                   "sessiond[%s] ",
                   code, sessionId.c_str());
    } else {
        MARDEL_LOG(kLogNormal, "CQ7Device::SubChangeCB",
                   "CQ7Device::SubChangeCB plcState == eSubChangeState::PLCState [%d],  PLCState is [%s] sessiond[%s] ",
                   code, items[0].c_str(), sessionId.c_str());
    }
    // Without items the word is empty, matches no state, and nothing is recorded below.
    const std::string first = items.empty() ? std::string() : items[0];
    switch (state) {
        case Varnix::PF::External::Variable:
            MARDEL_LOG(kLogNormal, "CQ7Device::SubChangeCB",
                       "plcState == eSubChangeState::Variable, session need reSubscrib ");
            // Carries no topic, so it stands for the session as a whole. Several such notices
            // before the next pop leave a single event.
            UpdateMapSubchangeCB(link, sessionId, {std::string(), eMardelChangeState::Variable});
            return;
        case Varnix::PF::External::PLCState:
            MARDEL_LOG(kLogNormal, "CQ7Device::SubChangeCB", "plcState == eSubChangeState::PLCState,  PLCState is [%s]",
                       first.c_str());
            break;
        case Varnix::PF::External::Redundancy:
            break;
        default:
            MARDEL_LOG(kLogWarning, "CQ7Device::SubChangeCB",
                       "plcState != eSubChangeState::Variable && plcState != eSubChangeState::PLCState. plcState[%d]",
                       code);
            return;
    }
    const eMardelChangeState event = StateOfWord(first);
    const bool roleWord = event == eMardelChangeState::Active || event == eMardelChangeState::Backup;
    // A PLCState notice may carry any of the four words, a Redundancy notice only a role: "Backup"
    // is recorded from either, "Stop" under Redundancy is not.
    if (event != eMardelChangeState::Nothing && (state == Varnix::PF::External::PLCState || roleWord)) {
        // The state word itself travels in the event's topic field, where the log lines show it.
        UpdateMapSubchangeCB(link, sessionId, {first, event});
    }
}

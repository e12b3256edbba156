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
// How long DisConnect may take in all: the alive watchdog's stop (at most 0.5 seconds, unless the watchdog is closing
// the session itself: then until it has, which takes what the steps below take); the ended call (at most 10
// seconds), within which it also waits for another session's step on the controller's DDS side (a subscribe, an
// unsubscribe or another DisConnect's deletions, each within the bounds of "The DDS side" below; what DisConnect
// cannot wait for is done as that step ends); then the deletion of the session's DDS readers, at most 5 seconds in
// all, and of its DDS participant, at most 5 seconds. With a controller whose DDS side stops reading that makes about
// 20 seconds; what the engine still holds then is deleted once it lets go. A DisConnect that lets the DDS side go also
// deletes what other sessions' DisConnects could not wait for meanwhile, unless a subscribe or unsubscribe step then
// waits for the side and does so first, within the same bound.
// Once DisConnect has returned, no sample, record, change or state of the session reaches a callback; a callback
// running for one on another thread is waited for. The callbacks themselves stay registered as below.
//
// Callbacks are the session's. What a session reports goes to the callbacks registered through that session object:
// its samples to the data callback of its last Subscribe that succeeded, its records to that of its last SubscribeDiag
// that succeeded, its changes to the change callback of its last Connect that has logged in and subscribed to the
// controller's changes, and its states to the callback of its last MonitorConnectState that succeeded. The library
// tells sessions apart by the session object, never by the controller's session or topic ids, which two controllers
// may both hand out: a program with several controllers may bind its own context (the link, the device) into the
// function objects it gives each session. Each registration that holds a function is also the process's callback of
// its kind, the last one of any session: a session that has registered an empty one, or none, of a kind reports to
// that, so that a program that registers one callback through one session hears every session, the topic id (data
// and diagnosis callbacks) or the session id (change and state callbacks) telling whose the calls are. Whatever a
// callback uses (what it captured or points to) must live until the calls that register another one through its
// session and through any session have returned, or the destruction of the process's last session object has: as the
// process's it is called for other sessions even after its own session's UnSubscribe, DisConnect and destruction,
// until another registration of its kind replaces it or the process's last session object is destroyed. Destroying a
// session object lets go of the callbacks registered through it that are not the process's, and destroying the
// process's last one (every other one made is destroyed) lets go of the process's too:
// SessionExternalService::DestroySessionExternal returns once the calls under way of those it lets go have returned
// and they are destroyed. So nothing of a program's code stays reachable from the library once every session object
// of the process is destroyed; a plug-in that the process unloads while keeping the library destroys its sessions
// first, and may be unloaded when no other session object of the process is left. A Subscribe, SubscribeDiag or
// MonitorConnectState that fails leaves the registered callbacks as they were; while a Subscribe or SubscribeDiag
// runs, the subscription it makes reports to the callback it was given.
//
// A call that replaces a callback (Subscribe, SubscribeDiag, Connect, MonitorConnectState), its session's or the
// process's, returns only once the calls of the replaced callback under way on other threads have returned, unless
// another session still holds it as its own, and the replaced callback is never called after it
// has returned; a Subscribe or SubscribeDiag that fails does the same for the callback it was given. Made from inside a
// callback (of the replacing calls, a callback may make MonitorConnectState only), the replacement does not wait: a
// call of the replaced callback under way, the one it is made from among them, may still run after it has returned,
// though none begins after it, and what that call uses must live until it has returned.
//
// Calls that wait for callbacks. Besides the replacing calls above: UnSubscribe waits for a callback under way with the
// subscription's own samples until it has returned, and for the other callbacks under way on the DDS engine's receive
// thread of the subscription's controller (below), whichever session's samples they take, up to 5 seconds for each
// reader it deletes; past that it returns, and the engine deletes the reader once the callback has returned, its
// samples reaching no callback meanwhile. DisConnect and SessionExternalService::DestroySessionExternal wait for every
// callback under way for the session, and both call the connection-state callback with "NotConnected" on the calling
// thread before they return (when MonitorConnectState has succeeded on the session). So a program must not make any of
// these calls while it holds a lock that one of its callbacks takes: the call would wait for the callback, or the
// callback for the lock, without end (or, for another subscription's callback, 5 seconds). No other call waits for
// callbacks: SetValues and GetDiagData may be made while holding such a lock, also where they find the link broken
// (below).
//
// Threads. The callbacks run on the library's threads and should return promptly. The data and diagnosis callbacks, and
// the change callback for the controller's changed topics, execution state, redundancy role and variable-change
// notices, run on the DDS engine's receive thread of the controller's DDS side, one thread for each controller (each
// address and subscription port, SetPort's: two controllers on one address have a DDS side and a thread each): while a
// callback runs there, the samples of every subscription to that controller wait, the DDS readers of that controller's
// sessions are made and deleted (Connect, Subscribe, SubscribeDiag, UnSubscribe, DisConnect) only once it has returned,
// and a call that waits for the callback (a DisConnect of its session, an UnSubscribe of its subscription, a call that
// replaces it) returns only after it. So a long callback delays every session of its controller; the alive watchdog
// (below) leaves the time their samples wait behind it out of their age, up to 3 seconds. The change callback also runs
// on the thread of Connect, before Connect returns, with the present execution state and redundancy role. The
// connection-state callback runs on the session's monitor thread ("DisConnected"), on the alive watchdog's thread, and
// on the thread of the call that closes the session ("NotConnected": DisConnect, destruction, or a Connect that finds
// the lost link still open or loses it itself), never on the thread of a request such as SetValues or GetDiagData.
//
// Calls from inside a callback. A callback may call GetErrorDesc, GetVersion, SetPort, SetValues, GetDiagData and
// MonitorConnectState of any session; they count as calls of that session (one call at a time, above), and SetValues
// and GetDiagData of a session that is not connected answer SER:NotConnected at once. A session whose loss has not
// been reported yet, or that a DisConnect on another thread is closing, may still answer the failure of its link
// instead, SER:SocketClosed for one. Made inside a callback on a session whose Subscribe, SubscribeDiag or
// UnSubscribe runs on another thread (which the one-call rule forbids), SetValues and GetDiagData would wait for that
// call, which waits for the callback's thread: they answer SER:InterfaceBusy at once. A request never takes a link
// down, on whatever thread it is made: where one finds the link broken (the controller closed it on the request, or a
// DisConnect on another thread shut it), the request fails, the loss is reported at once as a lost link is (Bounds,
// below) from the monitor's or the alive watchdog's thread, and the session's later requests answer SER:NotConnected
// at once; the link goes with the session's next DisConnect or Connect, or with its destruction. Connect, DisConnect,
// Subscribe, SubscribeDiag and UnSubscribe would wait for what the callback's thread holds (they make or delete DDS
// readers, stop a session's threads, or wait for callbacks): called from inside any callback, for any session, they
// change nothing and answer SER:IlegalCallInterface at once, and SessionExternalService::DestroySessionExternal answers
// false and leaves the object as it is. Make those calls on a thread of the program's own, for example one that takes
// the requests a callback queues.
//
// Bounds. Every request waits up to 600 seconds for its reply (each of Connect's exchanges, each item of SetValues,
// Subscribe, UnSubscribe, GetDiagData, SubscribeDiag); the heartbeat that the session's monitor sends after 3
// seconds without traffic is only sent, never answered, within the same 600 seconds. A controller that stops
// answering while its connection stays open (a stopped process) therefore holds a call up to 600 seconds, after
// which it fails, and is not reported to the connection-state callback while the connection stays open (unless it
// publishes its alive flag: see the alive watchdog below); a DisConnect from another thread ends such a call at once. A
// controller whose connection closes (its process ended) is reported within about 9 seconds: the monitor wakes every 3
// seconds, and the first heartbeat after the end may still leave. Connect, Subscribe, SubscribeDiag, UnSubscribe,
// DisConnect and destruction also wait for the controller's DDS side, within the bounds that follow.
//
// The DDS side. The steps that make and delete a controller's DDS participant and readers (the subscriptions of
// Connect, Subscribe and SubscribeDiag; UnSubscribe; DisConnect, destruction and a Connect that takes a link down) go
// one at a time, of all the process's sessions to that controller; those of two controllers never wait for each
// other. Within a step the DDS engine is waited for at most: 10 seconds to make the participant, which the engine does
// not do while it deletes another participant of the process (the call then fails with DDS:ParticipantInitFail, and
// the library's log says why); 5 seconds for each DDS reader made or deleted, and for what goes with it, and not at
// all once such a wait has run out, until the engine lets go (a reader not made fails its subscription, one not
// deleted goes once the engine lets it); 5 seconds to delete the participant, whose deletion the engine ends once the
// controller reads again or has ended (it waits meanwhile in steps that keep no other participant of the process from
// being made). A step thus waits up to 30 seconds for the engine (a side found silent deleted, 10, a participant
// made, 10, and a subscription's reader and state reader, 5 each), one that only makes or deletes readers 10 seconds.
// A call waits for another session's step on the same side before its own. So, whatever the engine does, Connect
// takes at most 10 seconds for the TCP connection, 15 for the TLS handshake, each reply's bound, the pauses between the
// three tries of the alive flag's subscription (2 seconds each) and, for its subscriptions (up to four), their steps;
// Subscribe and SubscribeDiag the reply's bound and their step; UnSubscribe the reply's bound and its step (its
// readers' deletion and, for the side's last subscription, the participant's); DisConnect as above.
//
// The alive watchdog. For a controller of the family "Q8", Connect subscribes to the controller's alive flag and starts
// a watchdog on the session. It measures the age of the last sample of any of the session's subscriptions, the flag's
// among them, not of the flag's alone: past 0.75 seconds it warns in the library's log, past 1 second it closes the
// session, which the connection-state callback hears as "NotConnected" from the watchdog's thread. Until the first
// sample the age counts from the connect, and 2 seconds more are allowed for the session's DDS readers to match the
// controller's (so a warning past 2.75 seconds, the close past 3 seconds). While another subscription of the session
// still gets samples, a flag that stops is not reported.
//
// While a callback runs on the controller's receive thread (above), no sample of that controller can arrive, so the
// watchdog cannot tell a controller that stopped from one whose samples wait behind the callback: it leaves the time
// the receive thread has spent handling samples and notices since the session's last sample out of the age, but 3
// seconds at most; past that a callback under way no longer holds the watch back. So a callback of up to 3 seconds
// closes no sound session of its controller, and a longer one may close them all, its own among them. A controller
// whose flag stops is reported within about a second when no callback is under way, and within about 4 seconds (5 at
// most on a busy machine) whatever callbacks run; one whose flag never sends within about 3, and 6 (7) whatever
// callbacks run. A lost link of such a session is reported the same way, by the watchdog, instead of as "DisConnected"
// by the monitor, as soon as the monitor has found it (Bounds, above), whatever callbacks run.
//
// The watchdog closes the session as DisConnect does, but reports "NotConnected" as soon as it has shut the link,
// before it waits for anything: a call waiting for the controller's reply fails then, also one made inside a callback
// or while the program holds a lock that one of its callbacks waits for. So on a "Q8" controller that stops with its
// connection open (a stopped process, a pulled cable), a call of a connected session waits at most about 5 seconds
// after the controller's last sample (7 after the connect while none has come), not 600. From the moment it shuts the
// link, before it reports, no call of the session's data, diagnosis or change callbacks begins, for a sample already on
// its way neither; a call that had begun before may still run when "NotConnected" is reported on the watchdog's
// thread, as the report does not wait for it. The watchdog then waits for those calls and deletes the session's DDS
// readers; the session's DisConnect, Connect or destruction waits for that. So what those callbacks use may go once
// the session's DisConnect or destruction, made on a thread of the program's own, has returned, not on the report.
// A Connect made while the link is lost but not yet closed (a request found it lost) ends the link's watch first and
// takes the link down itself, with its "NotConnected": the old watch neither fails that Connect nor closes its link.
//
// Samples that never come. Under load the DDS engine may leave a subscription's reader matched with the controller's
// writer and still never hand it a sample (seen on a controller without the alive flag, about once in 80 connects).
// Subscribe then succeeds and the data callback is never called for that subscription; nothing reports it, except the
// alive watchdog of a "Q8" controller when none of the session's subscriptions gets samples. Connect and Subscribe
// succeed just the same when nothing serves the controller's DDS port (SetPort's subscription port: a mistyped port,
// a listener that never answers): the program's own check of the silence below, or the alive watchdog of a "Q8"
// controller, is what finds it. A program that expects a
// subscription's samples and gets none within a few of its cycles disconnects and connects again, and subscribes anew.
// The controller's DDS side (its participant and readers) is the process's, shared by all the process's sessions to
// that controller. One that an alive watchdog closed a session for while no sample reached any of its subscriptions
// (a "Q8" controller stopped, say, whose side the engine was seen to deliver nothing more on once it went on) is not
// taken again: the next Connect or subscription that needs it deletes it, with what other sessions still hold there
// (their samples came from it no more, and their watchdogs close them), and makes a new one. Otherwise it is made anew
// only once every one of the sessions has disconnected, so a program with several sessions to the controller
// disconnects them all before it connects them again.
//
// Unloading. Once every session object of the process is destroyed, a program may unload the library (dlclose) and
// load it again, any number of times. Nothing of it stays behind: it leaves OpenSSL no function to call (the program's
// own TLS contexts before and after are untouched), no handler or thread, and none of its memory. The log library it
// loaded (libZVRuntimeLog.so) and the DDS engine's library stay loaded, kept by process-wide symbols of their own, and
// hold nothing of it; the program's log goes on across the reloads. A program that ends with sessions open leaves
// what they use in place while its statics go.
//
// Result codes are signed 64-bit: above 0 success, 0 or below failure, except the 0 of SetValues with an empty list
// (nothing to write); GetErrorDesc names them.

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
    // address. Waits up to 10 seconds for the TCP connection and 15 seconds for the TLS handshake, whatever
    // option.ConnectTimeout holds, then up to 600 seconds for each reply, and for its subscriptions' DDS steps (The DDS
    // side, above). A certificate that fails the check, a
    // closed port and a handshake time-out all give TCPConnectError: the library's log says which. Once logged in
    // and subscribed to the controller's changes, onChange becomes the session's change callback (and the process's,
    // above), even when a later step of the connect fails.
    virtual std::int64_t Connect(ConnectInfo& info, SubChangeCallback onChange, const ConnectOption& option) = 0;
    // Closes the session and forgets its subscriptions; -1 without a session object. A connected session that
    // MonitorConnectState follows reports "NotConnected"; the callbacks stay registered.
    virtual std::int64_t DisConnect() = 0;
    // Writes the values in order and stops at the first refusal; waits up to 600 seconds for each item's reply. An
    // empty list answers 0 and sends nothing: there 0 means nothing was to be written, not a failure. A value typed as
    // a string ("STRING") whose 4-byte length does not count exactly the bytes after it (bare characters, for one),
    // which the controller would store as an empty text and answer with success, is refused with
    // SER:AttributeValueError before it is sent (AttributeInfo in ExternalRecords.h).
    virtual std::int64_t SetValues(const std::vector<AttributeInfo>& values) = 0;
    // Subscribes the variables of info; on success writes info.TopicId, the topic id passed with this
    // subscription's samples. A success makes onData the session's data callback, which receives the samples of
    // its subscriptions (and the process's, above); a failure leaves the registered ones as they were. Waits up to
    // 600 seconds for the reply, then for its DDS step (The DDS side, above).
    virtual std::int64_t Subscribe(SubscribeInfo& info, DataCallback onData) = 0;
    // Reads the controller's stored diagnosis records; language non-zero: English texts, zero: Chinese. Waits up
    // to 600 seconds for the reply.
    virtual std::int64_t GetDiagData(std::int32_t language, std::vector<DiagText>& records) = 0;
    // Subscribes new diagnosis records; on success writes info.TopicId, the name passed with this
    // subscription's records. A success makes onDiag the session's diagnosis callback, which receives the records of
    // its diagnosis subscriptions (and the process's, above); a failure leaves the registered ones as they were.
    // Waits up to 600 seconds for the reply, then for its DDS step (The DDS side, above).
    virtual std::int64_t SubscribeDiag(DiagSubscribeInfo& info, DiagDataCallback onDiag) = 0;
    // Ends a subscription: a TopicId of Subscribe or of SubscribeDiag. Waits up to 600 seconds for the reply, then for
    // its DDS step (The DDS side, above).
    virtual std::int64_t UnSubscribe(const std::string& topicId) = 0;
    // Makes onState the session's connection-state callback (and the process's, above), which receives the states
    // of the session, with its session id, once MonitorConnectState has succeeded on it. It reports losses, never the
    // present state: "DisConnected" once a heartbeat cannot be sent (the controller's connection closed) or a request
    // found the link broken, "NotConnected" once the session is closed (its DisConnect or destruction, or the alive
    // watchdog of a controller that publishes its alive flag). Nothing is reported when it is called, and nothing
    // reconnects: after a loss the session stays closed until Connect is called again. Fails with NotConnected on a
    // session that is not connected, leaving the registered callback as it was.
    virtual std::int64_t MonitorConnectState(ConnectStateCallback onState) = 0;
    // The text of any result code, also of codes the controller sent.
    virtual std::string GetErrorDesc(std::int64_t code) = 0;
    // The library's version and the version texts of the last connect, joined by "_".
    virtual std::string GetVersion() = 0;
};

}  // namespace Varnix::PF::External

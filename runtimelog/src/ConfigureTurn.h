// The turns that the calls changing the log's process-wide state take: the start-up, a reconfiguration, a close, a
// switch of the archiver, the start of a forked child's worker. Each holds the turn from its beginning to its end, so
// that no two of them interleave and the one that ends last leaves its settings standing. The turns are given in the
// order they were asked for. A call made inside another on the same thread (the close's own statement starting a forked
// child's worker, say) goes on in that call's turn. A statement never waits for a turn: the holder may be waiting for
// it to leave the ring.
//
// A turn is held while its holder waits for the worker to end, so it is not among the mutexes held across a fork
// (ForkHandlers.h): a fork never waits for a turn. A child forked without exec finds the turn free, none waiting,
// unless the forking thread held it, which it then holds until its call ends (ForgetParentsTurn, ForkHandlers.h).
#pragma once

#include <mutex>
#include <thread>

namespace PF::Utils::LOG {

class ConfigureTurn {
public:
    // Waits for the turn, after those who asked before, unless the calling thread holds it already.
    ConfigureTurn();
    // Takes the turn only where no other thread holds it or waits for it (Taken).
    explicit ConfigureTurn(std::try_to_lock_t);
    ~ConfigureTurn();
    ConfigureTurn(const ConfigureTurn&) = delete;
    ConfigureTurn& operator=(const ConfigureTurn&) = delete;

    // False once the library has closed for good as it unloads or the program exits (EndTurns): the call is to do
    // nothing then, for what it would use may be gone.
    bool LibraryOpen() const;
    // Whether the calling thread holds the turn.
    bool Taken() const { return m_nested || m_own; }

private:
    bool m_nested;
    bool m_own = false;
};

// Inside a turn: every later call finds the library closed (LibraryOpen).
void EndTurns();

}  // namespace PF::Utils::LOG

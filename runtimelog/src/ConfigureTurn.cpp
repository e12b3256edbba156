#include "ConfigureTurn.h"

#include <atomic>
#include <mutex>
#include <new>

#include "ForkHandlers.h"

namespace PF::Utils::LOG {

namespace {

// Neither is ever destroyed (both are trivially destructible): a call made while the program exits finds them whole.
std::mutex gTurn;
std::atomic<std::thread::id> gHolder{};
std::atomic<bool> gEnded{false};

}  // namespace

ConfigureTurn::ConfigureTurn() : m_nested(gHolder.load() == std::this_thread::get_id()) {
    if (!m_nested) {
        gTurn.lock();
        m_own = true;
        gHolder.store(std::this_thread::get_id());
    }
}

ConfigureTurn::ConfigureTurn(std::try_to_lock_t) : m_nested(gHolder.load() == std::this_thread::get_id()) {
    if (!m_nested && gTurn.try_lock()) {
        m_own = true;
        gHolder.store(std::this_thread::get_id());
    }
}

ConfigureTurn::~ConfigureTurn() {
    if (m_own) {
        gHolder.store(std::thread::id());
        gTurn.unlock();
    }
}

bool ConfigureTurn::LibraryOpen() const { return !gEnded.load(); }

void EndTurns() { gEnded.store(true); }

void ForgetParentsTurn() {
    // The holder, if any, is a thread of the parent, not in the child: it will never give the turn back.
    if (gHolder.load() != std::this_thread::get_id()) {
        gHolder.store(std::thread::id());
        new (&gTurn) std::mutex();
    }
}

}  // namespace PF::Utils::LOG

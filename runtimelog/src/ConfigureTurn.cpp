#include "ConfigureTurn.h"

#include <atomic>
#include <cstdint>

#include "ForkHandlers.h"

namespace PF::Utils::LOG {

namespace {

// The turns go in the order they were asked for: each caller draws the next ticket and waits until it is served, so
// that no caller waits behind one that came after it (a thread that asks again at once, say). None of these is ever
// destroyed (each is trivially destructible): a call made while the program exits finds them whole.
std::atomic<std::uint32_t> gNextTicket{0};
std::atomic<std::uint32_t> gServing{0};
std::atomic<std::thread::id> gHolder{};
std::atomic<bool> gEnded{false};

}  // namespace

ConfigureTurn::ConfigureTurn() : m_nested(gHolder.load() == std::this_thread::get_id()) {
    if (m_nested) {
        return;
    }
    const std::uint32_t ticket = gNextTicket.fetch_add(1);
    for (std::uint32_t serving = gServing.load(); serving != ticket; serving = gServing.load()) {
        gServing.wait(serving);
    }
    m_own = true;
    gHolder.store(std::this_thread::get_id());
}

ConfigureTurn::ConfigureTurn(std::try_to_lock_t) : m_nested(gHolder.load() == std::this_thread::get_id()) {
    // Free where every ticket drawn has been served.
    std::uint32_t serving = gServing.load();
    if (!m_nested && gNextTicket.compare_exchange_strong(serving, serving + 1)) {
        m_own = true;
        gHolder.store(std::this_thread::get_id());
    }
}

ConfigureTurn::~ConfigureTurn() {
    if (m_own) {
        gHolder.store(std::thread::id());
        gServing.fetch_add(1);
        gServing.notify_all();
    }
}

bool ConfigureTurn::LibraryOpen() const { return !gEnded.load(); }

void EndTurns() { gEnded.store(true); }

void ForgetParentsTurn() {
    // The holder and those waiting, if any, are threads of the parent, not in the child: their tickets will never be
    // given back. The forking thread keeps a turn it holds.
    const bool held = gHolder.load() == std::this_thread::get_id();
    if (!held) {
        gHolder.store(std::thread::id());
    }
    gNextTicket.store(gServing.load() + (held ? 1 : 0));
}

}  // namespace PF::Utils::LOG

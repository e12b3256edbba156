/*
 * Runs a redundant pair from a single loop. ServePair starts the pair, then takes its signals
 * synchronously, with a timeout so that time goes on between them. Each round hands the signal to
 * Control, which maps it to stopping or bringing back a member, then steps the ticker and plays
 * the events on the members running by then. The signals must be blocked beforehand, or they would
 * be delivered in the usual way instead of waiting for the loop.
 */
#include "PairProgram.h"

#include <iostream>

#include "ControllerEvents.h"
#include "controller_sim/RedundantPair.h"
#include "controller_sim/Ticker.h"

namespace Varnix::ControllerSim {

namespace {

constexpr int kStopFirst = 1;  // above SIGRTMIN; the next ones stop the second, bring back the first, the second
constexpr int kMemberSignals = 4;

const char* Address(int member) { return RedundantPair::Address(member); }

// The roles after a change, as one line.
void SayRoles(const RedundantPair& pair) {
    if (pair.Active() == RedundantPair::kNone) {
        std::cout << "controller-sim: both members are stopped" << std::endl;
        return;
    }
    // The members are numbered 0 and 1, so one minus a member's number is the other one.
    const int backup = 1 - pair.Active();
    std::cout << "controller-sim: " << Address(pair.Active()) << " is Active, " << Address(backup)
              << (pair.Running(backup) ? " is Backup" : " is stopped") << std::endl;
}

void StopMember(RedundantPair& pair, int member) {
    // SIGUSR1 passes whatever Active() gives, which is kNone once both are stopped; that is no
    // member number and must not reach Running or Stop.
    if (member == RedundantPair::kNone) {
        std::cout << "controller-sim: no member runs" << std::endl;
        return;
    }
    if (!pair.Running(member)) {
        std::cout << "controller-sim: " << Address(member) << " is stopped already" << std::endl;
        return;
    }
    pair.Stop(member);
    std::cout << "controller-sim: " << Address(member) << " stopped" << std::endl;
    SayRoles(pair);
}

void BringBack(RedundantPair& pair, int member) {
    std::string error;
    if (!pair.Restart(member, error)) {
        std::cout << "controller-sim: " << Address(member) << " does not come back: " << error << std::endl;
        return;
    }
    std::cout << "controller-sim: " << Address(member) << " is back" << std::endl;
    SayRoles(pair);
}

// The loop's first round passes 0 and a timeout passes -1; both give a negative order below and
// change nothing.
void Control(RedundantPair& pair, int signal) {
    if (signal == SIGUSR1) {
        StopMember(pair, pair.Active());
    } else if (signal == SIGUSR2 && pair.Running(0) && pair.Running(1)) {
        std::cout << "controller-sim: no member is stopped" << std::endl;
    } else if (signal == SIGUSR2) {
        // With both stopped, Running(0) is false and the first member is chosen.
        BringBack(pair, pair.Running(0) ? 1 : 0);
    } else if (const int order = signal - SIGRTMIN - kStopFirst; order >= 0 && order < kMemberSignals) {
        // Orders 0 and 1 stop members 0 and 1, orders 2 and 3 bring them back: SIGRTMIN+4 gives
        // order 3, so member 1 comes back.
        order < 2 ? StopMember(pair, order) : BringBack(pair, order - 2);
    }
}

}  // namespace

void AddPairSignals(sigset_t& signals) {
    sigaddset(&signals, SIGUSR1);
    sigaddset(&signals, SIGUSR2);
    for (int order = 0; order < kMemberSignals; ++order) {
        sigaddset(&signals, SIGRTMIN + kStopFirst + order);
    }
}

int ServePair(const ServerConfig& config, const sigset_t& signals, const std::vector<std::string>& ticking) {
    std::string error;
    std::unique_ptr<RedundantPair> pair = RedundantPair::Start(config, error);
    if (!pair) {
        std::cerr << "controller-sim: " << error << "\n";
        return 1;
    }
    std::cout << "controller-sim listening on " << RedundantPair::kFirstAddress << ":" << pair->First().Port()
              << " (Active) and " << RedundantPair::kSecondAddress << ":" << pair->Second().Port() << " (Backup)\n"
              << "certificate SHA-256: " << pair->First().Fingerprint() << std::endl;
    if (pair->DdsPort() != 0) {
        std::cout << "DDS on port " << pair->DdsPort() << " of both" << std::endl;
    }
    Ticker ticker(ticking);
    ControllerEvents events;
    const timespec poll{0, 200'000'000};
    // The first round runs without waiting; after that, sigtimedwait returns at the latest after
    // 200 ms, so the ticker is stepped even when no signal comes.
    for (int signal = 0; signal != SIGINT && signal != SIGTERM; signal = sigtimedwait(&signals, nullptr, &poll)) {
        Control(*pair, signal);
        // Collected anew after Control, since a restart replaces the member's server and with it
        // the model a kept pointer would lead to.
        std::vector<Controller*> running;
        for (int member : {0, 1}) {
            if (pair->Running(member)) {
                running.push_back(&pair->Member(member).Model());
            }
        }
        ticker.Step(running);
        events.Play(signal, running);
    }
    return 0;
}

}  // namespace Varnix::ControllerSim

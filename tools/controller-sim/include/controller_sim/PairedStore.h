// The values of a redundant pair's members kept in step: a value a client writes to either member is stored in both,
// the writes in the same order in each, and a member that starts takes the values it does not hold from the one that
// runs, or, when neither runs, from the one that stopped last. Each member's own states (its role in the pair, its
// execution state) stay its own.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "controller_sim/ObjectImage.h"

namespace Varnix::ControllerSim {

class Controller;

class PairedStore {
public:
    // Stores a client's write in the member that took it and in the other one while that runs.
    void Write(Controller& writer, const std::string& object, const std::string& attribute, const StoredValue& value);
    // A member that runs now, after it stored its own states: it takes the values it lacks.
    void Join(Controller& member);
    // A member that stops: no write reaches it from now on.
    void Leave(Controller& member);

private:
    std::mutex mMutex;  // orders the writes; held while they are stored
    std::vector<Controller*> mRunning;
    StoredValues mLeft;  // of the member that stopped last, while neither runs
};

}  // namespace Varnix::ControllerSim

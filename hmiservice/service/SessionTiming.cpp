/*
 * Holds the one shared session timing setting, created with defaults on first use.
 */
#include "service/SessionTiming.h"

namespace Varnix::PF::Service {

Utility::Tunable<SessionTiming>& SessionTimingSetting() {
    static Utility::Tunable<SessionTiming> setting{SessionTiming{}};
    return setting;
}

}  // namespace Varnix::PF::Service

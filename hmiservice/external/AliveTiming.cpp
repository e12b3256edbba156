/*
 * Holds the process's one alive-timing setting, built with the defaults at its first use.
 */
#include "AliveTiming.h"

namespace Varnix::PF::External {

Utility::Tunable<AliveTiming>& AliveTimingSetting() {
    static Utility::Tunable<AliveTiming> setting{AliveTiming{}};
    return setting;
}

}  // namespace Varnix::PF::External

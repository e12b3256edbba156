// The alive watchdog's ages and pauses, and the pause between tries of the alive flag's subscription. They stay the
// product's own unless a test sets others through the library's test hook; a session uses those in force when it
// connects.
#pragma once

#include <chrono>

#include "common/Tunable.h"

namespace Varnix::PF::External {

struct AliveTiming {
    static constexpr std::chrono::milliseconds kPeriod{500};

    // Added to both ages until the first sample, which comes only once the session's readers have matched the
    // controller's writers.
    std::chrono::milliseconds firstSampleAllowance{2000};
    std::chrono::milliseconds checkPause{100};            // between two checks of the last sample's age
    std::chrono::milliseconds warnAge = kPeriod * 3 / 2;  // past it the age is warned of
    std::chrono::milliseconds expireAge = kPeriod * 2;    // past it the session is disconnected
    std::chrono::milliseconds subscribePause{2000};       // before the alive flag's subscription is tried again
    // Of the time the controller's receive thread has spent handling samples and notices since the session's last
    // sample (the program's callbacks run there), the most that the ages leave out: past it a callback under way no
    // longer holds the watch back.
    std::chrono::milliseconds handlingAllowance{3000};
};

Utility::Tunable<AliveTiming>& AliveTimingSetting();

}  // namespace Varnix::PF::External

/*
 * Reports a change in the number of writers matched to a DataReader: a step of one up or down gets
 * its own text, and a different change is logged with its number.
 */
#pragma once
// The WARN line of a reader whose matched writers changed, under the function field of the listener that writes
// it. Never throws: a line that cannot be built is lost.

#include <string>

#include "common/LogStatement.h"
#include "zvdds/Entities.h"

// The do-while makes the expansion one statement, so it can stand in an unbraced if. status is
// evaluated up to three times and should be an expression without side effects. A change of 2 fits
// neither step and goes to the last branch, which puts the number into its text. The catch-all
// also covers the string building in the arguments, which can throw when memory runs out.
#define ZV_LOG_SUBSCRIPTION_MATCHED(function, reader, status)                                          \
    do {                                                                                               \
        try {                                                                                          \
            if ((status).currentCountChange == 1) {                                                    \
                ZV_LOG(Warn, function, "DataReader ", (reader)->GetReaderText() + " matched!");        \
            } else if ((status).currentCountChange == -1) {                                            \
                ZV_LOG(Warn, function, "DataReader ", (reader)->GetReaderText() + " unmatched!");      \
            } else {                                                                                   \
                ZV_LOG(Warn, function, "",                                                             \
                       std::to_string((status).currentCountChange) +                                   \
                           " is not a valid value for PublicationMatchedStatus current count change"); \
            }                                                                                          \
        } catch (...) {                                                                                \
        }                                                                                              \
    } while (false)

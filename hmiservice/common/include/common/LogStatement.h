#pragma once
// The one way ZVHMIService writes a log line. The statement reads the ring header's active and level words in
// place and builds nothing unless the line is to be written, so a statement that is switched off costs two
// loads and a compare:
//
//   ZV_LOG(Error, "Varnix::PF::Service::SessionBase::Connect", "connect failed. code:", ResultCodeToString(code));
//
// The level is one of Trace, Debug, Info, Warn, Error, Fatal, Record. The function name is the qualified name
// as the log lines print it, written out as a string literal: the compiler's own names differ. The message is a
// literal too; the value, evaluated only when the line is written, is a text, a string or a number.

#include "runtimelog/RingHead.h"
#include "runtimelog/WriteLog.h"

namespace Varnix::PF::Utility {

// True when a statement at level is written: a ring exists, its active word is 1, its level word is at most
// level, and the process logs into its own ring.
inline bool LogStatementEnabled(unsigned int level) {
    const ::PF::Utils::LOG::RingHead* head = ::PF::Utils::LOG::RingHead::GetInstance();
    return head != nullptr && head->ActiveWord() == 1 && head->LevelWord() <= level &&
           ::PF::Utils::LOG::IsUPEnvironment();
}

}  // namespace Varnix::PF::Utility

#define ZV_LOG(level, function, message, value)                                                                     \
    do {                                                                                                            \
        if (::Varnix::PF::Utility::LogStatementEnabled(::PF::Utils::LOG::kLevel##level)) {                          \
            ::PF::Utils::LOG::WriteLogRecord(                                                                       \
                "" message, value, static_cast<unsigned char>(::PF::Utils::LOG::kLevel##level), "" function, 0, 0); \
        }                                                                                                           \
    } while (false)

#pragma once
// Error lines whose function name and text come from a table rather than from the statement itself.

#include "common/LogStatement.h"

namespace Varnix::PF::DDSAgent {

template <class T>
void LogDynError(const char* function, const char* text, const T& value) {
    if (Utility::LogStatementEnabled(::PF::Utils::LOG::kLevelError)) {
        ::PF::Utils::LOG::WriteLogRecord(text, value, static_cast<unsigned char>(::PF::Utils::LOG::kLevelError),
                                         function, 0, 0);
    }
}

}  // namespace Varnix::PF::DDSAgent

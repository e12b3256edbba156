#pragma once
// The step that every file-target setter repeats: read a fixed-size part from the stream and append
// exactly those bytes to the context's file.

#include <cstdint>

#include "serializer/IBuffer.h"
#include "serializer/ResultWords.h"

namespace Varnix::PF::Utility {
class FileBase;
}

namespace Varnix::PF::Serializer {

struct NoRamStep {
    enum Outcome { kDone, kBufferFailed, kShortRead, kFileFailed };
    Outcome outcome;
    std::int64_t bufferResult;  // the stream's negative result for kBufferFailed
};

// A setter's words for the outcomes of a step; a stream that failed answers with its own negative result.
struct NoRamAnswers {
    ResultCode done;
    ResultCode shortRead;
    ResultCode fileFailed;
};

inline ResultCode AnswerOf(const NoRamStep& step, const NoRamAnswers& answers) {
    switch (step.outcome) {
        case NoRamStep::kDone:
            return answers.done;
        case NoRamStep::kBufferFailed:
            return step.bufferResult;
        case NoRamStep::kShortRead:
            return answers.shortRead;
        case NoRamStep::kFileFailed:
            break;
    }
    return answers.fileFailed;
}

// Reads `length` bytes into `scratch` and appends them to `file`. A short read appends nothing.
NoRamStep ForwardToFile(IBuffer& buffer, Varnix::PF::Utility::FileBase& file, void* scratch, std::uint32_t length);

// Appends `length` bytes to `file`; true when all were appended.
bool AppendToFile(Varnix::PF::Utility::FileBase& file, const void* bytes, std::uint32_t length);

// Flushes `file`; its answer is only informative.
bool FlushFile(Varnix::PF::Utility::FileBase& file);

}  // namespace Varnix::PF::Serializer

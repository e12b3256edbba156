/*
 * Gives each thread one string of its own, or null once that string is destroyed.
 */
#include <string>

#include "runtimelog/WriteLog.h"

namespace PF::Utils::LOG::detail {

std::string* ThreadLineBuffer() {
    // Needs no destructor, so destructors running later at thread exit can still read it.
    thread_local bool destroyed = false;
    struct Buffer {
        std::string line;
        ~Buffer() { destroyed = true; }
    };
    if (destroyed) {
        return nullptr;
    }
    thread_local Buffer buffer;
    return &buffer.line;
}

}  // namespace PF::Utils::LOG::detail

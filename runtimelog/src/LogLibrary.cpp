// What the library sets up when it is loaded and tears down when it is unloaded, in this order, and what it sets up
// again in a child forked without exec.
#include <iostream>

#include "CalendarCache.h"
#include "ConfigureTurn.h"
#include "LinuxSystem.h"
#include "LogConfig.h"
#include "runtimelog/LogControl.h"
#include "LogStartup.h"
#include "LogStateManager.h"
#include "RingControl.h"
#include "RingVisitors.h"
#include "ShmArchiver.h"
#include "runtimelog/WriteLog.h"

namespace PF::Utils::LOG {

LogFormatter gParseLogFunction = ParseLogLineMillSecond;

template void WriteLog<char[22]>(const char*, const char (&)[22], unsigned char, const char*, unsigned int,
                                 unsigned int, std::uint64_t, std::string);

namespace {

constexpr const char* kNotStarted = "ZVRuntimeLog: logging not started: ";

// Constructed after every object the close needs, so it is destroyed, and closes, before them.
class LibraryLifetime {
public:
    LibraryLifetime() {
        Settings();
        ConfigKeyMap();
        SharedCalendarCache();
        KeepVisitorRegistry();
        KeepArchiverWake();
        ShmArchiverHolder();
        ProgramFileName();
        LogStateManager::Holder();
        // An exception escaping here would end the host process: logging stays off instead.
        try {
            Init();
        } catch (const std::exception& error) {
            std::cerr << kNotStarted << error.what() << std::endl;
        }
    }

    ~LibraryLifetime() {
        try {
            CloseForGood();
        } catch (const std::exception& error) {
            std::cerr << "ZVRuntimeLog: close failed: " << error.what() << std::endl;
        }
    }
};

const LibraryLifetime gLifetime;

}  // namespace

bool ResumeInForkedChild() noexcept {
    const ConfigureTurn turn(std::try_to_lock);
    if (!turn.Taken()) {
        return false;
    }
    if (!turn.LibraryOpen()) {
        return true;
    }
    try {
        GetShmArchiver()->Resume();
    } catch (const std::exception& error) {
        // The lines would wait in the ring for good: the child logs nothing instead.
        if (RingHead* ring = RingHead::GetInstance()) {
            ring->SetActive(0);
        }
        std::cerr << kNotStarted << error.what() << std::endl;
    }
    return true;
}

}  // namespace PF::Utils::LOG

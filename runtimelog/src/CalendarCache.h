// Calendar fields of log times, converted to local time at most once per second on each thread.
#pragma once

#include <cstdint>
#include <ctime>
#include <limits>

namespace PF::Utils::LOG {

struct CalendarFields {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    long milliseconds = 0;
    long microseconds = 0;
};

class CalendarCache {
public:
    using Converter = bool (*)(std::int64_t seconds, std::tm& calendar);

    explicit CalendarCache(Converter convert);

    // The fields of `timeUs` (microseconds since 1970). Each thread keeps its own last second, so all fields of
    // one call come from one second, also while other threads format other seconds, and no thread waits for another.
    CalendarFields Get(std::uint64_t timeUs);

private:
    Converter m_convert;
    std::uint64_t m_id;  // tells this cache's entries apart in a thread's slot
};

// The process-wide cache the line formatters use.
CalendarCache& SharedCalendarCache();
CalendarFields UpdateTimeCache(std::uint64_t timeUs);

}  // namespace PF::Utils::LOG

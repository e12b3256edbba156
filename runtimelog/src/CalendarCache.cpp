#include "CalendarCache.h"

#include "LinuxSystem.h"

namespace PF::Utils::LOG {

CalendarFields CalendarCache::Get(std::uint64_t timeUs) {
    const auto seconds = static_cast<std::int64_t>(timeUs / 1000000u);
    CalendarFields fields;
    {
        std::lock_guard lock(m_mutex);
        if (seconds != m_cachedSecond) {
            std::tm calendar{};
            if (!m_convert(seconds, calendar)) {
                calendar = std::tm{};
            }
            m_cached.year = calendar.tm_year + 1900;
            m_cached.month = calendar.tm_mon + 1;
            m_cached.day = calendar.tm_mday;
            m_cached.hour = calendar.tm_hour;
            m_cached.minute = calendar.tm_min;
            m_cached.second = calendar.tm_sec;
            m_cachedSecond = seconds;
        }
        fields = m_cached;
    }
    fields.milliseconds = static_cast<long>((timeUs / 1000u) % 1000u);
    fields.microseconds = static_cast<long>(timeUs % 1000000u);
    return fields;
}

CalendarCache& SharedCalendarCache() {
    static CalendarCache cache(LocalCalendar);
    return cache;
}

CalendarFields UpdateTimeCache(std::uint64_t timeUs) { return SharedCalendarCache().Get(timeUs); }

}  // namespace PF::Utils::LOG

/*
 * Splits a time in microseconds into calendar fields, calling the converter only when the thread's
 * slot holds another second or another cache's entry. The slot is thread-local, so it needs no
 * lock; caches used by turns on one thread displace each other's entry.
 */
#include "CalendarCache.h"

#include <atomic>

#include "LinuxSystem.h"

namespace PF::Utils::LOG {

namespace {

// Starts at 1 because a fresh slot holds 0, which must match no cache.
std::atomic<std::uint64_t> gNextCacheId{1};

// A thread's last converted second, and the cache it was converted for.
struct ThreadSlot {
    std::uint64_t cacheId = 0;
    std::int64_t second = std::numeric_limits<std::int64_t>::min();
    CalendarFields fields;
};

}  // namespace

CalendarCache::CalendarCache(Converter convert) : m_convert(convert), m_id(gNextCacheId.fetch_add(1)) {}

CalendarFields CalendarCache::Get(std::uint64_t timeUs) {
    thread_local ThreadSlot slot;
    const auto seconds = static_cast<std::int64_t>(timeUs / 1000000u);
    if (slot.cacheId != m_id || slot.second != seconds) {
        std::tm calendar{};
        // A failed conversion is kept for its second too, as fields that read 1900-01-00.
        if (!m_convert(seconds, calendar)) {
            calendar = std::tm{};
        }
        slot.fields.year = calendar.tm_year + 1900;
        slot.fields.month = calendar.tm_mon + 1;
        slot.fields.day = calendar.tm_mday;
        slot.fields.hour = calendar.tm_hour;
        slot.fields.minute = calendar.tm_min;
        slot.fields.second = calendar.tm_sec;
        slot.cacheId = m_id;
        slot.second = seconds;
    }
    CalendarFields fields = slot.fields;
    // 1500250 gives 500 milliseconds and 500250 microseconds: the latter is the whole fraction.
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

#include "TimeZone.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace PF::Utils::LOG {

namespace {

constexpr const char* kSystemZone = "/etc/localtime";
constexpr const char* kZoneFolder = "/usr/share/zoneinfo";
// What the C library reads for an empty TZ: a zone file of that name, else UTC.
constexpr const char* kUniversal = "Universal";
constexpr std::int64_t kSecondsPerDay = 86400;
// Zone files hold a few kilobytes; a larger file is not read.
constexpr std::size_t kMostZoneFileBytes = 1 << 20;
constexpr std::size_t kZoneHeadBytes = 44;

// Days of the year before each month, and in the whole year (the last), in a common and in a leap year.
constexpr int kDaysBefore[2][13] = {{0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
                                    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366}};

std::atomic<const TimeZone*> gProcessZone{nullptr};

bool IsLeap(std::int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// A big-endian signed number of 4 or 8 bytes.
std::int64_t BigEndian(const unsigned char* bytes, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        value = value << 8 | bytes[i];
    }
    return width == 4 ? static_cast<std::int32_t>(static_cast<std::uint32_t>(value)) : static_cast<std::int64_t>(value);
}

// The calendar fields of `utc` moved by `offset` seconds, as the C library breaks a time down.
void BreakDown(std::int64_t utc, std::int64_t offset, std::tm& calendar) {
    std::int64_t days = utc / kSecondsPerDay;
    std::int64_t rest = utc % kSecondsPerDay + offset;
    for (; rest < 0; rest += kSecondsPerDay) {
        --days;
    }
    for (; rest >= kSecondsPerDay; rest -= kSecondsPerDay) {
        ++days;
    }
    calendar.tm_hour = static_cast<int>(rest / 3600);
    calendar.tm_min = static_cast<int>(rest % 3600 / 60);
    calendar.tm_sec = static_cast<int>(rest % 60);
    calendar.tm_wday = static_cast<int>(((4 + days) % 7 + 7) % 7);
    // The civil date of a day counted from 1970-01-01, in eras of 400 years from 0000-03-01.
    const std::int64_t shifted = days + 719468;
    const std::int64_t era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
    const std::int64_t dayOfEra = shifted - era * 146097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    const int month = static_cast<int>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    calendar.tm_mday = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
    calendar.tm_mon = month - 1;
    calendar.tm_year = static_cast<int>(year - 1900);
    calendar.tm_yday = kDaysBefore[IsLeap(year) ? 1 : 0][month - 1] + calendar.tm_mday - 1;
}

// Reads the digits at the start of `text`, a number too large kept at the largest; false, moving nothing, without a
// digit.
bool ReadNumber(std::string_view& text, unsigned long& value) {
    constexpr unsigned long kLargest = ~0ul;
    std::size_t n = 0;
    unsigned long read = 0;
    for (; n < text.size() && text[n] >= '0' && text[n] <= '9'; ++n) {
        const auto digit = static_cast<unsigned long>(text[n] - '0');
        read = read > (kLargest - digit) / 10 ? kLargest : read * 10 + digit;
    }
    if (n == 0) {
        return false;
    }
    value = read;
    text.remove_prefix(n);
    return true;
}

// The same, as the C library reads an unsigned short: its low 16 bits.
bool ReadShort(std::string_view& text, unsigned& value) {
    unsigned long read = 0;
    if (!ReadNumber(text, read)) {
        return false;
    }
    value = static_cast<unsigned>(read & 0xFFFFu);
    return true;
}

// Reads "hh[:mm[:ss]]" as the C library does, each field where it follows a ':'; false, moving nothing, without the
// hours.
bool ReadClock(std::string_view& text, unsigned& hours, unsigned& minutes, unsigned& seconds) {
    if (!ReadShort(text, hours)) {
        return false;
    }
    for (unsigned* field : {&minutes, &seconds}) {
        std::string_view rest = text;
        if (rest.empty() || rest.front() != ':') {
            break;
        }
        rest.remove_prefix(1);
        if (!ReadShort(rest, *field)) {
            break;
        }
        text = rest;
    }
    return true;
}

// A zone's name: three letters or more, or three or more letters, digits and signs between '<' and '>'.
bool ReadName(std::string_view& text) {
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    std::size_t n = 0;
    while (n < text.size() && letter(text[n])) {
        ++n;
    }
    if (n >= 3) {
        text.remove_prefix(n);
        return true;
    }
    if (text.empty() || text.front() != '<') {
        return false;
    }
    n = 1;
    while (n < text.size() &&
           (letter(text[n]) || (text[n] >= '0' && text[n] <= '9') || text[n] == '+' || text[n] == '-')) {
        ++n;
    }
    if (n >= text.size() || text[n] != '>' || n - 1 < 3) {
        return false;
    }
    text.remove_prefix(n + 1);
    return true;
}

// An offset "[+|-]hh[:mm[:ss]]" west of UTC, given east of it; false, moving past the sign only, without the hours.
bool ReadOffset(std::string_view& text, std::int64_t& offset) {
    std::int64_t sign = -1;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        sign = text.front() == '-' ? 1 : -1;
        text.remove_prefix(1);
    }
    unsigned hours = 0;
    unsigned minutes = 0;
    unsigned seconds = 0;
    if (!ReadClock(text, hours, minutes, seconds)) {
        return false;
    }
    offset = sign * (std::min(seconds, 59u) + std::min(minutes, 59u) * 60 + std::min(hours, 24u) * 3600);
    return true;
}

}  // namespace

TimeZone TimeZone::Named(const char* tz) {
    std::string name = tz == nullptr ? kSystemZone : *tz == '\0' ? kUniversal : tz;
    if (!name.empty() && name.front() == ':') {
        name.erase(0, 1);
    }
    TimeZone zone;
    if (name.empty()) {
        return zone;
    }
    std::string path = name;
    if (name.front() != '/') {
        const char* folder = std::getenv("TZDIR");
        path = std::string(folder != nullptr && *folder != '\0' ? folder : kZoneFolder) + "/" + name;
    }
    if (zone.ReadFile(path) || name == kSystemZone) {
        return zone;
    }
    zone.m_hasRule = true;
    zone.m_rule = ParseRule(name);
    return zone;
}

bool TimeZone::ReadFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat status {};
    std::string bytes;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
        static_cast<std::uint64_t>(status.st_size) <= kMostZoneFileBytes) {
        char chunk[4096];
        for (ssize_t n = 0; (n = ::read(fd, chunk, sizeof(chunk))) != 0 && bytes.size() <= kMostZoneFileBytes;) {
            if (n < 0 && errno != EINTR) {
                bytes.clear();
                break;
            }
            bytes.append(chunk, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        }
    }
    ::close(fd);
    return bytes.size() <= kMostZoneFileBytes && ParseFile(bytes);
}

// The zone file format (TZif): a head, the data with transition times of 4 bytes, and from version 2 on a second head,
// the same data with times of 8 bytes and a POSIX rule for the times after the last transition.
bool TimeZone::ParseFile(std::string_view bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t at = 0;
    std::size_t width = 4;
    for (;;) {
        if (bytes.size() - at < kZoneHeadBytes || bytes.substr(at, 4) != "TZif") {
            return false;
        }
        const bool later = bytes[at + 4] >= '2';
        std::uint64_t count[6];
        for (std::size_t i = 0; i < 6; ++i) {
            count[i] = static_cast<std::uint32_t>(BigEndian(data + at + 20 + 4 * i, 4));
        }
        const auto [utIndicators, stdIndicators, leaps, transitions, types, chars] = count;
        at += kZoneHeadBytes;
        const std::uint64_t length =
            transitions * (width + 1) + types * 6 + chars + leaps * (width + 4) + stdIndicators + utIndicators;
        if (bytes.size() - at < length || types == 0) {
            return false;
        }
        if (width == 4 && later) {
            // The second head and data replace these.
            at += length;
            width = 8;
            continue;
        }
        m_transitions.clear();
        m_transitionTypes.clear();
        m_types.clear();
        m_leaps.clear();
        for (std::uint64_t i = 0; i < transitions; ++i) {
            m_transitions.push_back(BigEndian(data + at + i * width, width));
        }
        at += transitions * width;
        for (std::uint64_t i = 0; i < transitions; ++i) {
            if (data[at + i] >= types) {
                return false;
            }
            m_transitionTypes.push_back(data[at + i]);
        }
        at += transitions;
        for (std::uint64_t i = 0; i < types; ++i, at += 6) {
            if (data[at + 4] > 1 || data[at + 5] >= chars) {
                return false;
            }
            m_types.push_back(LocalType{BigEndian(data + at, 4), data[at + 4] != 0});
        }
        at += chars;
        for (std::uint64_t i = 0; i < leaps; ++i, at += width + 4) {
            m_leaps.push_back(Leap{BigEndian(data + at, width), BigEndian(data + at + width, 4)});
        }
        at += stdIndicators + utIndicators;
        break;
    }
    m_fromFile = true;
    // The rule follows a line feed; the last byte, its closing line feed, is not part of it. An empty one is none.
    if (width == 8 && at + 2 < bytes.size() && bytes[at] == '\n') {
        m_hasRule = true;
        m_rule = ParseRule(bytes.substr(at + 1, bytes.size() - at - 2));
    }
    return true;
}

// A POSIX rule "std offset [dst [offset] [,start[/time],end[/time]]]", read as the C library reads it, also where it
// reads only part of it: what it takes of a rule it cannot read whole is taken alike.
TimeZone::Rule TimeZone::ParseRule(std::string_view text) {
    Rule rule;
    if (!ReadName(text) || !ReadOffset(text, rule.offset[0])) {
        return Rule{};
    }
    if (text.empty()) {
        // No daylight-saving time.
        rule.offset[1] = rule.offset[0];
        return rule;
    }
    if (ReadName(text) && !ReadOffset(text, rule.offset[1])) {
        rule.offset[1] = rule.offset[0] + 3600;
    }
    if (ParseChange(text, rule.change[0], 0)) {
        ParseChange(text, rule.change[1], 1);
    }
    return rule;
}

bool TimeZone::ParseChange(std::string_view& text, Change& change, int which) {
    std::string_view rest = text;
    if (!rest.empty() && rest.front() == ',') {
        rest.remove_prefix(1);
    }
    Change read;
    if (!rest.empty() && (rest.front() == 'J' || (rest.front() >= '0' && rest.front() <= '9'))) {
        read.day = rest.front() == 'J' ? Change::Day::Julian : Change::Day::FromZero;
        if (read.day == Change::Day::Julian) {
            rest.remove_prefix(1);
        }
        unsigned long number = 0;
        if (!ReadNumber(rest, number) || number > 365 || (read.day == Change::Day::Julian && number == 0)) {
            return false;
        }
        read.number = static_cast<int>(number);
    } else if (!rest.empty() && rest.front() == 'M') {
        rest.remove_prefix(1);
        unsigned fields[3] = {};
        for (int i = 0; i < 3; ++i) {
            if (i > 0) {
                if (rest.empty() || rest.front() != '.') {
                    return false;
                }
                rest.remove_prefix(1);
            }
            if (!ReadShort(rest, fields[i])) {
                return false;
            }
        }
        if (fields[0] < 1 || fields[0] > 12 || fields[1] < 1 || fields[1] > 5 || fields[2] > 6) {
            return false;
        }
        read.day = Change::Day::OfMonth;
        read.month = static_cast<int>(fields[0]);
        read.week = static_cast<int>(fields[1]);
        read.number = static_cast<int>(fields[2]);
    } else if (rest.empty()) {
        // The United States' changes: the second Sunday of March and the first of November.
        read.day = Change::Day::OfMonth;
        read.month = which == 0 ? 3 : 11;
        read.week = which == 0 ? 2 : 1;
    } else {
        return false;
    }
    read.seconds = 2 * 3600;
    if (!rest.empty() && rest.front() != '/' && rest.front() != ',') {
        return false;
    }
    if (!rest.empty() && rest.front() == '/') {
        rest.remove_prefix(1);
        if (rest.empty()) {
            return false;
        }
        const bool negative = rest.front() == '-';
        if (negative) {
            rest.remove_prefix(1);
        }
        unsigned hours = 2;
        unsigned minutes = 0;
        unsigned seconds = 0;
        ReadClock(rest, hours, minutes, seconds);
        read.seconds = (negative ? -1 : 1) * (std::int64_t{hours} * 3600 + minutes * 60 + seconds);
    }
    change = read;
    text = rest;
    return true;
}

// When the change falls in `year`, in seconds since 1970 UTC; every year before 1971 as 1970, as the C library has it.
std::int64_t TimeZone::ChangeTime(const Change& change, std::int64_t offset, std::int64_t year) {
    std::int64_t days = 0;
    if (year > 1970) {
        days = (year - 1970) * 365 + ((year - 1) / 4 - 1970 / 4) - ((year - 1) / 100 - 1970 / 100) +
               ((year - 1) / 400 - 1970 / 400);
    }
    const int leap = IsLeap(year) ? 1 : 0;
    switch (change.day) {
        case Change::Day::Julian:
            days += change.number - 1 + (change.number >= 60 && leap != 0 ? 1 : 0);
            break;
        case Change::Day::FromZero:
            days += change.number;
            break;
        case Change::Day::OfMonth: {
            const int before = kDaysBefore[leap][change.month - 1];
            const int inMonth = kDaysBefore[leap][change.month] - before;
            days += before;
            // The week day of the month's first day (Zeller's congruence), then the first of the week day sought.
            const std::int64_t march = (change.month + 9) % 12 + 1;
            const std::int64_t y = change.month <= 2 ? year - 1 : year;
            std::int64_t first = ((26 * march - 2) / 10 + 1 + y % 100 + y % 100 / 4 + y / 100 / 4 - 2 * (y / 100)) % 7;
            first += first < 0 ? 7 : 0;
            std::int64_t day = change.number - first;
            day += day < 0 ? 7 : 0;
            for (int week = 1; week < change.week && day + 7 < inMonth; ++week) {
                day += 7;
            }
            days += day;
            break;
        }
    }
    return days * kSecondsPerDay - offset + change.seconds;
}

bool TimeZone::RuleIsDaylight(const Rule& rule, std::int64_t utc) {
    std::tm calendar{};
    BreakDown(utc, 0, calendar);
    const std::int64_t year = std::int64_t{calendar.tm_year} + 1900;
    const std::int64_t start = ChangeTime(rule.change[0], rule.offset[0], year);
    const std::int64_t end = ChangeTime(rule.change[1], rule.offset[1], year);
    // Where the change to daylight-saving time comes later in the year than the one back, it spans the new year.
    return start > end ? utc < end || utc >= start : utc >= start && utc < end;
}

TimeZone::LocalType TimeZone::FileType(std::int64_t utc) const {
    if (m_transitions.empty() || utc < m_transitions.front()) {
        // Before the first transition: the first type of standard time, or the first type where all are daylight.
        const auto standard =
            std::find_if(m_types.begin(), m_types.end(), [](const LocalType& type) { return !type.daylight; });
        return standard != m_types.end() ? *standard : m_types.front();
    }
    if (m_hasRule && utc >= m_transitions.back()) {
        const bool daylight = RuleIsDaylight(m_rule, utc);
        return LocalType{m_rule.offset[daylight ? 1 : 0], daylight};
    }
    const auto after = std::upper_bound(m_transitions.begin(), m_transitions.end(), utc);
    return m_types[m_transitionTypes[static_cast<std::size_t>(after - m_transitions.begin()) - 1]];
}

void TimeZone::ToLocal(std::int64_t utc, std::tm& calendar) const {
    LocalType type;
    if (m_fromFile) {
        type = FileType(utc);
    } else if (m_hasRule) {
        type.daylight = RuleIsDaylight(m_rule, utc);
        type.offset = m_rule.offset[type.daylight ? 1 : 0];
    }
    // A zone with leap seconds counts them in its times: the last correction at or before the time is taken off, and a
    // time that is itself a leap second shows as second 60 (61 where several follow one another).
    std::int64_t correction = 0;
    int leapSeconds = 0;
    const auto after = std::upper_bound(m_leaps.begin(), m_leaps.end(), utc,
                                        [](std::int64_t time, const Leap& leap) { return time < leap.at; });
    if (after != m_leaps.begin()) {
        auto leap = after - 1;
        correction = leap->correction;
        if (utc == leap->at && leap->correction > (leap == m_leaps.begin() ? 0 : (leap - 1)->correction)) {
            leapSeconds = 1;
            for (; leap != m_leaps.begin() && leap->at == (leap - 1)->at + 1 &&
                   leap->correction == (leap - 1)->correction + 1;
                 --leap) {
                ++leapSeconds;
            }
        }
    }
    BreakDown(utc, type.offset - correction, calendar);
    calendar.tm_sec += leapSeconds;
    calendar.tm_isdst = type.daylight ? 1 : 0;
    calendar.tm_gmtoff = static_cast<long>(type.offset);
    calendar.tm_zone = nullptr;
}

const TimeZone& ProcessTimeZone() {
    const TimeZone* zone = gProcessZone.load(std::memory_order_acquire);
    if (zone == nullptr) {
        // Taken without a lock: threads that read it at once each read it, and the first one's is kept.
        auto* read = new TimeZone(TimeZone::Named(std::getenv("TZ")));
        if (gProcessZone.compare_exchange_strong(zone, read, std::memory_order_acq_rel)) {
            zone = read;
        } else {
            delete read;
        }
    }
    return *zone;
}

}  // namespace PF::Utils::LOG

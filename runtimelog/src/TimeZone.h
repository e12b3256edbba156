// The local time of log time stamps, worked out by the library itself. The C library's conversions (localtime_r and its
// kin) take its time-zone lock, which a child forked without exec finds held for good where another thread of its
// parent was converting at the fork: the library reads the zone as the C library does, and converts without a lock.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace PF::Utils::LOG {

class TimeZone {
public:
    // The zone a value of TZ names, as the C library takes it: none (TZ unset), the system's zone (/etc/localtime); an
    // empty one, UTC; otherwise, a leading ':' dropped, a zone file (an absolute path, or a name below TZDIR,
    // /usr/share/zoneinfo by default) where one can be read, else a POSIX rule ("CET-1CEST,M3.5.0,M10.5.0/3"). UTC
    // where none of these can be read. A zone file is read only where it is a regular file (a pipe's open would wait).
    static TimeZone Named(const char* tz);

    // The local calendar time of `utc` (seconds since 1970) with its offset and whether daylight-saving time is in
    // effect, as the C library gives them; tm_zone is left null.
    void ToLocal(std::int64_t utc, std::tm& calendar) const;

private:
    // When one of the two yearly changes of a rule falls: the day of the year from 0 ("n", leap days counted), the
    // Julian day from 1 ("Jn", leap days not counted), or the n-th (5: the last) week day d of month m ("Mm.n.d"); and
    // the seconds into that day of local time.
    struct Change {
        enum class Day { FromZero, Julian, OfMonth } day = Day::FromZero;
        int number = 0;
        int month = 0;
        int week = 0;
        std::int64_t seconds = 0;
    };
    // A POSIX rule: the offsets east of UTC of standard and of daylight-saving time, and the changes to and from it.
    struct Rule {
        std::int64_t offset[2] = {0, 0};
        Change change[2];
    };
    struct LocalType {
        std::int64_t offset = 0;
        bool daylight = false;
    };
    struct Leap {
        std::int64_t at = 0;
        std::int64_t correction = 0;
    };

    bool ReadFile(const std::string& path);
    bool ParseFile(std::string_view bytes);
    static Rule ParseRule(std::string_view text);
    static bool ParseChange(std::string_view& text, Change& change, int which);
    static std::int64_t ChangeTime(const Change& change, std::int64_t offset, std::int64_t year);
    static bool RuleIsDaylight(const Rule& rule, std::int64_t utc);
    // The type in effect at `utc` of a zone read from a file.
    LocalType FileType(std::int64_t utc) const;

    bool m_fromFile = false;
    std::vector<std::int64_t> m_transitions;
    std::vector<std::uint8_t> m_transitionTypes;
    std::vector<LocalType> m_types;
    std::vector<Leap> m_leaps;
    // The whole zone where it is not read from a file; after the file's last transition where the file has one.
    bool m_hasRule = false;
    Rule m_rule;
};

// The zone TZ names when the process first converts a time stamp; read then, once.
const TimeZone& ProcessTimeZone();

}  // namespace PF::Utils::LOG

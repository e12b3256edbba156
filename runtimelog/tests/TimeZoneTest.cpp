#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "TimeZone.h"

namespace PF::Utils::LOG::testing {
namespace {

std::string Text(const std::tm& t) {
    char text[96];
    std::snprintf(text, sizeof(text), "%d-%02d-%02d %02d:%02d:%02d wday %d yday %d dst %d offset %ld", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_wday, t.tm_yday, t.tm_isdst,
                  t.tm_gmtoff);
    return text;
}

// The C library's local time of `utc` in the zone TZ names (set by the caller).
std::tm Library(std::int64_t utc) {
    const std::time_t t = static_cast<std::time_t>(utc);
    std::tm calendar{};
    ::localtime_r(&t, &calendar);
    return calendar;
}

// The library converts time stamps itself, with no lock a forked child could find held; it gives what the C library
// gives for every zone TZ may name: zone files (of the system's zones, where they are installed: the same where they
// are not), leap seconds, rules of every form, and names the C library takes as UTC. Times from 1901 to 2150, every few
// days, and around each change of the offset the C library makes.
TEST(TimeZone, GivesTheCLibrarysLocalTime) {
    const char* const zones[] = {
        nullptr,
        "",
        ":",
        "UTC",
        "Europe/Berlin",
        ":America/New_York",
        "/usr/share/zoneinfo/Asia/Tokyo",
        "Australia/Lord_Howe",
        "Asia/Kolkata",
        "America/Sao_Paulo",
        "Pacific/Chatham",
        "Europe/Dublin",
        "Africa/Casablanca",
        "America/St_Johns",
        "Antarctica/Troll",
        "right/UTC",
        "right/Europe/Paris",
        "EST5EDT,M3.2.0,M11.1.0",
        "CET-1CEST,M3.5.0,M10.5.0/3",
        "AEST-10AEDT,M10.1.0,M4.1.0/3",
        "<+0330>-3:30",
        "IST-2IDT,M3.4.4/26,M10.5.0",
        "<-03>3<-02>,M3.5.0/-2,M10.5.0/-1",
        "EST5EDT4,J60/1:30,300/25",
        "WART4WARST,J1/0,J365/25",
        "ABC-5:45",
        "ABC+12:34:56DEF,M3.2.0",
        "EST5:xx",
        "XXX3",
        "no such zone",
    };
    const char* saved = std::getenv("TZ");
    const std::optional<std::string> savedTz = saved == nullptr ? std::nullopt : std::optional<std::string>(saved);
    constexpr std::int64_t kFirst = -2145916800;  // 1902-01-01
    constexpr std::int64_t kLast = 5680281600;    // 2150-01-01
    constexpr std::int64_t kStep = 3 * 86400 + 7 * 3600 + 13 * 60 + 7;
    for (const char* tz : zones) {
        SCOPED_TRACE(tz == nullptr ? "TZ unset" : tz);
        if (tz == nullptr) {
            ::unsetenv("TZ");
        } else {
            ::setenv("TZ", tz, 1);
        }
        ::tzset();
        const TimeZone zone = TimeZone::Named(tz);
        int mismatches = 0;
        const auto same = [&](std::int64_t utc) {
            std::tm ours{};
            zone.ToLocal(utc, ours);
            const std::string expected = Text(Library(utc));
            if (Text(ours) != expected && ++mismatches <= 3) {
                ADD_FAILURE() << "at " << utc << ": " << Text(ours) << " where the C library gives " << expected;
            }
        };
        std::tm before = Library(kFirst);
        for (std::int64_t utc = kFirst; utc < kLast && mismatches == 0; utc += kStep) {
            same(utc);
            const std::tm now = Library(utc);
            if (now.tm_gmtoff != before.tm_gmtoff || now.tm_isdst != before.tm_isdst) {
                // The second of the change, and the seconds around it.
                std::int64_t from = utc - kStep;
                std::int64_t to = utc;
                while (to - from > 1) {
                    const std::int64_t middle = from + (to - from) / 2;
                    const std::tm at = Library(middle);
                    (at.tm_gmtoff == before.tm_gmtoff && at.tm_isdst == before.tm_isdst ? from : to) = middle;
                }
                for (std::int64_t around = to - 2; around <= to + 2; ++around) {
                    same(around);
                }
            }
            before = now;
        }
        // The leap seconds of the end of 2016 and of 1972, in the zones that count them.
        for (const std::int64_t leap : {1483228800, 78796800}) {
            for (std::int64_t around = leap - 2; around <= leap + 30; ++around) {
                same(around);
            }
        }
    }
    if (savedTz.has_value()) {
        ::setenv("TZ", savedTz->c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

}  // namespace
}  // namespace PF::Utils::LOG::testing

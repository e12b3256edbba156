/*
 * Checks the text of a log line from its parts up to a whole statement. The first tests call the
 * line formatters, the calendar cache, the hex dump and the value rendering directly with fixed
 * input. The WriteLogTest cases then run real statements into the ring of the fixture, take the
 * stored text out with Drain and compare it, mostly through Tail, which checks and strips the time
 * and thread id that vary from run to run. Some cases replace a formatter or the mode for the
 * whole process and put it back, since later tests share that state.
 */
#include <gmock/gmock.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "CalendarCache.h"
#include "LogConfig.h"
#include "LogContent.h"
#include "runtimelog/LogFormat.h"
#include "RingControl.h"
#include "RingFixture.h"
#include "testsupport/TempDir.h"
#include "testsupport/WaitUntil.h"
#include "runtimelog/WriteLog.h"

namespace PF::Utils::LOG::testing {
using Varnix::Testing::TempDir;
using Varnix::Testing::WaitUntil;
using Varnix::Testing::WriteFile;
namespace {

using ::testing::EndsWith;
using ::testing::MatchesRegex;

// Set while the program's globals are initialised, before a test runs: the expected lines hold UTC
// times, and a formatter that converts to local time matches them only in this zone.
const bool kUtc = [] {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    return true;
}();

// A tm counts years from 1900 and months from 0, so April 2026 becomes 126 and 3. timegm reads the
// fields as UTC whatever TZ says, which keeps the input independent of the zone set above.
std::uint64_t UtcMicroseconds(int year, int month, int day, int hour, int minute, int second, std::uint64_t micro) {
    std::tm calendar{};
    calendar.tm_year = year - 1900;
    calendar.tm_mon = month - 1;
    calendar.tm_mday = day;
    calendar.tm_hour = hour;
    calendar.tm_min = minute;
    calendar.tm_sec = second;
    return static_cast<std::uint64_t>(::timegm(&calendar)) * 1000000u + micro;
}

// The level goes into the flags unshifted, with no other flag set.
LogHead Head(unsigned level, std::uint32_t thread, std::uint64_t timeUs) {
    LogHead head;
    head.flags = static_cast<std::uint16_t>(level);
    head.threadId = thread;
    head.timeUs = timeUs;
    return head;
}

TEST(LineFormat, MillisecondAndMicrosecondLines) {
    const LogHead close = Head(2, 5120, UtcMicroseconds(2026, 4, 28, 3, 43, 28, 123456));
    EXPECT_EQ(ParseLogLineMillSecond(close, "PF::Utils::LOG::CloseReadThreadAndResource", "RingHead Deconstruction",
                                     " RingHead Set Nullptr"),
              "2026-04-28 03:43:28.123|5120|INFO|PF::Utils::LOG::CloseReadThreadAndResource|"
              "RingHead Deconstruction RingHead Set Nullptr");
    EXPECT_EQ(ParseLogLineMicroSecond(close, "f", "t", "c"), "2026-04-28 03:43:28.123456|5120|INFO|f|tc");

    // Fractions are cut, not rounded: 999999 microseconds stay .999 in the millisecond line and do
    // not carry into second 7.
    const LogHead late = Head(6, 7, UtcMicroseconds(2001, 2, 3, 4, 5, 6, 999999));
    EXPECT_EQ(ParseLogLineMillSecond(late, "f", "", ""), "2001-02-03 04:05:06.999|7|Record|f|");
    EXPECT_EQ(ParseLogLineMicroSecond(late, "f", "", ""), "2001-02-03 04:05:06.999999|7|Record|f|");
    // Level 7 has no name, so its field stays empty between the bars and the line keeps its number
    // of fields.
    EXPECT_EQ(ParseLogLineMillSecond(Head(7, 1, 0), "f", "t", ""), "1970-01-01 00:00:00.000|1||f|t");
}

TEST(CalendarCache, ConvertsOncePerSecondAndNeverMixesSeconds) {
    // Static, so that the lambda can count in it without a capture.
    static std::atomic<int> conversions{0};
    CalendarCache cache([](std::int64_t seconds, std::tm& calendar) {
        ++conversions;
        const std::time_t t = seconds;
        return ::gmtime_r(&t, &calendar) != nullptr;
    });
    const std::uint64_t first = UtcMicroseconds(2026, 1, 1, 0, 0, 0, 0);
    // Both times lie in the same second, 1 and 999999 microseconds into it, so the second call
    // must be answered from the cache.
    cache.Get(first + 1);
    cache.Get(first + 999999);
    EXPECT_EQ(conversions.load(), 1);

    // Two threads alternate between two seconds that differ in every field.
    const std::uint64_t second = UtcMicroseconds(2027, 2, 2, 1, 1, 1, 0);
    std::vector<std::thread> threads;
    std::atomic<int> mixed{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                // Threads with an even t begin with 2026 and the others with 2027, so at the same
                // step the two groups want different seconds and keep replacing each other's
                // entry.
                const bool early = (i + t) % 2 == 0;
                const CalendarFields f = cache.Get(early ? first : second);
                // A result put together from two conversions, such as year 2026 with month 2,
                // fails here.
                const bool consistent = early ? (f.year == 2026 && f.month == 1 && f.day == 1 && f.second == 0)
                                              : (f.year == 2027 && f.month == 2 && f.day == 2 && f.second == 1);
                mixed += consistent ? 0 : 1;
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(mixed.load(), 0);
}

TEST(HexDump, LinesOfSixteenBytesInGroupsOfFour) {
    // A full row of hex is 16 * 3 - 1 = 47 characters wide. Three bytes take 8 of them, so 39
    // blanks keep the text column in place; the zero byte shows there as a dot.
    const char three[] = {0x41, 0x00, 0x7a};
    EXPECT_EQ(ParseLogContent(kRawBytesFlag, 0, three, 3), "\n0000  41-00-7a" + std::string(39, ' ') + "  A.z\n");

    std::string twenty;
    for (char c = 'A'; c < 'A' + 20; ++c) {
        twenty += c;
    }
    // The label counts rows, not bytes: the row that starts at byte 16 is 0001. Its four bytes
    // take 11 characters, which leaves 47 - 11 = 36 blanks.
    EXPECT_EQ(ParseLogContent(kRawBytesFlag, 0, twenty.data(), 20),
              "\n0000  41-42-43-44 45-46-47-48 49-4a-4b-4c 4d-4e-4f-50  ABCDEFGHIJKLMNOP\n"
              "0001  51-52-53-54" +
                  std::string(36, ' ') + "  QRST\n");
    // Exactly one full row must not be followed by an empty second one.
    EXPECT_EQ(ParseLogContent(kRawBytesFlag, 0, twenty.data(), 16),
              "\n0000  41-42-43-44 45-46-47-48 49-4a-4b-4c 4d-4e-4f-50  ABCDEFGHIJKLMNOP\n");
    EXPECT_EQ(ParseLogContent(kRawBytesFlag, 0, twenty.data(), 0), "\n");
}

// Four digits are the least, not the most: 0x1ABCD keeps all five. A negative number is shown as
// 0.
TEST(HexDump, LabelsAreUpperCaseHexOfAtLeastFourDigits) {
    const std::pair<long, const char*> cases[] = {
        {-5, "0000"}, {0, "0000"}, {1, "0001"}, {0xABC, "0ABC"}, {0x1ABCD, "1ABCD"}};
    for (const auto& [n, text] : cases) {
        EXPECT_EQ(ToHexText(n), text) << n;
    }
}

// The bytes of the value as they lie in memory, in the byte order of the machine. Callers name T,
// since it decides how many bytes come out: -2 as std::int16_t gives two, as a plain int it would
// give four.
template <typename T>
std::string Bytes(T value) {
    return std::string(reinterpret_cast<const char*>(&value), sizeof(T));
}

TEST(LogContent, RendersEachContentType) {
    struct Case {
        unsigned type;
        std::string bytes;
        const char* text;
    };
    // Floating-point values come out with six significant digits, so 1234567.891 is 1.23457e+06. A
    // type number without a rendering, kContentTypeCount or 99, gives an empty text. The short
    // values are just too small: "1234567" has seven bytes where a double needs eight.
    const Case cases[] = {
        {kContentBytes, "plain text", "plain text"},
        {kContentBool, std::string(1, '\1'), "1"},
        {kContentBool, std::string(1, '\0'), "0"},
        {kContentSignedChar, "x", "x"},
        {kContentUnsignedChar, "y", "y"},
        {kContentChar, "z", "z"},
        {kContentUInt16, Bytes<std::uint16_t>(65535), "65535"},
        {kContentInt16, Bytes<std::int16_t>(-2), "-2"},
        {kContentUInt32, Bytes<std::uint32_t>(4000000000u), "4000000000"},
        {kContentInt32, Bytes<std::int32_t>(-7), "-7"},
        {kContentFloat, Bytes<float>(3.14159265f), "3.14159"},
        {kContentUInt64, Bytes<std::uint64_t>(18446744073709551615ull), "18446744073709551615"},
        {kContentInt64, Bytes<std::int64_t>(-9000000000ll), "-9000000000"},
        {kContentDouble, Bytes<double>(1234567.891), "1.23457e+06"},
        {kContentInt64Alias, Bytes<std::int64_t>(-42), "-42"},
        {kContentTypeCount, Bytes<std::int64_t>(1), ""},
        {99, "abc", ""},
        // A stored value shorter than its type renders empty.
        {kContentUInt32, "ab", ""},
        {kContentDouble, "1234567", ""},
        {kContentBool, "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseLogContent(0, c.type, c.bytes.data(), static_cast<unsigned>(c.bytes.size())), c.text)
            << "type " << c.type;
    }
}

// The reference to compare with: a new stream for each value, so that no precision or flag is left
// over from an earlier one.
template <typename T>
std::string StreamWrites(const T& value) {
    std::ostringstream stream;
    stream << value;
    return stream.str();
}

// Numbers, characters and truth values are written without a string stream, whose making takes the C++ library's
// locale lock: exactly as a default stream writes them, also floating-point numbers of any bits.
TEST(StreamText, WritesWhatADefaultStringStreamWrites) {
    // The fixed seed gives the same numbers in each run, so a failure can be repeated; the word
    // printed with it identifies the input.
    std::mt19937_64 bits(7);
    for (int i = 0; i < 200000; ++i) {
        const std::uint64_t word = bits();
        double d;
        float f;
        // Copying raw bits also reaches NaNs, infinities and denormals, which arithmetic on
        // ordinary numbers would hardly produce.
        std::memcpy(&d, &word, sizeof(d));
        std::memcpy(&f, &word, sizeof(f));
        // Random bits are mostly huge or tiny numbers. This adds everyday sizes: up to seven
        // digits, scaled by a power of two from -45 to 44, so that plain and exponent notation
        // both occur.
        const double scaled = std::ldexp(static_cast<double>(word % 10000000), static_cast<int>(word % 90) - 45);
        const long double wide = static_cast<long double>(scaled) / 3;
        ASSERT_EQ(StreamText(d), StreamWrites(d)) << word;
        ASSERT_EQ(StreamText(f), StreamWrites(f)) << word;
        ASSERT_EQ(StreamText(scaled), StreamWrites(scaled)) << word;
        ASSERT_EQ(StreamText(wide), StreamWrites(wide)) << word;
    }
    // Values at the edges of the notation: 999999.5 rounds to seven digits and so turns into
    // 1e+06, 1e-5 is small enough for an exponent, and -0.0 keeps its sign.
    for (const double special : {0.0, -0.0, 1e6, 999999.5, 1e-5, std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity(), std::nan(""), -std::nan(""),
                                 std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max()}) {
        EXPECT_EQ(StreamText(special), StreamWrites(special));
    }
    EXPECT_EQ(StreamText(true), StreamWrites(true));
    EXPECT_EQ(StreamText(false), StreamWrites(false));
    EXPECT_EQ(StreamText('q'), StreamWrites('q'));
    // Signed and unsigned char are written as one character, not as a number, as a stream does.
    EXPECT_EQ(StreamText(static_cast<signed char>(-3)), StreamWrites(static_cast<signed char>(-3)));
    EXPECT_EQ(StreamText(static_cast<unsigned char>(200)), StreamWrites(static_cast<unsigned char>(200)));
    EXPECT_EQ(StreamText(std::numeric_limits<std::int64_t>::min()),
              StreamWrites(std::numeric_limits<std::int64_t>::min()));
    EXPECT_EQ(StreamText(static_cast<short>(-7)), StreamWrites(static_cast<short>(-7)));
}

class WriteLogTest : public RingTest {
protected:
    void SetUp() override {
        // The base set-up has to run first, as the lines after it use m_ring.
        RingTest::SetUp();
        m_ring->SetActive(1);
        m_ring->SetLevel(kLevelTrace);
    }

    // "<date> <time>|<thread>|" followed by the rest of the line.
    std::string Tail(const std::string& line) {
        // The id is that of the calling thread, so Tail suits only lines logged by the thread that
        // runs the test.
        const std::string prefix = "|" + std::to_string(CurrentThreadId()) + "|";
        EXPECT_THAT(line, MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}\\|.*"));
        // A time such as "2026-04-28 03:43:28.123" is 23 characters long, so the bar before the
        // thread id is at index 23. A shorter text, such as an empty Drain, makes compare throw,
        // which fails the test as well.
        EXPECT_EQ(line.compare(23, prefix.size(), prefix), 0) << line;
        return line.substr(23 + prefix.size());
    }
};

TEST_F(WriteLogTest, ValueTypesOfTheStatements) {
    // This array has no terminating zero, so its text must end with the array; the one below has a
    // zero, which must not reach the line.
    const char pair[2] = {'o', 'k'};
    const char single[2] = "!";
    WriteLog("text ", std::string("value"), 2, "Ns::Class::Method", 0, 0);
    EXPECT_EQ(Tail(Drain()), "INFO|Ns::Class::Method|text value\n");
    WriteLog("pair ", pair, 3, "f", 0, 0);
    EXPECT_EQ(Tail(Drain()), "WARN|f|pair ok\n");
    WriteLog("single ", single, 4, "f", 0, 0);
    EXPECT_EQ(Tail(Drain()), "ERROR|f|single !\n");
    WriteLog("count ", 4000000000u, 5, "f", 0, 0);
    EXPECT_EQ(Tail(Drain()), "FATAL|f|count 4000000000\n");
    WriteLog("offset ", std::int64_t{-9000000000}, 6, "f", 0, 0);
    EXPECT_EQ(Tail(Drain()), "Record|f|offset -9000000000\n");
    const char* name = "controller";
    WriteLog("name ", name, 2, "f", 0, 0);
    EXPECT_EQ(Tail(Drain()), "INFO|f|name controller\n");
    WriteLog("ratio ", 0.5, 0, "f", 0, 0);
    EXPECT_EQ(Tail(Drain()), "TRACE|f|ratio 0.5\n");
}

TEST_F(WriteLogTest, TheDefaultLineIsBuiltInPlaceAsTheFormatterBuildsIt) {
    const LogFormatter saved = ModuleLogFormatter();
    // The lambda yields the same text as the default formatter but is a different function, so the
    // statement has to go through it instead of building the line in place. Tail drops the time,
    // as the two statements may fall in different milliseconds.
    ModuleLogFormatter() = [](const LogHead& head, const std::string& f, const std::string& t, const std::string& c) {
        return ParseLogLineMillSecond(head, f, t, c);
    };
    WriteLog("id ", std::uint64_t{18446744073709551615u}, 3, "Ns::Class::Method", 0, 0);
    const std::string throughTheFormatter = Tail(Drain());
    ModuleLogFormatter() = saved;
    WriteLog("id ", std::uint64_t{18446744073709551615u}, 3, "Ns::Class::Method", 0, 0);
    EXPECT_EQ(Tail(Drain()), throughTheFormatter);
    EXPECT_EQ(throughTheFormatter, "WARN|Ns::Class::Method|id 18446744073709551615\n");
}

TEST_F(WriteLogTest, RawBytesAreDumpedAndEmptyRawValuesSkipped) {
    const std::string twenty(20, 'q');
    // The last argument asks for a raw dump and the one before it gives the byte count. A count of
    // 0 stores no line at all, although the string itself holds 20 bytes.
    WriteLog("raw", twenty, 1, "f", 0, 1);
    EXPECT_EQ(Drain(), "");
    WriteLog("raw", twenty, 1, "f", 20, 1);
    const std::string tail = Tail(Drain());
    EXPECT_THAT(tail, ::testing::StartsWith("DEBUG|f|raw\n0000  71-71-71-71 "));
    // Two line ends close the record: one from the last row of the dump and one from the line
    // itself.
    EXPECT_THAT(tail, EndsWith("0001  71-71-71-71" + std::string(36, ' ') + "  qqqq\n\n"));
    // A character array is dumped no further than its end, whatever length the statement gives.
    const char buffer[4] = {'a', 'b', 'c', 'd'};
    WriteLog("raw", buffer, 1, "f", 400, 1);
    EXPECT_THAT(Drain(), EndsWith("|DEBUG|f|raw\n0000  61-62-63-64" + std::string(36, ' ') + "  abcd\n\n"));
}

TEST_F(WriteLogTest, StatementsInThreadExitDestructorsAreRecorded) {
    std::thread([] {
        struct LogsAtExit {
            ~LogsAtExit() { WriteLog("at thread exit ", 1, 2, "f", 0, 0); }
        };
        // Made before the thread's first statement, so destroyed after the thread's own log objects.
        thread_local LogsAtExit logsAtExit;
        WriteLog("first ", 0, 2, "f", 0, 0);
    }).join();
    // The join returns only after the thread's thread_local objects are destroyed, so the
    // destructor's line is in the ring by now. Tail would not do here, as the lines carry the
    // other thread's id.
    const std::string lines = Drain();
    EXPECT_THAT(lines, ::testing::HasSubstr("|INFO|f|first 0\n"));
    EXPECT_THAT(lines, ::testing::HasSubstr("|INFO|f|at thread exit 1\n"));
}

// A thread that has logged forks a child without exec: the child's lines carry the id of the child's own thread.
TEST_F(WriteLogTest, AForkedChildsLinesCarryItsOwnThreadId) {
    // Logged before the fork so that anything this thread remembers of its id is already there for
    // the child to inherit. The Drain then empties the ring of the parent's line.
    WriteLog("parent ", 1, 2, "f", 0, 0);
    Drain();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child reports through its exit status, 0 for a match, and leaves by _exit so that it
    // neither goes on with the parent's tests nor runs its exit handlers.
    if (child == 0) {
        WriteLog("child ", 2, 2, "f", 0, 0);
        // In a newly forked child the one thread's id equals the process id.
        const std::string own = "|" + std::to_string(::getpid()) + "|INFO|f|child 2\n";
        ::_exit(Drain().ends_with(own) ? 0 : 1);
    }
    int status = 0;
    // Polled instead of waited for, so that a child that hangs is killed after 30 seconds. It then
    // ended by a signal, WIFEXITED is false and the check below fails.
    if (!WaitUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }, std::chrono::seconds(30))) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's line carries another thread's id";
}

TEST_F(WriteLogTest, SharedModeBuildsNothing) {
    SetUPEnvironment(false);
    ::testing::internal::CaptureStdout();
    WriteLog("text", std::string("value"), 2, "f", 0, 0);
    // Set back for the tests that run later in this process.
    SetUPEnvironment(true);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(m_ring->Count(), 0u);
}

TEST_F(WriteLogTest, LinesOverOneMebibyteAreNeitherStoredNorEchoed) {
    TempDir dir;
    WriteFile(dir / "RUNTIMELOG.cfg", "[log]\nconsole = true\n");
    ASSERT_TRUE(ApplyConfig(dir / "RUNTIMELOG.cfg"));
    const std::string function = "f";
    // In order: time, bar, thread id, bar, "INFO", bar, function, bar and the line end. With a
    // four-digit thread id and "f" that makes 37 bytes, so the line end counts towards the limit.
    const std::size_t overhead =
        23 + 1 + std::to_string(CurrentThreadId()).size() + 1 + 4 + 1 + function.size() + 1 + 1;
    // The first length fills the limit exactly and the second is one byte over it. The longer line
    // must vanish as a whole, not be cut to fit.
    for (std::size_t length : {kMaxLineBytes - overhead, kMaxLineBytes - overhead + 1}) {
        const bool kept = length + overhead <= kMaxLineBytes;
        ::testing::internal::CaptureStdout();
        WriteLog("", std::string(length, 'v'), 2, function.c_str(), 0, 0);
        const std::string echoed = ::testing::internal::GetCapturedStdout();
        const std::string stored = Drain();
        EXPECT_EQ(stored.size(), kept ? kMaxLineBytes : 0u) << length;
        EXPECT_EQ(echoed, stored) << length;
    }
}

TEST_F(WriteLogTest, LibraryFormatterDoesNotReachOtherModules) {
    // If the statement used this function, the whole line would read "replaced". The default line
    // expected below shows that statements built into this program do not follow the library's
    // formatter.
    gParseLogFunction = [](const LogHead&, const std::string&, const std::string&, const std::string&) {
        return std::string("replaced");
    };
    WriteLog("text", std::string("value"), 2, "f", 0, 0);
    gParseLogFunction = ParseLogLineMillSecond;
    EXPECT_EQ(Tail(Drain()), "INFO|f|textvalue\n");
}

}  // namespace
}  // namespace PF::Utils::LOG::testing

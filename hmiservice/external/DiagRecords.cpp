/*
 * Decodes a stream of diagnosis records into texts and hands them to the caller's diagnosis
 * callback. SubDiagDataCB looks up language, session id and callback under the registry's lock,
 * then has ParseDiagData walk the stream after the lock is released. The first byte of a record is
 * its whole length, which leads to the next one. Each record is copied into a RecordView, from
 * which DecodeRecord takes the fixed fields and the parameters that fill the catalog's texts.
 */
#include "DiagRecords.h"

#include <array>
#include <cstring>
#include <ctime>
#include <optional>

#include "common/LogStatement.h"
#include "DiagEventCatalog.h"
#include "ExternalRegistry.h"

namespace Varnix::PF::External {

namespace {

#define ZV_FN_PARSE "Varnix::PF::External::ParseDiagData"
#define ZV_FN_SUB_DIAG "Varnix::PF::External::SubDiagDataCB"

// Also the size of RecordView's buffer, so raising the accepted length and enlarging the buffer go
// together.
constexpr std::size_t kLongestRecord = 100;
constexpr std::size_t kShortestWithParameters = 33;
constexpr std::size_t kParameterCountAt = 24;
constexpr std::uint64_t kLargestMilliseconds = 922337203685477;
constexpr std::uint64_t kLargestNotNanoseconds = 922337203685477580;

// One record, copied into a zeroed buffer of the longest record, so that fields of a short record read as 0.
class RecordView {
public:
    // The length must be at most kLongestRecord, since the copy does not check it; ParseDiagData
    // does so beforehand.
    RecordView(const std::uint8_t* record, std::size_t length) : m_length(length) {
        std::memcpy(m_bytes.data(), record, length);
    }

    // Reads little-endian and does not look at the record's length, so at + width must stay within
    // the buffer and width within 8. The bytes 34 12 give 0x1234.
    std::uint64_t Le(std::size_t at, std::size_t width) const {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < width; ++i) {
            value |= std::uint64_t{m_bytes[at + i]} << (8 * i);
        }
        return value;
    }

    // The parameters: each a length byte and that many bytes of text, which ends at its first zero byte. A
    // parameter that runs past the record is dropped, and so is every one after it.
    std::vector<std::string> Parameters() const {
        std::vector<std::string> parameters;
        if (m_length < kShortestWithParameters) {
            return parameters;
        }
        const std::size_t count = m_bytes[kParameterCountAt];
        std::size_t at = kParameterCountAt + 1;
        // With a count of 2 and a length byte of 3 at offset 25, the first text fills 26 to 28 and
        // the next length byte is at 29. A count larger than what the record holds ends at the
        // record's end.
        for (std::size_t i = 0; i < count && at < m_length; ++i) {
            const std::size_t length = m_bytes[at++];
            // After the increment, at is at most m_length, so the subtraction cannot wrap around.
            if (length > m_length - at) {
                break;
            }
            const auto* text = reinterpret_cast<const char*>(&m_bytes[at]);
            // A length of 0 still adds an empty parameter, which keeps the later ones at the index
            // their placeholders use. The step below uses the full length, even if the text ended
            // earlier at a zero byte.
            parameters.emplace_back(text, strnlen(text, length));
            at += length;
        }
        return parameters;
    }

private:
    std::array<std::uint8_t, kLongestRecord> m_bytes{};
    std::size_t m_length;
};

DiagText DecodeRecord(const RecordView& record, std::int32_t language) {
    DiagText text;
    text.RecordByte1 = static_cast<std::uint8_t>(record.Le(1, 1));
    // Only the lowest two bits are kept, so 0x0007 becomes 3.
    text.RecordWord2 = static_cast<std::uint16_t>(record.Le(2, 2) & 0x3);
    text.RecordWord4 = static_cast<std::uint16_t>(record.Le(4, 2));
    text.EventNo = static_cast<std::uint16_t>(record.Le(6, 2));
    text.Time = FormatDiagTime(record.Le(8, 8));
    text.RecordValue16 = static_cast<std::int64_t>(record.Le(16, 8));
    const std::vector<std::string> parameters = record.Parameters();
    const bool english = language != 0;
    text.Description = FormatDiagText(text.EventNo, parameters, english ? "EventDescription" : "中文详情");
    text.Help = FormatDiagText(text.EventNo, parameters, english ? "HelpDescription" : "帮助");
    return text;
}

}  // namespace

std::vector<DiagText> ParseDiagData(const std::uint8_t* bytes, std::size_t count, std::int32_t language) {
    std::vector<DiagText> records;
    if (bytes == nullptr || count == 0) {
        ZV_LOG(Info, ZV_FN_PARSE, "No diag data", "");
        return records;
    }
    std::size_t sequence = 1;
    std::size_t total = 0;
    std::size_t position = 0;
    while (true) {
        // This read stays inside the bytes: position equals the total of the records taken so far,
        // and the loop goes on only while that is below count.
        const std::size_t length = bytes[position];
        if (length == 0 || length > kLongestRecord) {
            break;
        }
        total += length;
        // Checked before the copy, so a truncated record is never read. With count 90 and records
        // of 40 bytes, the totals run 40, 80, 120: two records are returned and the third is
        // dropped.
        if (total > count) {
            ZV_LOG(Info, ZV_FN_PARSE, "seq:",
                   std::to_string(sequence) + " DiagRecord  exceed :" + std::to_string(total) +
                       " cur length:" + std::to_string(length));
            break;
        }
        records.push_back(DecodeRecord(RecordView(bytes + position, length), language));
        // The stream ends exactly here; going on would read a length byte just past the end.
        if (total == count) {
            break;
        }
        ++sequence;
        position += length;
    }
    return records;
}

std::string FormatDiagTime(std::uint64_t time) {
    std::uint64_t seconds = 0;
    std::uint64_t milliseconds = 0;
    std::uint64_t microseconds = 0;
    std::uint64_t nanoseconds = 0;
    // 1700000000123456789 is taken as nanoseconds and gives second 1700000000 with fractions
    // 123.456.789. 1700000000123 is taken as milliseconds and gives the same second with 123.0.0.
    if (time > kLargestNotNanoseconds) {
        seconds = time / 1'000'000'000;
        milliseconds = time % 1'000'000'000 / 1'000'000;
        microseconds = time % 1'000'000 / 1000;
        nanoseconds = time % 1000;
    } else {
        seconds = time / 1000;
        milliseconds = time % 1000;
    }
    std::string text;
    const auto clock = static_cast<std::time_t>(seconds);
    std::tm local{};
    char date[64];
    // The format ends in a dot that joins the date to the fractions. If the conversion fails, the
    // result holds the fractions alone.
    if (localtime_r(&clock, &local) != nullptr && std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S.", &local) > 0) {
        text = date;
    }
    return text + std::to_string(milliseconds) + "." + std::to_string(microseconds) + "." + std::to_string(nanoseconds);
}

void SubDiagDataCB(const std::string& callbackName, const std::vector<AttributeData>& values) {
    ZV_LOG(Debug, ZV_FN_SUB_DIAG,
           "callback begin, topicId: ", callbackName + " mapSize: " + std::to_string(values.size()));
    std::optional<std::int32_t> language;
    std::string sessionId;
    // All three lookups share one lock, so they see the same state of the registry. A missing
    // session entry leaves the id empty.
    const auto onDiag = ExternalRegistry::Instance().Locked([&](RegistryState& registry) {
        if (const auto found = registry.DiagLanguageMap.find(callbackName); found != registry.DiagLanguageMap.end()) {
            language = found->second;
        }
        if (const auto found = registry.DiagSessionMap.find(callbackName); found != registry.DiagSessionMap.end()) {
            sessionId = found->second;
        }
        return CallbackFor(registry.PendingDiagCallbacks, registry, &SessionCallbacks::UserDiagDataCallback,
                           callbackName);
    });
    std::vector<DiagText> records;
    // Without a language entry nothing is decoded, yet the callback below still runs, with an
    // empty list.
    if (language) {
        for (const AttributeData& value : values) {
            records = ParseDiagData(value.Value.data(), value.Value.size(), *language);
        }
    }
    if (onDiag) {
        onDiag(callbackName, sessionId, records);
    }
    ZV_LOG(Debug, ZV_FN_SUB_DIAG,
           "callback end, topicId: ", callbackName + " mapSize: " + std::to_string(values.size()));
}

}  // namespace Varnix::PF::External

#pragma once
// The dictionary that names the fields of a result code. The tables are generated from error_dictionary.txt,
// are constant from the start of the process and are read by any thread without a lock.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace Varnix::PF::Utility {

struct NameRow {
    std::uint32_t key;
    std::string_view text;
};

// A read-only map from a field value to its text; the rows are sorted by key, each key once.
class NameMap {
public:
    constexpr explicit NameMap(std::span<const NameRow> rows) : m_rows(rows) {}

    // The text of key, or null when the map has no row for it.
    constexpr const std::string_view* Find(std::uint32_t key) const {
        const auto row = std::lower_bound(m_rows.begin(), m_rows.end(), key,
                                          [](const NameRow& r, std::uint32_t k) { return r.key < k; });
        return row != m_rows.end() && row->key == key ? &row->text : nullptr;
    }

    constexpr std::size_t Size() const { return m_rows.size(); }
    constexpr auto begin() const { return m_rows.begin(); }
    constexpr auto end() const { return m_rows.end(); }

    // Equal in content: the same keys with the same texts.
    friend constexpr bool operator==(const NameMap& a, const NameMap& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                          [](const NameRow& x, const NameRow& y) { return x.key == y.key && x.text == y.text; });
    }

private:
    std::span<const NameRow> m_rows;
};

// The two maps of one subsystem: its error names by SubsystemCode and its file names by FileNo.
struct SubsystemDictionaryEntry {
    std::uint32_t subsystem;
    const NameMap& errorNames;
    const NameMap& fileNames;
};

extern const NameMap ErrorClassNameMap;  // class value -> "SUCCESS", "INFO", "WARN", "ERR"
extern const NameMap SubsystemNameMap;   // subsystem value -> "OMG", "SER", ...
// One entry per subsystem, in ascending subsystem order.
extern const std::span<const SubsystemDictionaryEntry> SubsystemDictionaryTable;

// The entry of a subsystem, or null when the dictionary has none.
const SubsystemDictionaryEntry* FindSubsystemDictionary(std::uint32_t subsystem);

}  // namespace Varnix::PF::Utility

/*
 * Reads and replaces single values in INI files kept in code page 936, working on UTF-8 lines in
 * between. Reader and writer share SectionName, KeyOf and SameName, so both match names trimmed
 * and without regard to case. The file is loaded afresh on each call and nothing is cached. For a
 * write, ProfileWithValue builds the complete new text from the old bytes before the file is
 * opened again, because opening it with "wb" empties it.
 */
#include "zv/win/profile.h"

#include <cstdio>
#include <optional>
#include <vector>

#include "zv/win/codepage.h"
#include "zv/win/file.h"
#include "zv/win/lines.h"

namespace zv::win {
namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// A file that cannot be opened gives nullopt, an empty one gives empty text. The reader then falls
// back to the default value, and the writer starts from nothing.
std::optional<std::string> ReadFile(std::string_view path) {
    std::FILE* f = OpenFile(path, "rb");
    if (!f) return std::nullopt;
    std::string data;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
    std::fclose(f);
    return data;
}

// "[name]" with anything after the closing bracket ignored.
std::optional<std::string_view> SectionName(std::string_view line) {
    line = Trim(line);
    // An opening bracket without a closing one is no header, so such a line is treated like any
    // other line of the current section.
    if (line.empty() || line.front() != '[') return std::nullopt;
    size_t close = line.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    return Trim(line.substr(1, close - 1));
}

std::optional<std::string_view> KeyOf(std::string_view line) {
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return Trim(line.substr(0, eq));
}

}  // namespace

// The capacity counts code page 936 bytes including a terminator, and so does the result without
// it; out itself is UTF-8 and may be longer than the returned number.
size_t GetPrivateProfileString(std::string_view section, std::string_view key, std::string_view defaultValue,
                               std::string& out, size_t capacity, std::string_view path) {
    std::string value(defaultValue);
    if (auto bytes = ReadFile(path)) {
        bool inSection = false;
        for (const auto& line : SplitLines(Cp936ToUtf8(*bytes))) {
            if (auto name = SectionName(line)) {
                // Reading goes on past the section's end, so a later section of the same name is
                // searched too; the first matching key wins.
                inSection = SameName(*name, section);
                continue;
            }
            auto k = KeyOf(line);
            if (!inSection || !k || !SameName(*k, key)) continue;
            std::string_view v = Trim(std::string_view(line).substr(line.find('=') + 1));
            // The size test keeps a lone quote character from being taken as both ends of a pair.
            if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
                v = v.substr(1, v.size() - 2);
            value = v;
            break;
        }
    }
    std::string coded = Utf8ToCp936(value);
    size_t limit = capacity == 0 ? 0 : capacity - 1;
    if (coded.size() > limit) {
        size_t cut = 0;  // never split a double-byte character
        while (cut < limit) {
            // With capacity 4 the limit is 3: of two double-byte characters the first moves cut to
            // 2, the second would reach 4, so 2 bytes stay.
            size_t len = static_cast<unsigned char>(coded[cut]) >= 0x81 && cut + 1 < coded.size() ? 2 : 1;
            if (cut + len > limit) break;
            cut += len;
        }
        coded.resize(cut);
    }
    out = Cp936ToUtf8(coded);
    return coded.size();
}

std::string ProfileWithValue(std::string_view bytes, std::string_view section, std::string_view key,
                             std::string_view value) {
    std::vector<std::string> lines = SplitLines(Cp936ToUtf8(bytes));
    std::string entry(key);
    entry.append("=").append(value);
    bool inSection = false, done = false;
    // Index of the section's last non-blank line, or its header. For "[a]", "x=1", "", "[b]" it
    // ends at 1, so a new key goes in at 2, ahead of the blank line.
    size_t lastOfSection = 0;
    bool sectionFound = false;
    for (size_t i = 0; i < lines.size() && !done; ++i) {
        if (auto name = SectionName(lines[i])) {
            // The next header ends the search, so a new key lands in the first section of that
            // name, where the reader looks first.
            if (inSection) break;
            inSection = SameName(*name, section);
            if (inSection) sectionFound = true, lastOfSection = i;
            continue;
        }
        if (!inSection) continue;
        if (auto k = KeyOf(lines[i]); k && SameName(*k, key)) {
            // The whole line is replaced, so the key takes the caller's spelling and old spacing
            // is lost.
            lines[i] = entry;
            done = true;
        } else if (!Trim(lines[i]).empty()) {
            lastOfSection = i;
        }
    }
    if (!done && sectionFound) {
        lines.insert(lines.begin() + static_cast<long>(lastOfSection) + 1, entry);
    } else if (!done) {
        std::string header("[");
        lines.push_back(header.append(section).append("]"));
        lines.push_back(entry);
    }
    std::string text;
    for (const auto& l : lines) text.append(l).append("\r\n");
    return Utf8ToCp936(text);
}

bool WritePrivateProfileString(std::string_view section, std::string_view key, std::string_view value,
                               std::string_view path) {
    const std::string coded = ProfileWithValue(ReadFile(path).value_or(std::string()), section, key, value);
    std::FILE* f = OpenFile(path, "wb");
    if (!f) return false;
    bool ok = std::fwrite(coded.data(), 1, coded.size(), f) == coded.size();
    // fclose comes first so that it runs even after a short write; its result counts because
    // buffered bytes may be written only then.
    return std::fclose(f) == 0 && ok;
}

}  // namespace zv::win

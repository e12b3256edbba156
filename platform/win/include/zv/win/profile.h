// Private-profile (INI) files with the Windows rules: sections and keys compared without regard
// to letter case, blanks around keys and values dropped, one pair of enclosing quotes removed,
// CR LF line ends. The files are in code page 936; the texts here are UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zv::win {

// Reads a value into `out`, cut to `capacity` - 1 characters of the file's code page (the
// default when the file, section or key is missing). Returns the length stored, counted in
// characters of the file's code page (bytes of code page 936).
size_t GetPrivateProfileString(std::string_view section, std::string_view key, std::string_view defaultValue,
                               std::string& out, size_t capacity, std::string_view path);

// The bytes of a file (code page 936, as stored) with the value written into them, the section added when missing.
std::string ProfileWithValue(std::string_view bytes, std::string_view section, std::string_view key,
                             std::string_view value);
// Writes a value, creating the file and section when missing.
bool WritePrivateProfileString(std::string_view section, std::string_view key, std::string_view value,
                               std::string_view path);

}  // namespace zv::win

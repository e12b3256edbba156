/*
 * Equal code page bytes fall back to UTF-8, keeping distinct texts distinct.
 */
#include "ansi_order.h"

#include "zv/win/codepage.h"

bool AnsiLess(const std::string& left, const std::string& right) {
    const std::string a = zv::win::Utf8ToCp936(left), b = zv::win::Utf8ToCp936(right);
    return a != b ? a < b : left < right;
}

#pragma once
// A text built by printf-style pieces in a fixed buffer on the stack. A piece that does not fit is cut off at
// the end of the buffer, and every later piece is dropped; the text always stays NUL-terminated.

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <string_view>

namespace Varnix::PF::Utility {

template <std::size_t Capacity>
class BoundedText {
    static_assert(Capacity > 1);

public:
    // Appends one piece formatted by printf conventions.
    __attribute__((format(printf, 2, 3))) void Append(const char* format, ...) {
        const std::size_t room = Capacity - m_length;
        if (room <= 1) {
            return;
        }
        va_list args;
        va_start(args, format);
        const int written = std::vsnprintf(m_text + m_length, room, format, args);
        va_end(args);
        // vsnprintf answers the length the whole piece would have had: advance only over what was stored.
        if (written > 0) {
            m_length += static_cast<std::size_t>(written) < room ? static_cast<std::size_t>(written) : room - 1;
        }
    }

    std::string_view View() const { return {m_text, m_length}; }

private:
    char m_text[Capacity] = {};
    std::size_t m_length = 0;
};

}  // namespace Varnix::PF::Utility

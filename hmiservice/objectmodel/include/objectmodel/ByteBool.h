#pragma once

#include <cstdint>

// A truth value stored as one byte. Decoders copy a received byte straight into the field, so the field takes
// any byte value without undefined behaviour; every value other than 0 reads as true.
class ByteBool {
public:
    constexpr ByteBool() = default;
    constexpr ByteBool(bool value) : m_value(value ? 1 : 0) {}

    constexpr operator bool() const { return m_value != 0; }
    constexpr ByteBool& operator=(bool value) {
        m_value = value ? 1 : 0;
        return *this;
    }

    // The byte as stored, which is what goes on the wire.
    constexpr std::uint8_t Raw() const { return m_value; }

private:
    std::uint8_t m_value = 0;
};

static_assert(sizeof(ByteBool) == 1);

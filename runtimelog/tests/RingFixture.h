// A fresh 8 MiB ring installed as the process's instance, with the load-time ring and archiver shut down; the
// library's process-wide settings are put back after each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "RingControl.h"
#include "SavedSettings.h"
#include "runtimelog/LogControl.h"
#include "runtimelog/RingHead.h"

namespace PF::Utils::LOG::testing {

class RingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CloseResource(); }

    void SetUp() override {
        // What earlier tests of this process dropped is not this test's.
        TakeDropped();
        m_block = std::make_unique<std::uint64_t[]>(kRingBlockSize / sizeof(std::uint64_t));
        ASSERT_EQ(RingHead::Init(m_block.get(), static_cast<int>(kRingBlockSize), RingHead::instance), 1);
        m_ring = RingHead::GetInstance();
    }

    void TearDown() override { RingHead::instance.store(nullptr); }

    char* Block() { return reinterpret_cast<char*>(m_block.get()); }
    char* Data() { return Block() + kRingHeadSize; }

    std::uint32_t Word(std::size_t offset) {
        std::uint32_t value;
        std::memcpy(&value, Block() + offset, sizeof(value));
        return value;
    }

    void SetWord(std::size_t offset, std::uint32_t value) { std::memcpy(Block() + offset, &value, sizeof(value)); }

    // Everything waiting in the ring.
    std::string Drain() {
        std::string out(m_ring->Capacity(), '\0');
        const int n = m_ring->Dequeue(out.data(), static_cast<unsigned int>(out.size()));
        out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return out;
    }

    const SavedSettings m_savedSettings;
    std::unique_ptr<std::uint64_t[]> m_block;
    RingHead* m_ring = nullptr;
};

}  // namespace PF::Utils::LOG::testing

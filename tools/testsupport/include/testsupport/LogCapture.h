// Gives a test its own log ring: the ring and archiver set up at load are shut down, a fresh ring becomes the
// process's instance, and the lines written into it can be taken out.
#pragma once

#include <gtest/gtest.h>

#include "runtimelog/LogControl.h"
#include "runtimelog/RingHead.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Varnix::Testing {

class LogCapture {
public:
    LogCapture() {
        ::PF::Utils::LOG::CloseResource();
        m_block = std::make_unique<std::uint64_t[]>(::PF::Utils::LOG::kRingBlockSize / sizeof(std::uint64_t));
        EXPECT_EQ(::PF::Utils::LOG::RingHead::Init(m_block.get(), static_cast<int>(::PF::Utils::LOG::kRingBlockSize),
                                                   ::PF::Utils::LOG::RingHead::instance),
                  1);
        EXPECT_TRUE(::PF::Utils::LOG::IsUPEnvironment()) << "tests run without RUNTIMELOG.cfg below ZV_VARNIX_HOME";
    }
    ~LogCapture() { ::PF::Utils::LOG::RingHead::instance.store(nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    ::PF::Utils::LOG::RingHead& Ring() { return *::PF::Utils::LOG::RingHead::GetInstance(); }

    // Switches statements on from level on, or off when active is not 1.
    void Configure(unsigned int active, unsigned int level) {
        Ring().SetActive(active);
        Ring().SetLevel(level);
    }

    // Everything written since the last call.
    std::string Take() {
        std::string out(Ring().Capacity(), '\0');
        const int n = Ring().Dequeue(out.data(), static_cast<unsigned int>(out.size()));
        out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return out;
    }

private:
    std::unique_ptr<std::uint64_t[]> m_block;
};

}  // namespace Varnix::Testing

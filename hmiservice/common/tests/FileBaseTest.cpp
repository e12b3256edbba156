/*
 * Checks what FileBase reports and leaves on disk in three situations: a file that takes its data,
 * a path that can't be opened, and a device that opens but refuses writes. The log is watched
 * alongside, because a flush that succeeds writes one debug line and a refused one writes none.
 */
#include "common/FileBase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/LogCapture.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using Varnix::PF::Utility::FileBase;
using Varnix::Testing::LogCapture;

class FileBaseTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zv-filebase-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        // Level 1 lets debug lines through. At a higher level the checks for an empty log after a
        // refused flush would prove nothing.
        m_log.Configure(1, 1);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    static std::string Read(const fs::path& path) {
        std::stringstream content;
        content << std::ifstream(path, std::ios::binary).rdbuf();
        return content.str();
    }

    LogCapture m_log;
    fs::path m_dir;
};

TEST_F(FileBaseTest, FlushHandsOverWhatWasWrittenAndLogsTheName) {
    const fs::path path = m_dir / "values.bin";
    FileBase file(path.string());
    const std::uint8_t first[] = {1, 2, 3};
    const std::uint8_t second[] = {0, 255};
    ASSERT_TRUE(file.WriteBinaryFile(first, sizeof(first)));
    ASSERT_TRUE(file.WriteBinaryFile(second, sizeof(second)));

    EXPECT_TRUE(file.Flush());
    // The file object still exists here, so the bytes arrived through Flush and not through its
    // destructor. The explicit length 5 keeps the zero byte, at which a plain literal would end.
    EXPECT_EQ(Read(path), std::string("\x01\x02\x03\x00\xff", 5));
    EXPECT_THAT(m_log.Take(),
                HasSubstr("|DEBUG|Varnix::PF::Utility::FileBase::Flush|file save flush. name:" + path.string() + "\n"));

    m_log.Configure(1, 2);
    EXPECT_TRUE(file.Flush());
    EXPECT_EQ(m_log.Take(), "");
}

TEST_F(FileBaseTest, FlushRefusesAFileThatDidNotOpen) {
    // The folder is never created, so the open fails.
    FileBase file((m_dir / "missing-folder" / "values.bin").string());
    const std::uint8_t byte = 7;
    EXPECT_FALSE(file.WriteBinaryFile(&byte, 1));
    EXPECT_FALSE(file.Flush());
    EXPECT_EQ(m_log.Take(), "");
}

TEST_F(FileBaseTest, FlushRefusesAFileWhoseWriteFailedThoughItIsOpen) {
    // Every write to this device fails for want of room.
    FileBase file("/dev/full");
    // One mebibyte is far more than a stream usually buffers, so the failure shows in the write
    // itself and not only at the flush.
    const std::vector<std::uint8_t> bytes(1 << 20, 0x5A);
    EXPECT_FALSE(file.WriteBinaryFile(bytes.data(), static_cast<std::uint32_t>(bytes.size())));
    EXPECT_FALSE(file.Flush());
    // A single byte could fit in a buffer, yet it must be refused: the earlier failure sticks.
    EXPECT_FALSE(file.WriteBinaryFile(bytes.data(), 1));
    EXPECT_EQ(m_log.Take(), "");
}

}  // namespace

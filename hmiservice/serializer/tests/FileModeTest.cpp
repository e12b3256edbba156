// Reading into a file: the setters stream exactly the bytes they consume into the context's file and
// leave the members alone.

#include <pthread.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "SchemaFiller.h"
#include "WalkTestSupport.h"
#include "WindowBuffer.h"
#include "common/FileBase.h"

namespace Varnix::PF::Serializer::Testing {
namespace {

using Varnix::PF::Utility::FileBase;

// A file target in a temporary folder that records the size of every append and can be told to refuse one.
class RecordingFile final : public FileBase {
public:
    // Appends are counted from 0, so the default of -1 matches no call and refuses nothing.
    explicit RecordingFile(const std::string& path, int refuseCall = -1) : FileBase(path), mRefuseCall(refuseCall) {}
    bool WriteBinaryFile(const std::uint8_t* data, std::uint32_t length) override {
        appends.push_back(length);
        // The size is recorded before this check, so a refused append shows up in the list too,
        // although its bytes never reach the file. With refuseCall 1, the first append makes the
        // index 0 and passes; the second makes it 1 and fails.
        if (static_cast<int>(appends.size()) - 1 == mRefuseCall) return false;
        return FileBase::WriteBinaryFile(data, length);
    }
    std::vector<std::uint32_t> appends;

private:
    int mRefuseCall;
};

// Gives each test its own path, built from the process id and the test name, so that parallel runs
// do not share a file. FileContext has to run before FileBytes or any use of `file`, which is null
// until then.
class FileMode : public ::testing::Test {
protected:
    void SetUp() override {
        mPath =
            (std::filesystem::temp_directory_path() / ("serializer-file-mode-" + std::to_string(::getpid()) + "-" +
                                                       ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                .string();
    }
    // Removing a path that does not exist just returns false, so a test that created no file still
    // tears down normally.
    void TearDown() override { std::filesystem::remove(mPath); }

    // Every call replaces `file` with a new target on the same path, so appends and FileBytes
    // refer to the latest context. Tests that call this in a loop compare the whole file with one
    // image and therefore rely on a new target starting empty.
    Context FileContext(int refuseCall = -1) {
        Context context = InMode(kModeNoRam);
        file = std::make_shared<RecordingFile>(mPath, refuseCall);
        context.file = file;
        return context;
    }
    std::vector<std::uint8_t> FileBytes() {
        // The file is read back through a separate stream, which sees only what has left the
        // writer's own buffering.
        file->Flush();
        std::ifstream in(mPath, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::string mPath;
    std::shared_ptr<RecordingFile> file;
};

// Also from a buffer that shows all its bytes, which the walks could take inline into the members.
TEST_F(FileMode, EveryValueClassLeavesExactlyItsBytesInTheFile) {
    ForEachDataClass<PickValueClass>([&]<class T>(T*) {
        SCOPED_TRACE(SchemaClassName(T::kClassId));
        T value;
        SchemaFiller filler;
        filler.Fill(value);
        const std::vector<std::uint8_t> bytes = Encoded(&value, 11);
        const auto expectBytesInFile = [&](IBuffer& in, auto remaining) {
            Context context = FileContext();
            T untouched;
            T* target = &untouched;
            // The image was written at version 11 but is read at version 1: a walk that skipped
            // newer members would leave bytes behind and fail the check below. A failed ASSERT
            // leaves only this lambda, so the second buffer is still tried.
            ASSERT_GE(DeserializeNoRam<T>(target, 1, in, context), 0);  // every member is read, whatever the version
            EXPECT_EQ(remaining(), 0u);
            EXPECT_EQ(FileBytes(), bytes);
            // The members count as untouched if the target encodes like a freshly made object. The
            // temporary unique_ptr lives until the full expression ends, so its pointer stays
            // valid while Encoded runs.
            EXPECT_EQ(ToHex(Encoded(&untouched, 11)), ToHex(Encoded(static_cast<T*>(&*std::make_unique<T>()), 11)));
        };
        MemoryBuffer in(bytes);
        expectBytesInFile(in, [&] { return in.Remaining(); });
        WindowBuffer shown(WindowBuffer::kAll, bytes);
        expectBytesInFile(shown, [&] { return shown.Remaining(); });
    });
}

TEST_F(FileMode, EachKindThroughItsSetter) {
    // Each text is both the input and the expected file content, so it must be spelled as ToHex
    // prints it: upper case, one space between bytes. For id 25, "02 00 00 00 61 62" is the length
    // 2, low byte first, followed by two bytes.
    const std::vector<std::pair<std::uint32_t, std::string>> cases = {
        {21, "07"},
        {0, "01 02 03 04 05 06 07 08"},
        {25, "02 00 00 00 61 62"},
        {25, "00 00 00 00"},
        {35, "01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14"},
        {2034, "02 00 00 00 00 00 00 00 05 00 00 00 02 00 00 00 FF FF FF FF"},
        {2022, "01 00 00 00 02 00 00 00 69 70 07"},
        {29, "00 00 00 00"},
        {9, "01 00 00 00 00 00 00 00"},
        {48, "02 00 00 00 01 00 00 00 61 00 00 00 00"},
        {10, "03 00 00 00 01 02 03"},
        {10, "00 00 00 00"},
        {11, "00 00 00 00"},
    };
    for (const auto& [id, hex] : cases) {
        SCOPED_TRACE(std::to_string(id) + ": " + hex);
        Context context = FileContext();
        // The extra EE marks the end: it must stay unread in the buffer and must not appear in the
        // file. The null address passed below is accepted because this mode stores nothing in a
        // member.
        MemoryBuffer in(Hex(hex + " EE"));
        EXPECT_GE(Decode(id, nullptr, in, context), 0);
        EXPECT_EQ(ToHex(FileBytes()), hex);
        EXPECT_EQ(in.Remaining(), 1u);
    }
}

TEST_F(FileMode, RefusalsAndFailures) {
    struct Case {
        std::uint32_t id;
        std::string hex;
        int refuseCall;  // -1: no file at all
        int failRead;    // read call answered with 2 bytes, or -1
        WordShape status;
    };
    // The refusal without a file depends on the kind: 21 and 10 give error 5, while 25, 35, 29 and
    // 9 give 22. In the row for 25 with refuseCall 1, append 0 takes the length and append 1, the
    // single byte 61, is refused.
    const std::vector<Case> cases = {
        {21, "07", -1, -1, Err(5, 0x8002C)},
        {10, "00 00 00 00", -1, -1, Err(5, 0x80034)},
        {25, "00 00 00 00", -1, -1, Err(22, 0x8002B)},
        {35, std::string(59, ' '), -1, -1, Err(22, 0x80003)},
        {29, "00 00 00 00", -1, -1, Err(22, 0x80023)},
        {9, "00 00 00 00 00 00 00 00", -1, -1, Err(22, 0x80023)},
        {37, "07 00 00 00", 0, -2, Err(9, 0x8002C)},
        {25, "01 00 00 00 61", 1, -2, Err(9, 0x8002B)},
        {29, "00 00 00 00", 0, -2, Err(9, 0x80023)},
        {48, "01 00 00 00", 0, -2, Err(9, 0x80034)},
        {10, "02 00 00 00 01 02", 1, -2, Err(9, 0x80034)},
        {29, "01 00 00 00", 99, 0, Err(6, 0x80023)},
        {25, "01 00 00 00", 99, 0, Err(6, 0x8002B)},
        {48, "01 00 00 00", 99, 0, Err(6, 0x80034)},
        {25, "FF FF FF 7F 61", 99, -2, Err(20, 0x8002B)},
        {48, "FF FF FF 7F", 99, -2, Err(20, 0x80034)},
        {53, "01 00 00 00", 99, -2, Err(21, 0x80028)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + ": " + c.hex);
        Context context = InMode(kModeNoRam);
        // A refuseCall of 99 supplies a file that works throughout, since no row gets near a
        // hundred appends.
        if (c.refuseCall != -1) context = FileContext(c.refuseCall);
        MemoryBuffer in(Hex(c.hex));
        // Any negative failRead leaves the reads alone, so -1 and -2 in the table mean the same.
        if (c.failRead >= 0) in.FailRead(static_cast<std::size_t>(c.failRead), 2);
        EXPECT_EQ(ShapeOf(Decode(c.id, nullptr, in, context)), c.status);
        // These refusals must come before the stream is touched. Id 53 is refused even though it
        // has a file.
        if (c.refuseCall == -1 || c.id == 53) {
            EXPECT_TRUE(in.ReadLengths().empty());
        }
    }
}

TEST_F(FileMode, ByteVectorsPassInChunksWithTheNumberOfReadsFixedByTheCount) {
    // The image is a 4-byte count followed by the payload. memcpy stores the count in the host's
    // byte order, which fits the stream's low-byte-first order on a little-endian machine.
    std::vector<std::uint8_t> image(4 + 3'000'000, 0x33);
    const std::uint32_t count = 3'000'000;
    std::memcpy(image.data(), &count, 4);
    {
        Context context = FileContext();
        MemoryBuffer in(image);
        EXPECT_GE(Decode(10, nullptr, in, context), 0);
        // The count goes out first, then chunks of at most 1048575 bytes: 2 * 1048575 + 902850 =
        // 3000000.
        EXPECT_EQ(file->appends, (std::vector<std::uint32_t>{4, 1048575, 1048575, 902850}));
        EXPECT_EQ(FileBytes(), image);
    }
    {
        std::vector<std::uint8_t> two(4 + 2'000'000, 0x44);
        const std::uint32_t twoMillion = 2'000'000;
        std::memcpy(two.data(), &twoMillion, 4);
        Context context = FileContext();
        MemoryBuffer in(two);
        in.FailRead(1, 1'000'000);
        EXPECT_EQ(ShapeOf(Decode(10, nullptr, in, context)), Err(6, 0x80034));
        // The short answer to read 1 does not add a read. The second chunk is still 2000000 -
        // 1048575 = 951425 bytes, and what did arrive is appended, so the shortfall of 48575 bytes
        // is reported only after the last chunk.
        EXPECT_EQ(in.ReadLengths(), (std::vector<std::int32_t>{4, 1048575, 951425}));
        EXPECT_EQ(file->appends, (std::vector<std::uint32_t>{4, 1000000, 951425}));
    }
}

// The chunk buffer lives on the heap: a reader on a thread with a small stack is safe.
TEST_F(FileMode, ByteVectorReadRunsOnASmallStack) {
    struct Job {
        Context context;
        std::vector<std::uint8_t> image;
        ResultCode status = 0;
    } job{FileContext(), {0x00, 0x00, 0x10, 0x00}};  // 1 MiB
    // Resizing keeps the four count bytes and fills the payload behind them. The count 0x100000 is
    // 1048576, one byte more than a full chunk, so the loop has to go round twice.
    job.image.resize(4 + (1u << 20), 0x11);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // Half a MiB is less than one chunk, so a chunk buffer placed on this stack would overflow it.
    pthread_attr_setstacksize(&attributes, 512 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attributes,
                  [](void* argument) -> void* {
                      auto* j = static_cast<Job*>(argument);
                      MemoryBuffer in(j->image);
                      j->status = Decode(10, nullptr, in, j->context);
                      return nullptr;
                  },
                  &job),
              0);
    // The job lives on this function's stack and the thread writes to it, so the thread must have
    // ended before the status and the file are looked at.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    EXPECT_GE(job.status, 0);
    EXPECT_EQ(FileBytes(), job.image);
}

TEST_F(FileMode, TwoWalksAppendOneAfterTheOther) {
    // Decode takes the context by value, but the copies share one file object, so the second walk
    // continues behind the five bytes of the first.
    Context context = FileContext();
    MemoryBuffer in(Hex("01 00 00 00 61 01 00 00 00 62"));
    EXPECT_GE(Decode(25, nullptr, in, context), 0);
    EXPECT_GE(Decode(25, nullptr, in, context), 0);
    EXPECT_EQ(ToHex(FileBytes()), "01 00 00 00 61 01 00 00 00 62");
}

}  // namespace
}  // namespace Varnix::PF::Serializer::Testing

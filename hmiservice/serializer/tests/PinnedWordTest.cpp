// The result words of the setters and readers that peers and log readers know by value: each one,
// reached through the real accessor or walk, is that exact word, line field included.

#include <cstdlib>
#include <functional>
#include <ios>
#include <memory>
#include <optional>

#include "WalkTestSupport.h"

namespace Varnix::PF::Serializer::Testing {
namespace {

// A record class that the registry has no entry for.
struct UnregisteredRecord {
    // The id and the address function are the interface that the record readers are instantiated
    // with; the type needs both to compile, even though the look-up of its members fails.
    static constexpr std::uint32_t kClassId = 4;
    static void GetMemberAddress(UnregisteredRecord*, const std::uint32_t&, void*& address) { address = nullptr; }
};

using Target = std::function<std::shared_ptr<void>()>;

// Returns a factory, so each case decodes into a fresh, value-initialised T. The shared_ptr<void>
// remembers how to delete a T, but for a T that is a raw pointer, or a vector of them, it does not
// delete the objects pointed to. A new case that really reads a runtime object would have to free
// it itself.
template <class T>
Target A() {
    return [] { return std::make_shared<T>(); };
}
// Stands for a member without an address: target.get() is null, which leads to the "no address"
// words.
const Target kNoAddress = [] { return std::shared_ptr<void>(); };

// `call` counts reads from 0 and `result` replaces that read's answer. With {0, 2} the four-byte
// count arrives as two bytes; with {1, 1} the count is complete and the text is cut to one byte.
struct ReadFault {
    std::size_t call;
    std::int64_t result;
};

// Each row steers one setter to one of its exits by choosing target, bytes, fault, mode and
// version. Success words have the top bit clear (0x0080...) and failure words have it set
// (0x8080...), which makes them negative as a signed ResultCode. Moving code inside a setter can
// change its words, and that is meant to fail here.
TEST(PinnedWords, SetterWords) {
    constexpr std::uint32_t kByte = 21, kString = 25, kObject = 53, kObjects = 54;
    constexpr std::uint32_t kRecord = 2002, kRecords = 2001;  // Certification: every member since version 11
    constexpr std::uint32_t kNoSetter = 13;
    constexpr std::int32_t kFileMode = 4;
    struct Case {
        const char* name;
        std::uint32_t memberTypeId;
        Target target;
        const char* bytes;
        std::optional<ReadFault> fault;
        std::uint64_t word;
        // Rows that leave out the last two fields run in mode 0 at version 11.
        std::int32_t mode = 0;
        std::uint32_t version = 11;
    };
    // "Record vector read" uses version 1 so that its single Certification has no member to read:
    // the count alone is a complete image. The rows at the limit hold 0x7FFFFFFF and nothing after
    // it, so the count itself is refused.
    const Case cases[] = {
        {"member type without a setter", kNoSetter, A<std::uint64_t>(), "", {}, 0x80800118004101B1},
        {"byte read", kByte, A<std::uint8_t>(), "01", {}, 0x00800008002C002C},
        {"byte, no address", kByte, kNoAddress, "01", {}, 0x80800058002C0031},
        {"byte, short read", kByte, A<std::uint8_t>(), "01", ReadFault{0, 0}, 0x80800068002C003E},
        {"string read", kString, A<std::string>(), "01 00 00 00 61", {}, 0x00800008002B0023},
        {"string, no address", kString, kNoAddress, "", {}, 0x80800058002B0028},
        {"string, short length", kString, A<std::string>(), "01 00 00 00", ReadFault{0, 2}, 0x80800068002B0039},
        {"string, length at the limit", kString, A<std::string>(), "FF FF FF 7F", {}, 0x80800148002B003F},
        {"string, short text", kString, A<std::string>(), "03 00 00 00 61 62 63", ReadFault{1, 1}, 0x80800068002B0052},
        {"record, no address", kRecord, kNoAddress, "", {}, 0x8080005800230036},
        {"record in file mode without a file", kRecord, A<Certification>(), "", {}, 0x8080016800230044, kFileMode},
        {"record vector read", kRecords, A<std::vector<Certification>>(), "01 00 00 00", {}, 0x0080000800340038, 0, 1},
        {"record vector, no address", kRecords, kNoAddress, "", {}, 0x808000580034003B},
        {"record vector, short count", kRecords, A<std::vector<Certification>>(), "01 00 00 00", ReadFault{0, 2},
         0x808000680034004C},
        {"record vector, count at the limit",
         kRecords,
         A<std::vector<Certification>>(),
         "FF FF FF 7F",
         {},
         0x8080014800340053},
        {"runtime object in file mode", kObject, A<RTObjectData*>(), "", {}, 0x808001580028002A, kFileMode},
        {"runtime object, no address", kObject, kNoAddress, "", {}, 0x8080005800280034},
        {"runtime object vector read",
         kObjects,
         A<std::vector<RTObjectData*>>(),
         "00 00 00 00",
         {},
         0x0080000800290035},
        {"runtime object vector, no address", kObjects, kNoAddress, "", {}, 0x8080005800290039},
        {"runtime object vector, short count", kObjects, A<std::vector<RTObjectData*>>(), "01 00 00 00",
         ReadFault{0, 2}, 0x808000680029004A},
        {"runtime object vector, count at the limit",
         kObjects,
         A<std::vector<RTObjectData*>>(),
         "FF FF FF 7F",
         {},
         0x8080014800290051},
    };
    for (const Case& c : cases) {
        MemoryBuffer buffer(Hex(c.bytes));
        // A short read differs from a buffer that runs out: the fault returns fewer bytes than
        // asked, while MemoryBuffer answers -1 when too few are left.
        if (c.fault) buffer.FailRead(c.fault->call, c.fault->result);
        // Held in a local because Decode gets only the raw pointer; the target must outlive the
        // call.
        const std::shared_ptr<void> target = c.target();
        const auto word =
            static_cast<std::uint64_t>(Decode(c.memberTypeId, target.get(), buffer, InMode(c.mode), c.version));
        // The word is printed in hex as well, because the failure message would otherwise show it
        // in decimal, where its fields cannot be compared with the table.
        EXPECT_EQ(word, c.word) << c.name << ": 0x" << std::hex << std::uppercase << word;
    }
}

// Calls the walks directly instead of going through a member type id, so each row brings its own
// call and frees what that call creates.
TEST(PinnedWords, ReaderWords) {
    struct Case {
        const char* name;
        const char* bytes;
        std::function<ResultCode(IBuffer&, Context&)> read;
        std::uint64_t word;
    };
    // Builds a reader for one project version. The inner lambda copies the version, since it runs
    // long after the outer call has returned.
    const auto reply = [](std::uint32_t version) {
        return [version](IBuffer& buffer, Context& context) {
            ServerResponseData* response = nullptr;
            const ResultCode word = Deserialize<ServerResponseData>(response, version, buffer, context);
            // Runs whatever the word says, because a failed read can still leave an object behind.
            DeleteResponse(response);
            return word;
        };
    };
    // The bytes are little-endian class ids: 8D 03 is 909, 89 13 is 5001, and A3 86 01 and A5 86
    // 01 are 100003 and 100005. Class 100005 is refused only because of project version 0. A class
    // of the wrong kind and a class the schema lacks give different words, so the two refusals
    // must not be merged.
    const Case cases[] = {
        {"record whose every member is newer than the peer", "",
         [](IBuffer& buffer, Context& context) {
             // The reader takes its target as a pointer it can refer to, so the address goes
             // through a named variable. At version 1 no member applies and the empty buffer is
             // enough for success.
             Certification record;
             Certification* target = &record;
             return Deserialize<Certification>(target, 1, buffer, context);
         },
         0x00800008003D00D1},
        {"record without a target", "",
         [](IBuffer& buffer, Context& context) {
             // The record reader does not create a missing record; it fails, unlike the reply and
             // runtime object readers, which start from a null pointer.
             Certification* target = nullptr;
             return Deserialize<Certification>(target, 11, buffer, context);
         },
         0x80800058003D00F0},
        {"record the registry lacks", "",
         [](IBuffer& buffer, Context& context) {
             UnregisteredRecord record;
             UnregisteredRecord* target = &record;
             return Deserialize<UnregisteredRecord>(target, 11, buffer, context);
         },
         0x80800028003D00FF},
        {"record the registry lacks, into a file", "",
         [](IBuffer& buffer, Context& context) {
             UnregisteredRecord record;
             UnregisteredRecord* target = &record;
             // The file variant fails the same look-up, but its word ends in 018A instead of 00FF,
             // so the two rows cannot share a constant.
             return DeserializeNoRam<UnregisteredRecord>(target, 11, buffer, context);
         },
         0x80800028003D018A},
        {"reply of a class that names no reply", "8D 03 00 00", reply(11), 0x80800018003D00E8},
        {"reply of a class the schema lacks", "A3 86 01 00", reply(11), 0x8080001800420024},
        {"reply at project version 0", "A5 86 01 00", reply(0), 0x8080012800420020},
        {"runtime object of a value class", "89 13 00 00",
         [](IBuffer& buffer, Context& context) {
             RTObjectData* object = nullptr;
             const ResultCode word = Deserialize<RTObjectData>(object, 11, buffer, context);
             // Deleting a null pointer does nothing, so this holds whether or not the reader
             // created an object.
             delete object;
             return word;
         },
         0x80800018003D00E8},
    };
    for (const Case& c : cases) {
        MemoryBuffer buffer(Hex(c.bytes));
        Context context;
        const auto word = static_cast<std::uint64_t>(c.read(buffer, context));
        EXPECT_EQ(word, c.word) << c.name << ": 0x" << std::hex << std::uppercase << word;
    }
}

// The polymorphic readers create their object before they look for its members; with the registry
// emptied (in a child process) that look-up fails with the same word as the record reader's.
TEST(PinnedWordsDeathTest, PolymorphicReadersOfAClassTheRegistryLacks) {
    // In this style the child starts the test program afresh and runs just this test, so it does
    // not inherit threads or locks in an unknown state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A failed expectation inside the child would not reach the parent, so the verdict travels as
    // the exit code: 0 only if both words match, otherwise 1. The empty pattern accepts anything
    // the child prints to stderr. The parent's registry stays filled for the other tests.
    EXPECT_EXIT(
        {
            AttributeContainer::Instance()->Clear();
            Context context;
            MemoryBuffer replyBytes(Hex("A5 86 01 00"));
            ServerResponseData* response = nullptr;
            const ResultCode replyWord = Deserialize<ServerResponseData>(response, 11, replyBytes, context);
            DeleteResponse(response);
            MemoryBuffer objectBytes(Hex("01 00 00 00"));
            RTObjectData* object = nullptr;
            const ResultCode objectWord = Deserialize<RTObjectData>(object, 11, objectBytes, context);
            delete object;
            constexpr auto kWord = static_cast<ResultCode>(0x80800028003D00FF);
            std::exit(replyWord == kWord && objectWord == kWord ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace Varnix::PF::Serializer::Testing

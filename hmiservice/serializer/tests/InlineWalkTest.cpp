// Walks over a buffer that shows its memory: members, strings, byte vectors and runs of fixed-size members
// taken inline in one piece. Every class, at every peer version and with any amount of memory shown, is
// written and read exactly as through Write and Read calls: the same bytes, the same result words, the same
// objects, and a stream cut anywhere fails the same way with the same bytes left unread.

#include <string>

#include "SchemaFiller.h"
#include "WalkTestSupport.h"
#include "WindowBuffer.h"

namespace Varnix::PF::Serializer::Testing {
namespace {

constexpr std::uint32_t kVersions[] = {1, 2, 11};
// 0 shows nothing; the others cut members and runs at every kind of place; the last shows everything.
constexpr std::size_t kWindows[] = {0, 1, 3, 4, 7, 12, 29, WindowBuffer::kAll};

template <class Root, class T>
void ExpectSameWrites(T& object, std::uint32_t version, std::int32_t mode) {
    MemoryBuffer plain;
    Context plainContext = InMode(mode);
    const ResultCode word = Serialize<Root>(&object, version, plain, plainContext);
    for (std::size_t window : kWindows) {
        WindowBuffer shown(window, {}, plain.Bytes().size());
        Context context = InMode(mode);
        ASSERT_EQ(Serialize<Root>(&object, version, shown, context), word) << "window " << window;
        ASSERT_EQ(ToHex(shown.Bytes()), ToHex(plain.Bytes())) << "window " << window;
        if (window == WindowBuffer::kAll) {
            EXPECT_EQ(shown.Calls(), 0u);
        }
    }
}

// Reads `bytes` cut at every length through `read(buffer, image)`, which returns the word and writes the
// image of what it read into `image`.
template <class Read>
void ExpectSameReads(const std::vector<std::uint8_t>& bytes, Read&& read) {
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
        const std::vector<std::uint8_t> head(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        MemoryBuffer plain(head);
        std::string plainImage;
        const ResultCode word = read(plain, plainImage);
        for (std::size_t window : kWindows) {
            WindowBuffer shown(window, head);
            std::string image;
            ASSERT_EQ(read(shown, image), word) << "cut " << cut << ", window " << window;
            ASSERT_EQ(shown.Remaining(), plain.Remaining()) << "cut " << cut << ", window " << window;
            ASSERT_EQ(image, plainImage) << "cut " << cut << ", window " << window;
            if (cut == bytes.size() && window == WindowBuffer::kAll) {
                EXPECT_EQ(shown.Calls(), 0u);
            }
        }
    }
}

TEST(InlineWalk, EveryValueClass) {
    ForEachDataClass<PickValueClass>([&]<class T>(T*) {
        T original;
        SchemaFiller filler;
        filler.Fill(original);
        for (std::uint32_t version : kVersions) {
            SCOPED_TRACE(SchemaClassName(T::kClassId) + " at version " + std::to_string(version));
            ExpectSameWrites<T>(original, version, kModeNormal);
            ExpectSameWrites<T>(original, version, kModeWriteDefaults);
            ExpectSameReads(Encoded(&original, version), [&](IBuffer& in, std::string& image) {
                T read;
                T* target = &read;
                Context context;
                const ResultCode word = Deserialize<T>(target, version, in, context);
                image = ToHex(Encoded(&read, 11));
                return word;
            });
        }
    });
}

TEST(InlineWalk, EveryReplyClass) {
    ForEachDataClass<PickResponse>([&]<class T>(T*) {
        T original;
        original.ResponseType = T::kClassId;
        SchemaFiller filler;
        filler.Fill(original);
        for (std::uint32_t version : kVersions) {
            SCOPED_TRACE(SchemaClassName(T::kClassId) + " at version " + std::to_string(version));
            ExpectSameWrites<ServerResponseData>(original, version, kModeNormal);
            ExpectSameReads(Encoded<ServerResponseData>(&original, version), [&](IBuffer& in, std::string& image) {
                ServerResponseData* read = nullptr;
                Context context;
                const ResultCode word = Deserialize<ServerResponseData>(read, version, in, context);
                image = read != nullptr ? ToHex(Encoded(read, 11)) : "";
                DeleteResponse(read);
                return word;
            });
        }
    });
}

TEST(InlineWalk, EveryRequestClass) {
    ForEachDataClass<PickRequest>([&]<class T>(T*) {
        if (T::kClassId == ServerRequestData::kClassId) return;
        T original;
        original.RequestType = static_cast<eRequestType>(T::kClassId);
        SchemaFiller filler;
        filler.Fill<ServerRequestData>(original);
        for (std::uint32_t version : kVersions) {
            SCOPED_TRACE(SchemaClassName(T::kClassId) + " at version " + std::to_string(version));
            ExpectSameWrites<ServerRequestData>(original, version, kModeNormal);
            ExpectSameWrites<ServerRequestData>(original, version, kModeWriteDefaults);
            // The members after the class id, read back over the class's plan.
            std::vector<std::uint8_t> bytes = Encoded<ServerRequestData>(&original, version);
            bytes.erase(bytes.begin(), bytes.begin() + 4);
            ExpectSameReads(bytes, [&](IBuffer& in, std::string& image) {
                T read;
                read.RequestType = original.RequestType;
                ServerRequestData* target = &read;
                Context context;
                const ResultCode word =
                    ReadMembers(target, T::kClassId, *FindWalkPlan(T::kClassId), version, in, context, 0);
                image = ToHex(Encoded<ServerRequestData>(&read, 11));
                DeleteHeldObjects(read);
                return word;
            });
        }
    });
}

}  // namespace
}  // namespace Varnix::PF::Serializer::Testing

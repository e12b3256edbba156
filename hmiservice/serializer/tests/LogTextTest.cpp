// The log lines that failures and skipped members leave: level, function name and text as the log
// readers expect them.

#include "testsupport/LogCapture.h"
#include "WalkTestSupport.h"

namespace Varnix::PF::Serializer::Testing {
namespace {

using Varnix::Testing::LogCapture;

// Provokes failures and skipped members through the accessors and the walks, then searches the
// captured log for the exact text of each line. The fixture sets up the capture before each test;
// the test makes its calls, takes the whole log once and looks for each expected piece separately,
// so neither the order of the lines nor additional lines matter.
class LogTexts : public ::testing::Test {
protected:
    // Trace level lets the DEBUG lines about skipped members through as well as the errors.
    void SetUp() override { log.Configure(1, ::PF::Utils::LOG::kLevelTrace); }
    LogCapture log;
};

TEST_F(LogTexts, AccessorFailuresNameTheirInstance) {
    MemoryBuffer buffer;
    Encode(0, nullptr, buffer);
    Decode(29, nullptr, buffer);
    Decode(11, nullptr, buffer);
    Encode(52, nullptr, buffer);
    // The count is 0x7FFFFFFF and no text follows, so the refusal has to come from the count
    // alone.
    MemoryBuffer hugeString(Hex("FF FF FF 7F"));
    std::string target;
    Decode(25, &target, hugeString);
    const std::string lines = log.Take();
    // Type names are literal text in the MSVC spelling, such as "unsigned __int64" and "class
    // std::basic_string", and must stay so whichever compiler builds the code. Pieces that end in
    // "-" leave the rest of their line unchecked.
    for (const char* expected : {
             "|ERROR|Varnix::PF::Serializer::GetUintData<unsigned __int64>::GetData|Null ValueAddress Pointer!\n",
             "|ERROR|Varnix::PF::Serializer::SetMapCompositeTypeData<class std::basic_string<char,struct "
             "std::char_traits<char>,class std::allocator<char> >,class std::basic_string<char,struct "
             "std::char_traits<char>,class std::allocator<char> > >::SetRamData|Null ValueAddress Pointer!-",
             "|ERROR|Varnix::PF::Serializer::SetVecCompositeTypeData<class UMACUser>::SetRamData|Null ValueAddress "
             "Pointer!-",
             "|ERROR|Varnix::PF::Serializer::GetCompositeTypeData<class AttributeData>::GetData|GetCompositeTypeData|"
             "Null ValueAddress Pointer!-",
             "|ERROR|Varnix::PF::Serializer::SetStringData::SetRamData|Single Attribute Too Large!\n",
         }) {
        EXPECT_NE(lines.find(expected), std::string::npos) << expected << "\nin:\n" << lines;
    }
}

TEST_F(LogTexts, WalkLinesForSkippedMembersRefusedClassesAndFailedMembers) {
    ServerRequestData heartbeat;
    heartbeat.RequestType = static_cast<eRequestType>(928);
    // At project version 1 the walk skips member 3038, which exists since version 11, and logs
    // both numbers.
    Encoded<ServerRequestData>(&heartbeat, 1);
    // 0x186A3 is class 100003, which the reader refuses by its id.
    MemoryBuffer refused(Hex("A3 86 01 00"));
    // 0x186A5 is class 100005, which is accepted. The image ends inside its string vector: one
    // element of length 2, but only the byte 61, so the member ResponseResult fails and the error
    // lines name it.
    MemoryBuffer truncated(Hex("A5 86 01 00 07 00 00 00 00 00 00 00 01 00 00 00 02 00 00 00 61"));
    ServerResponseData* response = nullptr;
    Context context;
    Deserialize<ServerResponseData>(response, 11, refused, context);
    Deserialize<ServerResponseData>(response, 11, truncated, context);
    // Both reads fail, yet the reader creates its object before filling the members, so the caller
    // still has to free it.
    DeleteResponse(response);
    const std::string lines = log.Take();
    for (const char* expected : {
             "|DEBUG|Varnix::PF::Serializer::Serialize|NameId 3038 TypeId: 2007 Serialize Skip \n",
             "|DEBUG|Varnix::PF::Serializer::Serialize|NameId Version: 11 project Version: 1\n",
             "|ERROR|Varnix::PF::Serializer::Deserialize|typeid:  100003  projectVersion: 11 not match or not found\n",
             "|ERROR|Varnix::PF::Serializer::Deserialize|Setdata Error!\n",
             "|ERROR|Varnix::PF::Serializer::Deserialize|data Type 100005\n",
             "|ERROR|Varnix::PF::Serializer::Deserialize|iterator Name: ResponseResult iterator NameId :222 Iterator "
             "TypeId:48\n",
         }) {
        EXPECT_NE(lines.find(expected), std::string::npos) << expected << "\nin:\n" << lines;
    }
}

}  // namespace
}  // namespace Varnix::PF::Serializer::Testing

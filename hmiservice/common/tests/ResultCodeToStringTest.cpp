#include "common/ResultCodeToString.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using Varnix::PF::ResultCode;
using Varnix::PF::Utility::ResultCodeToString;

ResultCode Code(std::uint64_t bits) { return static_cast<ResultCode>(bits); }

struct Rendering {
    std::uint64_t code;
    const char* text;
};

TEST(ResultCodeToString, RendersEveryFieldOrItsUnknownForm) {
    const Rendering cases[] = {
        {0x200002F6011F0046,
         "(2305846264817713222):|INFO(2)|OMG:AlreadyInContainer:(0:47)|OMG:OMG_AttributeContainer_cpp(393503)|LineNo:"
         "70|"},
        {0x8060001700080054,
         "(-9196350340305780652):|ERR(8)|DDS:ParticipantInitFail:(6:1)|DDS:DDS_NorthCLIParticipant_CPP(458760)|LineNo:"
         "84|"},
        // File id 0 lies in no file map.
        {0, "(0):|SUCCESS(0)|OMG:OK:(0:0)|UNKNOWN FILE NO:0|LineNo:0|"},
        {0x8FFFFFFFFFFFFFFF,
         "(-8070450532247928833):|ERR(8)|Default:UNKNOWN:(255:65535)|Default:NOUSE_MAX(1048575)|LineNo:65535|"},
        // Unknown class.
        {0x1050000100090007,
         "(1175439507039256583):|UNKNOWN ErrorClass:1|COM:OK:(5:0)|COM:MDD_JsonConverter_cpp(65545)|LineNo:7|"},
        // Unknown subsystem: its file id is not searched for, although COM names 65537.
        {0x8070003100010005,
         "(-9191846629009719291):|ERR(8)|UNKNOWN ErrorSubsystem:(7:3)|UNKNOWN FILE NO:65537|LineNo:5|"},
        // Unknown error of a known subsystem.
        {0x803000940003000C,
         "(-9209860602317307892):|ERR(8)|UNKNOWN HWS SUBSYSTEM_CODE:(3:9)|HWS:HWS_CPUCoreImp_cpp(262147)|LineNo:12|"},
        // A file id of another subsystem's map is found there.
        {0x8040004100090078,
         "(-9205357359171829640):|ERR(8)|EXS:GVSNotExist:(4:4)|COM:MDD_JsonConverter_cpp(65545)|LineNo:120|"},
        // Unknown file: SEDE file number 69 has no row anywhere.
        {0x8080005800450001, "(-9187342861874167807):|ERR(8)|SEDE:PointerNull:(8:5)|UNKNOWN FILE NO:524357|LineNo:1|"},
        // An OMG code with an OPCUA file id.
        {0x4000023B0000000A,
         "(4611688470853713930):|WARN(4)|OMG:PointerNull:(0:35)|OPCUA:OPCUA_ServiceDispatch_cpp(720896)|LineNo:10|"},
        // SEDE has no row 65535, unlike the other subsystems.
        {0x808FFFF8FFFF0002,
         "(-9182839670273277950):|ERR(8)|UNKNOWN SEDE SUBSYSTEM_CODE:(8:65535)|SEDE:SEDE_MAX(589823)|LineNo:2|"},
        // Two codes that differ only in their line differ only in the first and the last piece.
        {0x80100112007A0001,
         "(-9218867260398370815):|ERR(8)|SER:NotConnected:(1:17)|SER:SER_SessionBase_CPP(131194)|LineNo:1|"},
        {0x80100112007A00FF,
         "(-9218867260398370561):|ERR(8)|SER:NotConnected:(1:17)|SER:SER_SessionBase_CPP(131194)|LineNo:255|"},
    };
    for (const Rendering& c : cases) {
        EXPECT_EQ(ResultCodeToString(Code(c.code)), c.text) << std::hex << c.code;
    }
}

}  // namespace

/*
 * Checks how a result code packs error class, subsystem, subsystem code, file number and line into
 * 64 bits, and how the accessors take them apart again. Codes are built from plain numbers and
 * from named entries; two helper functions are pinned to chosen lines with #line so that their
 * line field has a known value.
 */
#include "common/ResultCode.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using namespace Varnix::PF;

ResultCode InfoAlreadyInContainerAtLine70();
ResultCode ErrParticipantInitFailAtLine84();

struct Fields {
    ResultCode code;
    std::uint32_t errorClass, subsystem, subsystemCode, fileNo, lineNo;
    bool failure;
};

TEST(ResultCode, FieldsAreReadFromNegativeAndPositiveCodes) {
    const Fields cases[] = {
        {static_cast<ResultCode>(0x8FFFFFFFFFFFFFFF), 8, 255, 65535, 0xFFFFF, 65535, true},
        {MakeResultCode(8, 0, 0, 0, 0), 8, 0, 0, 0, 0, true},
        {MakeResultCode(4, 1, 55, 0x2007A, 9), 4, 1, 55, 0x2007A, 9, false},
        {MakeResultCode(2, 255, 65535, 0xFFFFF, 65535), 2, 255, 65535, 0xFFFFF, 65535, false},
        {MakeResultCode(0, 8, 0, 0x80042, 1), 0, 8, 0, 0x80042, 1, false},
        // Values wider than their field are cut to it.
        {MakeResultCode(0x1F, 0x1FF, 0x1FFFF, 0x1FFFFF, 0x1FFFF), 15, 255, 65535, 0xFFFFF, 65535, true},
    };
    for (const Fields& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(GetErrorClass(c.code), c.errorClass);
        EXPECT_EQ(GetSubsystem(c.code), c.subsystem);
        EXPECT_EQ(GetSubsystemCode(c.code), c.subsystemCode);
        EXPECT_EQ(GetFileNo(c.code), c.fileNo);
        EXPECT_EQ(GetLineNo(c.code), c.lineNo);
        // Failure goes with the top bit: classes 8 and 15 set it and make the code negative, while
        // 0, 2 and 4 do not.
        EXPECT_EQ(IsFailure(c.code), c.failure);
    }
}

TEST(ResultCode, NamedCodeCarriesTheLineOfItsStatement) {
    EXPECT_EQ(InfoAlreadyInContainerAtLine70(), static_cast<ResultCode>(0x200002F6011F0046));
    EXPECT_EQ(ErrParticipantInitFailAtLine84(), static_cast<ResultCode>(0x8060001700080054));
    constexpr ResultCode sedeOk = ZV_RESULT_CODE(SUCCESS, SEDE, OK, SEDE_CommonUtils_cpp);
    static_assert(GetSubsystem(sedeOk) == 8 && GetFileNo(sedeOk) == 0x80042 && GetErrorClass(sedeOk) == 0);
    // sedeOk is built two lines above this one, so keep that distance when adding lines here.
    EXPECT_EQ(GetLineNo(sedeOk), static_cast<std::uint32_t>(__LINE__ - 2));
}

// The returning statement of each code below stands at the line its name gives.
// clang-format off
#line 70
ResultCode InfoAlreadyInContainerAtLine70() { return ZV_RESULT_CODE(INFO, OMG, AlreadyInContainer, OMG_AttributeContainer_cpp); }
#line 84
ResultCode ErrParticipantInitFailAtLine84() { return ZV_RESULT_CODE(ERR, DDS, ParticipantInitFail, DDS_NorthCLIParticipant_CPP); }
// clang-format on

TEST(ResultCode, FixedLineCodeIgnoresWhereItStands) {
    EXPECT_EQ(ZV_RESULT_CODE_AT(INFO, OMG, AlreadyInContainer, OMG_AttributeContainer_cpp, 70),
              InfoAlreadyInContainerAtLine70());
}

}  // namespace

/*
 * Checks the Sha1 class against OpenSSL and against fixed digests. Input reaches it as streams
 * through Update, and Final returns the digest and leaves the object ready for the next one; the
 * tests reuse one object on purpose to exercise that. DigestOfTextAndNumber is compared with the
 * digest of the joined text.
 */
#include "Sha1.h"
#include "testsupport/Hex.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace Varnix::PF::Service {
namespace {

// The buffer has room for the largest digest OpenSSL knows and is then cut to the size reported,
// 20 bytes for SHA-1.
std::vector<std::uint8_t> Oracle(const std::string& input) {
    std::vector<std::uint8_t> digest(EVP_MAX_MD_SIZE);
    unsigned int size = 0;
    EXPECT_EQ(EVP_Digest(input.data(), input.size(), digest.data(), &size, EVP_sha1(), nullptr), 1);
    digest.resize(size);
    return digest;
}

std::vector<std::uint8_t> Digest(Sha1& sha, const std::string& input) {
    std::istringstream stream(input);
    sha.Update(stream);
    return sha.Final();
}

using Varnix::Testing::HexDigits;

TEST(Sha1, AgreesWithOpenSslOnRandomInputsOfEveryLength) {
    // The fixed seed makes a failure repeatable.
    std::mt19937 random(20261213);
    Sha1 sha;  // one context for all: Final must leave it ready for the next digest
    // Up to 300 bytes passes the edges of the 64-byte block several times, where padding changes.
    for (std::size_t length = 0; length <= 300; ++length) {
        std::string input(length, '\0');
        for (char& c : input) {
            c = static_cast<char>(random());
        }
        ASSERT_EQ(Digest(sha, input), Oracle(input)) << "length " << length;
    }
}

TEST(Sha1, StandardExamples) {
    Sha1 sha;
    EXPECT_EQ(HexDigits(Digest(sha, "abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(HexDigits(Digest(sha, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    EXPECT_EQ(HexDigits(Digest(sha, std::string(1000000, 'a'))), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    // Final without an Update gives the digest of empty input, so nothing of the million
    // characters may remain.
    EXPECT_EQ(HexDigits(sha.Final()), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST(Sha1, InputFedInPiecesGivesTheSameDigest) {
    std::string input(200, 'x');
    for (std::size_t i = 0; i < input.size(); ++i) {
        input[i] = static_cast<char>(i * 7);
    }
    Sha1 sha;
    // The cuts lie around the block size of 64, so the second piece meets a block that is partly
    // filled, just filled or just begun.
    for (std::size_t cut : {1u, 55u, 63u, 64u, 65u, 130u}) {
        std::istringstream first(input.substr(0, cut));
        std::istringstream second(input.substr(cut));
        sha.Update(first);
        sha.Update(second);
        EXPECT_EQ(sha.Final(), Oracle(input)) << "cut at " << cut;
    }
}

TEST(Sha1, DigestOfTextAndNumberAppendsTheDecimalText) {
    struct Case {
        std::string text;
        std::int64_t number;
        std::string input;
    };
    // The number follows without a separator and keeps its sign; 4294967295 must not turn into -1.
    const Case cases[] = {
        {"", 0, "0"},
        {"abc", -5, "abc-5"},
        {"0123456789abcdef0123", 4294967295, "0123456789abcdef01234294967295"},
        {"0123456789abcdef0123", 7, "0123456789abcdef01237"},
    };
    Sha1 sha;
    for (const Case& c : cases) {
        EXPECT_EQ(sha.DigestOfTextAndNumber(c.text, c.number), Oracle(c.input)) << c.input;
    }
}

}  // namespace
}  // namespace Varnix::PF::Service

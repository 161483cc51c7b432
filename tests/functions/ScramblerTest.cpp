// The scrambler's output is stored for every user: these vectors pin it, so a change of
// the constants or of the algorithm (which would lock every user out) fails here. They
// were computed by a separate implementation written from the algorithm's description.

#include "shared/Scrambler.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using valmo::EncriptaClave;
using valmo::EncriptaClaveBytes;

namespace {

std::string Hex(const std::string& bytes) {
    static const char* d = "0123456789abcdef";
    std::string r;
    for (unsigned char c : bytes) {
        r += d[c >> 4];
        r += d[c & 15];
    }
    return r;
}

TEST(Scrambler, KnownVectors) {
    struct Caso {
        const char* utf8;
        const char* hex;
    };
    const Caso casos[] = {
        {"", ""},                                  // empty stays empty
        {"A", "85"},                               // odd, nothing to swap
        {"ABC", "6bc7a0"},                         // odd: last character stays in place
        {"DEMO", "869f22df"},                      // even (the demonstration user's key)
        {"ÑANDÚ", "96298d9bfc"},                   // accented capitals, one byte each
        {"CONTRASEÑA1", "d447c323875eb4f7abb594"}, // longer than the rotation table
        {"XOXXXX", "0025bcf1f549"},                // a 0 byte first: still six bytes
        {"XXXXXPX", "1c9aec730091d7"},             // a 0 byte inside
    };
    for (const auto& c : casos) {
        const std::string r = EncriptaClave(c.utf8);
        EXPECT_EQ(Hex(r), c.hex) << c.utf8;
    }
}

TEST(Scrambler, WorksOnWindows1252Bytes) {
    // One byte per character: Ñ is 0xD1 and € is 0x80, as the database hands them over.
    EXPECT_EQ(EncriptaClave("ÑÁ€"), EncriptaClaveBytes("\xD1\xC1\x80"));
    EXPECT_EQ(EncriptaClave("ÑÁ€").size(), 3u);
    // The raw form keeps a 0 byte of its input as a character.
    EXPECT_EQ(EncriptaClaveBytes(std::string("A\0B", 3)).size(), 3u);
}

TEST(Scrambler, RefusesWhatWindows1252CannotHold) {
    EXPECT_THROW(EncriptaClave("CLAVE中"), std::invalid_argument);
    EXPECT_THROW(EncriptaClave("\xC3"), std::invalid_argument); // cut UTF-8 sequence
    EXPECT_THROW(EncriptaClave("\xFF\xFE"), std::invalid_argument);
}

TEST(Scrambler, SwapsNeighbourPairsFirst) {
    // The same characters in another order must not give the same key.
    EXPECT_NE(EncriptaClave("AB"), EncriptaClave("BA"));
    EXPECT_NE(EncriptaClave("ABCD"), EncriptaClave("BADC"));
}

} // namespace

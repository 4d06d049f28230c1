/*
 * Checks SHA-1 and SHA-256 helpers against published digests, then checks that hashing a file
 * gives the same result as hashing its bytes in memory.
 */
#include "toolkit/base/digest.h"

#include "toolkit/base/files.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

TEST(Digest, MatchesKnownVectors) {
    struct Case {
        std::string input;
        const char* sha1;
        const char* sha256;
    };
    // The third input is built with its length because a bare literal would end at the NUL. The
    // last is 56 bytes long, which leaves no room for the padding and length in one 64-byte block,
    // so a second block is needed.
    const Case cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string("a\0b", 3), "4a3dec2d1f8245280855c42db0ee4239f917fdb8",
         "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tk::sha1Hex(c.input), c.sha1);
        EXPECT_EQ(tk::sha256Hex(c.input), c.sha256);
        EXPECT_EQ(tk::toHex(tk::sha256(c.input)), tk::sha256Hex(c.input));
    }
}

TEST(Digest, OfAFileEqualsDigestOfItsBytes) {
    QTemporaryDir dir;
    const std::filesystem::path file = dir.path().toStdString() + "/big.bin";
    std::string bytes(200'000, '\0');
    // The pattern runs through all 256 byte values, NUL included, so reading the file as text
    // would show.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    tk::writeFileAtomically(file, bytes);
    EXPECT_EQ(tk::sha1HexOfFile(file), tk::sha1Hex(bytes));
    EXPECT_EQ(tk::sha256HexOfFile(file), tk::sha256Hex(bytes));
    // A missing file must raise an error and not yield the digest of empty input.
    EXPECT_THROW(tk::sha256HexOfFile(file.string() + ".missing"), tk::FileError);
}

}  // namespace

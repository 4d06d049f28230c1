/*
 * Computes SHA-1 and SHA-256 through OpenSSL's EVP interface. Both input routes share the same
 * steps: begin makes a started context, updates feed it, and finish takes the result out.
 * In-memory data goes in as one update through digest, while digestFile feeds a file chunk by
 * chunk; toHex turns the raw bytes into text.
 */
#include "toolkit/base/digest.h"

#include "toolkit/base/files.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace tk {

namespace {

// Ties the context to a unique_ptr, so it is freed on a throw as well as on a normal return.
struct CtxDeleter {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_MD_CTX, CtxDeleter>;

Ctx begin(const EVP_MD* md) {
    Ctx ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) {
        throw std::runtime_error("digest: cannot initialise");
    }
    return ctx;
}

std::vector<std::uint8_t> finish(EVP_MD_CTX* ctx) {
    unsigned char out[EVP_MAX_MD_SIZE];
    // OpenSSL writes the actual length here, 20 for SHA-1 or 32 for SHA-256, so only that part of
    // the maximum-size buffer is returned.
    unsigned int n = 0;
    if (EVP_DigestFinal_ex(ctx, out, &n) != 1) throw std::runtime_error("digest: cannot finish");
    return std::vector<std::uint8_t>(out, out + n);
}

std::vector<std::uint8_t> digest(const EVP_MD* md, std::string_view data) {
    Ctx ctx = begin(md);
    if (EVP_DigestUpdate(ctx.get(), data.data(), data.size()) != 1) {
        throw std::runtime_error("digest: cannot update");
    }
    return finish(ctx.get());
}

std::string digestFile(const EVP_MD* md, const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw FileError(path, "cannot open for reading", errno);
    Ctx ctx = begin(md);
    std::vector<char> buf(1 << 16);
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        // The last read normally comes up short and sets the fail flag, so the byte count, not the
        // stream state, says what there is to hash.
        const std::streamsize got = in.gcount();
        if (got > 0) EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<std::size_t>(got));
    }
    // Reaching the end also stops the loop; badbit is what marks a real read error.
    if (in.bad()) throw FileError(path, "cannot read", errno);
    return toHex(finish(ctx.get()));
}

}  // namespace

std::string toHex(const std::uint8_t* data, std::size_t n) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        // High nibble first: 0xA7 becomes "a7".
        out += kHex[data[i] >> 4];
        out += kHex[data[i] & 0x0F];
    }
    return out;
}

std::vector<std::uint8_t> sha1(std::string_view data) { return digest(EVP_sha1(), data); }
std::vector<std::uint8_t> sha256(std::string_view data) { return digest(EVP_sha256(), data); }
std::string sha1Hex(std::string_view data) { return toHex(sha1(data)); }
std::string sha256Hex(std::string_view data) { return toHex(sha256(data)); }
std::string sha1HexOfFile(const std::filesystem::path& path) { return digestFile(EVP_sha1(), path); }
std::string sha256HexOfFile(const std::filesystem::path& path) { return digestFile(EVP_sha256(), path); }

}  // namespace tk

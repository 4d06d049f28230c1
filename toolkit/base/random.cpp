/*
 * Supplies random bytes and derives numbers, strings and UUIDs from them, and converts 64-bit
 * values to and from base 36. Random builds its helpers on the virtual fill, so a source needs to
 * provide just fill and isSecure. The free functions share the one instance behind secureRandom,
 * whose mutex guards its state; SeededRandom has no lock.
 */
#include "toolkit/base/random.h"

#include <openssl/rand.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>

namespace tk {

namespace {

class SystemRandom final : public Random {
public:
    void fill(std::uint8_t* out, std::size_t n) override {
        std::lock_guard lock(mutex_);
        if (secure_) {
            while (n > 0) {
                // RAND_bytes takes an int length, so a large request goes in pieces of at most 1
                // MiB.
                const int chunk = static_cast<int>(std::min<std::size_t>(n, 1 << 20));
                if (RAND_bytes(out, chunk) != 1) {
                    // The switch is permanent, as nothing sets secure_ back. out and n have
                    // already moved past the chunks served, so the fallback fills just the rest.
                    secure_ = false;
                    break;
                }
                out += chunk;
                n -= static_cast<std::size_t>(chunk);
            }
            if (secure_) return;
        }
        if (!fallback_) {
            std::random_device rd;
            std::seed_seq seq{rd(), rd(), rd(), rd(),
                              static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()),
                              static_cast<unsigned>(std::hash<std::thread::id>{}(std::this_thread::get_id()))};
            fallback_ = std::make_unique<std::mt19937_64>(seq);
        }
        while (n > 0) {
            const std::uint64_t v = (*fallback_)();
            const std::size_t k = std::min<std::size_t>(n, sizeof v);
            std::memcpy(out, &v, k);
            out += k;
            n -= k;
        }
    }
    bool isSecure() const override {
        std::lock_guard lock(mutex_);
        return secure_;
    }

private:
    mutable std::mutex mutex_;
    bool secure_ = true;
    std::unique_ptr<std::mt19937_64> fallback_;
};

}  // namespace

std::vector<std::uint8_t> Random::bytes(std::size_t n) {
    std::vector<std::uint8_t> out(n);
    if (n) fill(out.data(), n);
    return out;
}

std::uint64_t Random::nextUint64() {
    std::uint64_t v;
    fill(reinterpret_cast<std::uint8_t*>(&v), sizeof v);
    return v;
}

// For max 10, 2^64 leaves a remainder of 6, so limit is UINT64_MAX - 6 and the six highest values
// are drawn again; the values kept number a multiple of 10. A power of two rejects nothing.
std::uint64_t Random::nextInt(std::uint64_t max) {
    if (max == 0) throw std::invalid_argument("Random::nextInt: max must be positive");
    // Reject the top partial range so every value is equally likely.
    const std::uint64_t limit = UINT64_MAX - (UINT64_MAX % max + 1) % max;
    std::uint64_t v;
    do {
        v = nextUint64();
    } while (v > limit);
    return v % max;
}

// Keeps the top 53 bits, as many as a double's significand holds, and scales them by 2^-53. The
// largest result is 1 - 2^-53, so 1 itself never comes out.
double Random::nextDouble() { return static_cast<double>(nextUint64() >> 11) * 0x1.0p-53; }

std::string Random::string(std::size_t n, std::string_view alphabet) {
    if (alphabet.empty()) throw std::invalid_argument("Random::string: empty alphabet");
    std::string out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) out += alphabet[nextInt(alphabet.size())];
    return out;
}

Random& secureRandom() {
    static SystemRandom instance;
    return instance;
}

SeededRandom::SeededRandom(std::uint64_t seed) : state_(seed) {}

// splitmix64: small, fast and fully determined by the seed.
std::uint64_t SeededRandom::next() {
    // The addition alone changes state_; the mixing works on a copy, so an output depends just on
    // the seed and the number of steps taken.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Each call starts on a new 64-bit step and drops the unused bytes of its last one. Two fills of 4
// bytes therefore use two steps and differ from one fill of 8, so repeatable results need the same
// call sizes.
void SeededRandom::fill(std::uint8_t* out, std::size_t n) {
    while (n > 0) {
        const std::uint64_t v = next();
        const std::size_t k = std::min<std::size_t>(n, sizeof v);
        std::memcpy(out, &v, k);
        out += k;
        n -= k;
    }
}

std::vector<std::uint8_t> secureRandomBytes(std::size_t n) { return secureRandom().bytes(n); }

std::string randomString(std::size_t n, std::string_view alphabet) {
    return secureRandom().string(n, alphabet);
}

std::string uuidV4() {
    std::uint8_t b[16];
    secureRandom().fill(b, sizeof b);
    // The high half of byte 6 becomes 4, the version, and the top two bits of byte 8 become 10,
    // the variant. The other 122 bits stay random.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (int i = 0; i < 16; ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += kHex[b[i] >> 4];
        out += kHex[b[i] & 0x0F];
    }
    return out;
}

std::string toBase36(std::uint64_t value) {
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    // The largest 64-bit value takes 13 digits, so 16 places are enough. Digits come lowest first
    // and are stored from the end: 71 gives z, then 1, and reads 1z.
    char buf[16];
    int i = sizeof buf;
    // Runs at least once, so 0 becomes "0" and not an empty text.
    do {
        buf[--i] = kDigits[value % 36];
        value /= 36;
    } while (value != 0);
    return std::string(buf + i, buf + sizeof buf);
}

std::optional<std::uint64_t> fromBase36(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (const char c : text) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'z') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'Z') d = c - 'A' + 10;
        else return std::nullopt;
        // Tested before multiplying, because unsigned overflow would wrap silently: v * 36 + d
        // fits exactly when v is at most (UINT64_MAX - d) / 36.
        if (v > (UINT64_MAX - static_cast<std::uint64_t>(d)) / 36) return std::nullopt;
        v = v * 36 + static_cast<std::uint64_t>(d);
    }
    return v;
}

}  // namespace tk

#pragma once
// Random numbers for identifiers and secrets, UUIDs and base-36 text.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tk {

// A source of random values. The process-wide one (secureRandom) draws from the
// operating system's cryptographically secure source through OpenSSL; when that
// reports it cannot serve, it falls back to a pseudo-random generator seeded from
// the clock and std::random_device.
class Random {
public:
    virtual ~Random() = default;
    virtual void fill(std::uint8_t* out, std::size_t n) = 0;
    virtual bool isSecure() const = 0;

    std::vector<std::uint8_t> bytes(std::size_t n);
    std::uint64_t nextUint64();
    // Uniform in [0, max); max must be positive.
    std::uint64_t nextInt(std::uint64_t max);
    // Uniform in [0, 1).
    double nextDouble();
    // n characters, each drawn uniformly from the alphabet (which must not be empty).
    std::string string(std::size_t n, std::string_view alphabet);
};

// Created on first use and kept for the whole run; safe to use from any thread.
Random& secureRandom();

// A repeatable generator: the same seed gives the same sequence on every run.
class SeededRandom final : public Random {
public:
    explicit SeededRandom(std::uint64_t seed);
    void fill(std::uint8_t* out, std::size_t n) override;
    bool isSecure() const override { return false; }

private:
    std::uint64_t next();
    std::uint64_t state_;
};

inline constexpr std::string_view kLowerAlnum = "abcdefghijklmnopqrstuvwxyz0123456789";

std::vector<std::uint8_t> secureRandomBytes(std::size_t n);
// n characters drawn uniformly from the alphabet with the secure source.
std::string randomString(std::size_t n, std::string_view alphabet = kLowerAlnum);

// A random (version 4) UUID in its 36-character lower-case text form.
std::string uuidV4();

// Base 36 with digits 0-9 then a-z.
std::string toBase36(std::uint64_t value);
// Accepts upper- and lower-case letters; nothing on empty text, a bad digit or overflow.
std::optional<std::uint64_t> fromBase36(std::string_view text);

}  // namespace tk

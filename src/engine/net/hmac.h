// SHA-256 and HMAC-SHA-256 (FIPS 180-4, RFC 2104), portable C++ so the
// browser build signs the same way as the desktop. Used to sign requests to
// the leaderboard service with the player's secret.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace ve {

std::array<uint8_t, 32> Sha256(std::string_view data);
std::array<uint8_t, 32> HmacSha256(std::string_view key, std::string_view message);
// Lower-case hex of the HMAC (64 characters).
std::string HmacSha256Hex(std::string_view key, std::string_view message);
// The same into a buffer (64 hex digits and a terminating zero): no allocation.
void HmacSha256Hex(std::string_view key, std::string_view message, char (&out)[65]);
std::string ToHex(const uint8_t* p, size_t n);
// Compares in time independent of where the texts differ.
bool ConstantTimeEqual(std::string_view a, std::string_view b);

}  // namespace ve

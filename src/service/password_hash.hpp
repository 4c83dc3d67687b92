#pragma once
// Salted PBKDF2-HMAC-SHA256 password hashes in the text form
// "pbkdf2:sha256:<iterations>$<salt>$<64 lower-case hex digits>".

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace labeld::service {

inline constexpr std::uint32_t PBKDF2_ITERATIONS = 260000;
inline constexpr std::size_t SALT_LENGTH = 16;

// Characters drawn uniformly from the 62 letters and digits with a secure random source.
// Throws std::runtime_error when the random source fails.
std::string random_alphanumeric(std::size_t length);

// A new hash of `password` (its UTF-8 bytes) with a fresh salt. Throws as random_alphanumeric.
std::string generate_password_hash(std::string_view password);

// True when `password` hashes to the stored digest; the digests are compared in constant
// time. A stored hash that is malformed or names another method fails the check.
bool check_password_hash(std::string_view stored_hash, std::string_view password);

// The first 32-byte block of PBKDF2 with HMAC-SHA256 (RFC 8018), which is the whole key.
std::array<unsigned char, 32> pbkdf2_hmac_sha256(std::string_view password, std::string_view salt,
                                                 std::uint32_t iterations);

}  // namespace labeld::service

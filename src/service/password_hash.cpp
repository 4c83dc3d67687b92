#include "service/password_hash.hpp"

#include <charconv>
#include <cstring>
#include <stdexcept>

// Every login pays 2 x 260000 SHA-256 compressions. The one-shot APIs re-hash the HMAC
// pads for each of them; running the compression directly on states saved after the pads
// halves the work. OpenSSL 3 marks those low-level calls deprecated, hence this switch,
// kept to this file.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

namespace labeld::service {
namespace {

constexpr std::string_view SALT_CHARS = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::string_view METHOD_PREFIX = "pbkdf2:sha256:";
constexpr std::size_t BLOCK_SIZE = 64;

void store_state(const SHA256_CTX& context, unsigned char* out) {
  for (int word = 0; word < 8; ++word) {
    const auto value = context.h[word];
    out[4 * word] = static_cast<unsigned char>(value >> 24);
    out[4 * word + 1] = static_cast<unsigned char>(value >> 16);
    out[4 * word + 2] = static_cast<unsigned char>(value >> 8);
    out[4 * word + 3] = static_cast<unsigned char>(value);
  }
}

std::string to_hex(const std::array<unsigned char, 32>& bytes) {
  constexpr char HEX_DIGITS[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * bytes.size());
  for (const unsigned char byte : bytes) {
    hex += HEX_DIGITS[byte >> 4];
    hex += HEX_DIGITS[byte & 0xF];
  }
  return hex;
}

std::string make_hash(std::string_view password, std::string_view salt, std::uint32_t iterations) {
  std::string hash(METHOD_PREFIX);
  hash += std::to_string(iterations);
  hash += '$';
  hash += salt;
  hash += '$';
  hash += to_hex(pbkdf2_hmac_sha256(password, salt, iterations));
  return hash;
}

}  // namespace

std::array<unsigned char, 32> pbkdf2_hmac_sha256(std::string_view password, std::string_view salt,
                                                 std::uint32_t iterations) {
  unsigned char key[BLOCK_SIZE] = {};
  if (password.size() > BLOCK_SIZE) {
    SHA256(reinterpret_cast<const unsigned char*>(password.data()), password.size(), key);
  } else {
    std::memcpy(key, password.data(), password.size());
  }
  unsigned char pad[BLOCK_SIZE];
  SHA256_CTX inner;
  SHA256_CTX outer;
  for (std::size_t k = 0; k < BLOCK_SIZE; ++k) {
    pad[k] = key[k] ^ 0x36;
  }
  SHA256_Init(&inner);
  SHA256_Update(&inner, pad, BLOCK_SIZE);
  for (std::size_t k = 0; k < BLOCK_SIZE; ++k) {
    pad[k] = key[k] ^ 0x5c;
  }
  SHA256_Init(&outer);
  SHA256_Update(&outer, pad, BLOCK_SIZE);
  OPENSSL_cleanse(key, sizeof key);
  OPENSSL_cleanse(pad, sizeof pad);

  // U1 = HMAC(password, salt || block index 1)
  std::array<unsigned char, 32> result;
  SHA256_CTX context = inner;
  static constexpr unsigned char FIRST_BLOCK_INDEX[4] = {0, 0, 0, 1};
  SHA256_Update(&context, salt.data(), salt.size());
  SHA256_Update(&context, FIRST_BLOCK_INDEX, sizeof FIRST_BLOCK_INDEX);
  SHA256_Final(result.data(), &context);
  context = outer;
  SHA256_Update(&context, result.data(), result.size());
  SHA256_Final(result.data(), &context);

  // Every later U is the HMAC of the previous 32 bytes: after the 64-byte pad that is one
  // final block of 32 data bytes and the padding for a 96-byte (768-bit) message, for the
  // inner and for the outer hash alike.
  unsigned char block[BLOCK_SIZE] = {};
  std::memcpy(block, result.data(), result.size());
  block[32] = 0x80;
  block[62] = 0x03;
  for (std::uint32_t round = 1; round < iterations; ++round) {
    context = inner;
    SHA256_Transform(&context, block);
    store_state(context, block);
    context = outer;
    SHA256_Transform(&context, block);
    store_state(context, block);
    for (std::size_t k = 0; k < result.size(); ++k) {
      result[k] ^= block[k];
    }
  }
  OPENSSL_cleanse(&inner, sizeof inner);
  OPENSSL_cleanse(&outer, sizeof outer);
  OPENSSL_cleanse(&context, sizeof context);
  return result;
}

std::string random_alphanumeric(std::size_t length) {
  // 248 = 4 x 62: bytes from 248 up are dropped so that every character is equally likely.
  constexpr unsigned UNBIASED_LIMIT = 248;
  std::string salt;
  salt.reserve(length);
  unsigned char random[64];
  while (salt.size() < length) {
    if (RAND_bytes(random, sizeof random) != 1) {
      throw std::runtime_error("the secure random source failed");
    }
    for (const unsigned char byte : random) {
      if (byte < UNBIASED_LIMIT && salt.size() < length) {
        salt += SALT_CHARS[byte % SALT_CHARS.size()];
      }
    }
  }
  return salt;
}

std::string generate_password_hash(std::string_view password) {
  return make_hash(password, random_alphanumeric(SALT_LENGTH), PBKDF2_ITERATIONS);
}

bool check_password_hash(std::string_view stored_hash, std::string_view password) {
  const std::size_t first = stored_hash.find('$');
  if (first == std::string_view::npos) {
    return false;
  }
  const std::size_t second = stored_hash.find('$', first + 1);
  if (second == std::string_view::npos) {
    return false;
  }
  const std::string_view method = stored_hash.substr(0, first);
  const std::string_view salt = stored_hash.substr(first + 1, second - first - 1);
  const std::string_view digest = stored_hash.substr(second + 1);
  if (!method.starts_with(METHOD_PREFIX)) {
    return false;
  }
  const std::string_view count = method.substr(METHOD_PREFIX.size());
  std::uint32_t iterations = 0;
  const auto parsed = std::from_chars(count.data(), count.data() + count.size(), iterations);
  if (parsed.ec != std::errc() || parsed.ptr != count.data() + count.size() || iterations == 0) {
    return false;
  }
  const std::string computed = to_hex(pbkdf2_hmac_sha256(password, salt, iterations));
  // The length of a digest is no secret; where the texts differ is.
  return computed.size() == digest.size() && CRYPTO_memcmp(computed.data(), digest.data(), digest.size()) == 0;
}

}  // namespace labeld::service

/*
 * Keeps HMAC-SHA256 digests of authorization headers, keyed with 32 random bytes drawn at
 * construction and wiped at destruction, each with the time it expires. Both lookups and
 * insertions hash outside the mutex, then lock to scan or change the list. Each insertion first
 * drops expired entries and any earlier digest of the same header, so a header has at most one
 * entry.
 */
#include "service/verified_logins.hpp"

#include <algorithm>
#include <stdexcept>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

namespace labeld::service {

VerifiedLogins::VerifiedLogins(Clock::duration lifetime, std::size_t capacity)
    : lifetime_(lifetime), capacity_(capacity) {
  if (RAND_bytes(key_.data(), static_cast<int>(key_.size())) != 1) {
    throw std::runtime_error("the secure random source failed");
  }
  entries_.reserve(capacity_);
}

VerifiedLogins::~VerifiedLogins() { OPENSSL_cleanse(key_.data(), key_.size()); }

VerifiedLogins::Digest VerifiedLogins::digest_of(std::string_view authorization) const {
  Digest digest;
  unsigned int length = 0;
  if (HMAC(EVP_sha256(), key_.data(), static_cast<int>(key_.size()),
           reinterpret_cast<const unsigned char*>(authorization.data()), authorization.size(), digest.data(),
           &length) == nullptr ||
      length != digest.size()) {
    throw std::runtime_error("HMAC-SHA256 failed");
  }
  return digest;
}

bool VerifiedLogins::contains(std::string_view authorization, Clock::time_point now) const {
  const Digest digest = digest_of(authorization);
  const std::lock_guard lock(mutex_);
  bool found = false;
  for (const Entry& entry : entries_) {
    const bool same = CRYPTO_memcmp(entry.digest.data(), digest.data(), digest.size()) == 0;
    // Bitwise & and |= stand in for && and a break, so every entry costs the same whether or not
    // it matches.
    found |= same & (now < entry.expires);
  }
  return found;
}

void VerifiedLogins::remember(std::string_view authorization, Clock::time_point now) {
  if (capacity_ == 0) return;
  const Digest digest = digest_of(authorization);
  const std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const Entry& entry) {
    return now >= entry.expires || CRYPTO_memcmp(entry.digest.data(), digest.data(), digest.size()) == 0;
  });
  // After the purge the list is still full only when every entry is live; the one expiring soonest
  // is dropped, so the size never exceeds capacity.
  if (entries_.size() == capacity_) {
    entries_.erase(std::ranges::min_element(entries_, {}, &Entry::expires));
  }
  entries_.push_back(Entry{digest, now + lifetime_});
}

}  // namespace labeld::service

// The cost of a login to a protected route: one check of the administrator's hash, or
// none for a header that passed it a moment ago.

#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include "service/auth.hpp"
#include "service/password_hash.hpp"

namespace {

void check_of_the_administrator_hash(benchmark::State& state) {
  const std::string hash = labeld::service::generate_password_hash("correct horse battery");
  for (auto _ : state) {
    benchmark::DoNotOptimize(labeld::service::check_password_hash(hash, "correct horse battery"));
  }
}
BENCHMARK(check_of_the_administrator_hash)->Unit(benchmark::kMillisecond);

// A logged-in request after the first: its header was checked once and is remembered.
void login_of_a_remembered_header(benchmark::State& state) {
  labeld::service::set_up_auth("correct horse battery");
  labeld::http::Request request;
  request.client_address = "192.168.1.20";
  request.headers.emplace_back("Authorization", "Basic YWRtaW46Y29ycmVjdCBob3JzZSBiYXR0ZXJ5");
  if (labeld::service::check_login(request)) state.SkipWithError("the first login failed");
  for (auto _ : state) {
    benchmark::DoNotOptimize(labeld::service::check_login(request));
  }
}
BENCHMARK(login_of_a_remembered_header)->Unit(benchmark::kMicrosecond);

// The library's one-shot PBKDF2 with the same parameters, for comparison.
void library_pbkdf2(benchmark::State& state) {
  const std::string password = "correct horse battery";
  const std::string salt = "Ab3dEf7hIj9lMn0p";
  unsigned char key[32];
  for (auto _ : state) {
    PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                      reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                      static_cast<int>(labeld::service::PBKDF2_ITERATIONS), EVP_sha256(), sizeof key, key);
    benchmark::DoNotOptimize(key);
  }
}
BENCHMARK(library_pbkdf2)->Unit(benchmark::kMillisecond);

}  // namespace

// Clients that try to use up the service's memory, descriptors or disk without a login.

#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "http/open_file_limit.hpp"
#include "load/load_support.hpp"
#include "support/http_client.hpp"
#include "support/raw_connection.hpp"
#include "support/service_process.hpp"

namespace labeld {
namespace {

using namespace testing_support;

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(HostileClients, BodiesWithoutLoginAreRefusedBeforeTheyAreSent) {
  ServiceProcess service;
  // Ten bodies of 63 MiB, announced: were they read, the service would hold 630 MiB.
  const std::string head =
      "POST /print_label_wysiwyg HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
      "Content-Length: 66060288\r\nExpect: 100-continue\r\n\r\n";
  std::vector<RawConnection> clients(10);
  for (RawConnection& client : clients) ASSERT_TRUE(client.send(head));
  for (std::size_t i = 0; i < clients.size(); ++i) {
    const std::optional<std::string> answer = clients[i].receive(seconds(2));
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->starts_with("HTTP/1.1 401 UNAUTHORIZED\r\n"))
        << "client " << i << ": " << answer->substr(0, 60);
  }
}

TEST(HostileClients, LongTargetsAreLoggedCut) {
  ServiceProcess service;
  const auto log_size = [&] { return std::filesystem::file_size(service.work_dir() / "printer_backend.log"); };
  const auto before = log_size();
  const std::string request = make_request("GET", "/" + std::string(32000, 'a'));
  constexpr int REQUESTS = 100;
  for (int i = 0; i < REQUESTS; ++i) ASSERT_EQ(send_raw(request, 5000, seconds(2)).status, 404);
  // A record's time, address and status take about a hundred bytes besides the request line.
  EXPECT_LT(log_size() - before, REQUESTS * 2200u);
}

struct LimitCase {
  const char* name;
  rlim_t soft;
  rlim_t hard;
};

void PrintTo(const LimitCase& limit, std::ostream* out) { *out << limit.name; }

class OpenFileLimit : public ::testing::TestWithParam<LimitCase> {};

// A service manager starts the service with 1024 open files; idle clients must not use
// them all up. With a higher hard limit the service raises its own; without, it drops the
// oldest idle clients to make room.
TEST_P(OpenFileLimit, TwoThousandIdleConnectionsLeaveRoomForARequest) {
  constexpr std::size_t IDLE = 2000;
  ASSERT_TRUE(http::raise_open_file_limit() >= IDLE + 100) << "the test itself needs a descriptor per connection";
  rlimit own{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);

  ServiceOptions options;
  options.open_file_limit = {GetParam().soft, std::min(GetParam().hard, own.rlim_max)};
  ServiceProcess service(options);
  // A service that has stopped accepting leaves a connection waiting in its backlog.
  std::vector<RawConnection> idle;
  ASSERT_NO_THROW(idle = open_idle_connections(IDLE, "GET /history HTTP/1.1\r\n", seconds(5)));

  const HttpAnswer answer = send_raw(authorised_request("GET", "/history"), 5000, seconds(2));
  EXPECT_EQ(answer.status, 200) << "no answer within 2 s";
}

INSTANTIATE_TEST_SUITE_P(HostileClients, OpenFileLimit,
                         ::testing::Values(LimitCase{"RaisedToTheHardLimit", 1024, 8192},
                                           LimitCase{"HardLimitOf1024", 1024, 1024}),
                         [](const ::testing::TestParamInfo<LimitCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace labeld

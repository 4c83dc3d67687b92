/*
 * Keeps a loopback TCP port busy for a test: the constructor binds and listens but never accepts,
 * so connections queue in its backlog, and the destructor's close frees the port.
 */
#include "support/port_holder.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace labeld::testing_support {

PortHolder::PortHolder(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  if (fd_ < 0) throw std::runtime_error("socket failed");
  // A port that a finished test's connections still linger on is free to hold.
  const int reuse = 1;
  ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // With port 0, bind picks a free port and getsockname reads back which one, so port() reports
  // the real number rather than 0.
  if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 8) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd_);
    throw std::runtime_error("cannot hold port " + std::to_string(port));
  }
  port_ = ntohs(address.sin_port);
}

PortHolder::~PortHolder() { ::close(fd_); }

}  // namespace labeld::testing_support

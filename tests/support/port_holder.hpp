#pragma once
// A port on 127.0.0.1 that another program holds: it listens and never accepts.

namespace labeld::testing_support {

class PortHolder {
 public:
  // Throws when `port` cannot be held; 0 holds a free port.
  explicit PortHolder(int port = 0);
  ~PortHolder();
  PortHolder(const PortHolder&) = delete;
  PortHolder& operator=(const PortHolder&) = delete;

  int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

}  // namespace labeld::testing_support

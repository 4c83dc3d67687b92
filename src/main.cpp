#include <unistd.h>

#include <cstdio>

#include "service/app.hpp"

int main() {
  const int status = labeld::service::run_service();
  // Detached threads (print worker, capture, connections) may still run: leave without
  // destructors so none of them sees its state torn down. Every log record is already flushed.
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(status);
}

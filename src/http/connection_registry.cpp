/*
 * Keeps the open sockets in a map keyed by growing ids under a mutex. add registers one and, when
 * over capacity, shuts down the first idle connection not yet dropped. request_read marks a
 * connection as being answered. An Entry removes its connection when destroyed. The shared flag
 * lets the connection's own thread see that it was hung up on.
 */
#include "http/connection_registry.hpp"

#include <sys/socket.h>

#include <utility>

namespace labeld::http {

ConnectionRegistry::Entry::Entry(Entry&& other) noexcept
    : registry_(std::exchange(other.registry_, nullptr)), id_(other.id_), dropped_(std::move(other.dropped_)) {}

ConnectionRegistry::Entry& ConnectionRegistry::Entry::operator=(Entry&& other) noexcept {
  if (this != &other) {
    if (registry_ != nullptr) registry_->remove(id_);
    registry_ = std::exchange(other.registry_, nullptr);
    id_ = other.id_;
    dropped_ = std::move(other.dropped_);
  }
  return *this;
}

ConnectionRegistry::Entry::~Entry() {
  if (registry_ != nullptr) registry_->remove(id_);
}

void ConnectionRegistry::Entry::request_read() {
  if (registry_ != nullptr) registry_->mark_read(id_);
}

ConnectionRegistry::Entry ConnectionRegistry::add(int fd) {
  auto dropped = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(mutex_);
  const std::uint64_t id = next_id_++;
  connections_.emplace(id, Connection{fd, true, dropped});
  // The new connection counts too: idle and last, it is itself shut down when no older one is idle
  // and undropped.
  if (connections_.size() > capacity_) drop_oldest_idle_locked();
  return Entry(*this, id, std::move(dropped));
}

bool ConnectionRegistry::drop_oldest_idle() {
  std::lock_guard lock(mutex_);
  return drop_oldest_idle_locked();
}

bool ConnectionRegistry::drop_oldest_idle_locked() {
  for (auto& [id, connection] : connections_) {
    // Connections already dropped are skipped, so each call hangs up on a further one instead of
    // the same socket again.
    if (!connection.idle || connection.dropped->load()) continue;
    connection.dropped->store(true);
    // Wakes the connection's thread out of its read, which then ends and closes the socket.
    ::shutdown(connection.fd, SHUT_RDWR);
    return true;
  }
  return false;
}

void ConnectionRegistry::remove(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  connections_.erase(id);
}

void ConnectionRegistry::mark_read(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  const auto found = connections_.find(id);
  if (found != connections_.end()) found->second.idle = false;
}

}  // namespace labeld::http

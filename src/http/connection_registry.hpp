#pragma once
// The open connections, so that the server can stay within its file descriptors: when
// there are more than it may hold, the oldest connection that has not yet delivered its
// request is hung up on to make room for a new one.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace labeld::http {

class ConnectionRegistry {
 public:
  // One connection's place in the registry; it leaves when this goes. Must go before the
  // socket is closed, so no hang-up ever reaches a descriptor number already reused.
  class Entry {
   public:
    Entry(ConnectionRegistry& registry, std::uint64_t id, std::shared_ptr<std::atomic<bool>> dropped)
        : registry_(&registry), id_(id), dropped_(std::move(dropped)) {}
    Entry(Entry&& other) noexcept;
    Entry& operator=(Entry&& other) noexcept;
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    ~Entry();

    // The request is in: from now on the connection is being answered, not idle.
    void request_read();
    // Whether the registry hung up on it to make room.
    bool dropped() const { return dropped_->load(); }

   private:
    ConnectionRegistry* registry_;
    std::uint64_t id_;
    std::shared_ptr<std::atomic<bool>> dropped_;
  };

  explicit ConnectionRegistry(std::size_t capacity) : capacity_(capacity) {}

  // Registers the socket `fd`. When more connections than the capacity are then open,
  // the oldest idle one is hung up on (shut down; its own thread closes it).
  Entry add(int fd);

  // Hangs up on the oldest connection that has not delivered its request; false when
  // every open connection is being answered.
  bool drop_oldest_idle();

 private:
  struct Connection {
    int fd;
    bool idle = true;
    std::shared_ptr<std::atomic<bool>> dropped;
  };

  void remove(std::uint64_t id);
  void mark_read(std::uint64_t id);
  bool drop_oldest_idle_locked();

  const std::size_t capacity_;
  std::mutex mutex_;
  std::uint64_t next_id_ = 0;
  std::map<std::uint64_t, Connection> connections_;  // ids grow, so the oldest comes first
};

}  // namespace labeld::http

// A gateway on a raw socket, for answers that a real HTTP server never
// gives: cut-off header sections, resets, dropped connections. It listens on
// 127.0.0.1 on a free port and serves every connection on a thread of its own.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace harness {

// A socket listening on 127.0.0.1 on a free port; -1 when that fails.
int listenOnLoopback();
int portOf(int fd);
// Writes all of data; false when the peer has gone.
bool sendAll(int fd, std::string_view data);
// The head of the next request on the connection (empty when none comes
// within five seconds), with its body read as far as Content-Length announces it.
std::string readRequest(int fd);

// A gateway's socket on 127.0.0.1 and the thread that serves it. A gateway
// calls finish() first in its destructor, before its own members go.
class LoopbackGateway {
 public:
  LoopbackGateway(const LoopbackGateway&) = delete;
  LoopbackGateway& operator=(const LoopbackGateway&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(portOf(listener_)); }

 protected:
  LoopbackGateway();
  ~LoopbackGateway();
  void start(std::function<void()> serve);
  void finish();
  // The next connection; -1 when none came within a moment.
  int acceptNext();

  const int listener_;
  std::atomic<bool> stop_{false};

 private:
  std::thread thread_;
};

// A gateway that does one scripted thing on every connection after it has
// read the first request, then closes it. It records the head of every
// first request it read.
class RawGateway : public LoopbackGateway {
 public:
  using Behaviour = std::function<void(int fd, const std::string& head)>;

  explicit RawGateway(Behaviour behaviour);
  // Answers every connection with these bytes.
  explicit RawGateway(std::string reply);
  ~RawGateway();

  std::vector<std::string> heads() const;

 private:
  void serve();

  Behaviour behaviour_;
  std::vector<std::thread> connections_;
  mutable std::mutex mutex_;
  std::vector<std::string> heads_;
};

}  // namespace harness

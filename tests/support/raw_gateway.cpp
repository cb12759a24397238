/*
 * Plays a scripted server for tests over loopback sockets. An accept thread hands each connection
 * to its own thread, which reads one request, records its head under the mutex, runs the behaviour
 * and closes the socket. On destruction the stop flag ends the accept loop, then the connection
 * threads are joined, and the listener closes last.
 */
#include "tests/support/raw_gateway.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace harness {

int listenOnLoopback() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // The zeroed port lets the kernel pick a free one, which portOf() reads back.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int portOf(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

bool sendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would kill
    // the test process.
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string readRequest(int fd) {
  std::string got;
  char buf[4096];
  auto more = [&] {
    pollfd p{fd, POLLIN, 0};
    // The five seconds apply to each wait for more bytes, not to the whole request.
    if (::poll(&p, 1, 5000) <= 0) return false;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    got.append(buf, static_cast<std::size_t>(n));
    return true;
  };
  std::size_t end;
  while ((end = got.find("\r\n\r\n")) == std::string::npos)
    if (!more()) return {};
  std::size_t length = 0;
  // A match past the head belongs to the body and is ignored; 18 is the length of the searched
  // text.
  if (auto at = got.find("\r\nContent-Length: "); at != std::string::npos && at < end)
    length = std::stoul(got.substr(at + 18));
  // With end at 100 and a length of 20, this reads until 124 bytes are there.
  while (got.size() < end + 4 + length)
    if (!more()) break;
  return got.substr(0, end + 4);
}

LoopbackGateway::LoopbackGateway() : listener_(listenOnLoopback()) {
  if (listener_ < 0) ADD_FAILURE() << "cannot listen on 127.0.0.1";
}

LoopbackGateway::~LoopbackGateway() {
  finish();
  if (listener_ >= 0) ::close(listener_);
}

void LoopbackGateway::start(std::function<void()> serve) {
  if (listener_ >= 0) thread_ = std::thread(std::move(serve));
}

void LoopbackGateway::finish() {
  stop_ = true;
  // The check lets the base destructor call this again after a derived one has.
  if (thread_.joinable()) thread_.join();
}

int LoopbackGateway::acceptNext() {
  pollfd p{listener_, POLLIN, 0};
  // The short wait lets serve() look at stop_ again about every 50 ms.
  if (::poll(&p, 1, 50) <= 0) return -1;
  return ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
}

RawGateway::RawGateway(Behaviour behaviour) : behaviour_(std::move(behaviour)) {
  start([this] { serve(); });
}

RawGateway::RawGateway(std::string reply)
    : RawGateway([reply = std::move(reply)](int fd, const std::string&) { sendAll(fd, reply); }) {}

RawGateway::~RawGateway() {
  // The accept thread must end first, since it appends to connections_.
  finish();
  for (auto& t : connections_) t.join();
}

std::vector<std::string> RawGateway::heads() const {
  std::lock_guard lock(mutex_);
  return heads_;
}

void RawGateway::serve() {
  while (!stop_) {
    const int fd = acceptNext();
    if (fd < 0) continue;
    connections_.emplace_back([this, fd] {
      if (std::string head = readRequest(fd); !head.empty()) {
        {
          // Released before behaviour_ runs, so a slow behaviour does not block heads().
          std::lock_guard lock(mutex_);
          heads_.push_back(head);
        }
        behaviour_(fd, head);
      }
      ::close(fd);
    });
  }
}

}  // namespace harness

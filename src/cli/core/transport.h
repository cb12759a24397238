// The one HTTP transport of the client: every byte that goes to the
// controller or to an outside service passes through here. The HTTP library
// is loaded on first use (curl_loader.cpp).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelk::cmd {

// Header fields of an answer, in the order received.
struct Headers {
  std::vector<std::pair<std::string, std::string>> fields;
  // The first value of the field (name without regard to case); empty when absent.
  std::string get(std::string_view name) const;
};

// Takes the body of a successful answer piece by piece as it arrives, with
// the length the answer announced (0 when it announced none); such a body is
// not kept in the answer. What the sink throws ends the transfer, and send
// throws it.
using BodySink = std::function<void(std::string_view piece, std::size_t announced)>;

// One request as the transport sends it.
struct Exchange {
  std::string method;
  std::string url;
  std::string_view body;
  std::vector<std::string> headers;  // "Name: value"
  bool progress = false;             // body behind the progress bar, sent chunked
  const BodySink* sink = nullptr;
};

struct Answer {
  long status = 0;
  std::string statusText;  // "502 Bad Gateway"
  Headers headers;
  std::string body;
};

// Sends the exchange over the process's one connection to the controller,
// with the configured TLS, proxy and decompression settings. Throws
// zelk::Error: "%s \"%s\": %s" (operation, address, reason) when the
// exchange fails.
Answer send(const Exchange& ex);

// Closes the process's kept-alive connection to the controller; the next
// exchange opens a new one. An in-process test calls it before its fake
// controller stops, which would otherwise wait for the idle connection.
void closeConnection();

// Refuses an address the HTTP client could not send to ("parse \"%s\": %s").
void checkURL(const std::string& url);

// A POST to an outside service through a client of its own with the
// platform's defaults: none of the controller's endpoint, CA file,
// verification switch, proxy, user agent or token applies; the proxy
// environment variables and OpenSSL's certificate location overrides do.
// Only the given header fields are sent (no form content type, no 100
// Continue). Returns the answer's status. Throws zelk::Error:
// "<setupFailure>, %s" when the request cannot be set up, "<sendFailure>, %s"
// when it fails.
struct OutsidePost {
  std::string url;
  std::string_view body;
  std::vector<std::string> headers;  // "Name: value"
  std::string setupFailure;
  std::string sendFailure;
};
long postOutside(const OutsidePost& post);

}  // namespace zelk::cmd

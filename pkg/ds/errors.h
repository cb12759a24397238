// The error body of every failed API answer, and its OAuth form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "pkg/json/json.h"

namespace zelk::ds {

// Every key is left out when empty or zero.
struct ErrorMsg {
  std::string traceId;
  std::string oAuthErrorKey;  // when set, the answer takes the OAuth form
  std::string errorMsg;
  std::int64_t errorCode = 0;      // the HTTP status; cleared before an answer is written
  Map<std::string, Json> data;     // cleared before an answer is written
  Map<std::string, Json> details;  // details of the failure, keyed by name

  // The answer body: the OAuth form when oAuthErrorKey is set, else this
  // record.
  std::string ToJSON() const;
};
ZELK_JSON_RECORD(ErrorMsg)

struct OAuthError {
  std::string error;  // the OAuth error code
  std::string errorDescription;

  const std::string& Error() const { return errorDescription; }
};
ZELK_JSON_RECORD(OAuthError)

// Where the controller writes an answer.
class ResponseWriter {
 public:
  virtual ~ResponseWriter() = default;
  virtual void writeHeader(int status) = 0;
  // Empty on success, else what went wrong.
  virtual std::string write(std::string_view body) = 0;
};

// Writes a complete error answer: status errorCode, then errorCode and data
// cleared and the body from ToJSON. A failed write is logged as a warning.
void Respond(ErrorMsg& e, ResponseWriter& w);

}  // namespace zelk::ds

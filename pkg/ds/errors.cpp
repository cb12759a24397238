/*
 * Turns an error record into an answer: Respond sends the status, then writes the body that ToJSON
 * picks.
 */
#include "pkg/ds/errors.h"

#include "pkg/log/log.h"

namespace zelk::ds {

std::string ErrorMsg::ToJSON() const {
  // The OAuth form carries just the key and the message; traceId and details stay out of it.
  if (!oAuthErrorKey.empty()) return encode(OAuthError{oAuthErrorKey, errorMsg});
  return encode(*this);
}

void Respond(ErrorMsg& e, ResponseWriter& w) {
  // The status must go out before errorCode is zeroed; zero then keeps the key out of the body.
  // The caller's record stays changed.
  w.writeHeader(static_cast<int>(e.errorCode));
  e.errorCode = 0;
  e.data = {};
  const std::string failure = w.write(e.ToJSON());
  if (!failure.empty()) log::Warningf("failed to write response, {}", failure);
}

ZELK_JSON_FIELDS(ErrorMsg, field("traceId", &ErrorMsg::traceId, omitEmpty),
                 field("oAuthErrorKey", &ErrorMsg::oAuthErrorKey, omitEmpty),
                 field("errorMsg", &ErrorMsg::errorMsg, omitEmpty),
                 field("errorCode", &ErrorMsg::errorCode, omitEmpty),
                 field("data", &ErrorMsg::data, omitEmpty), field("details", &ErrorMsg::details, omitEmpty))

ZELK_JSON_FIELDS(OAuthError, field("error", &OAuthError::error),
                 field("error_description", &OAuthError::errorDescription))

}  // namespace zelk::ds

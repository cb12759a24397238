// The interactive steps that login and the organization switch share: the
// prompt, the choice of an organization, the switch request and the MFA
// enrolment that an organization may demand after the switch.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pkg/auth/jwtset.h"
#include "pkg/ds/org.h"
#include "pkg/ds/session.h"

namespace zelk::cmd {

// Prints "<label>: " on standard output and reads the answer. With echo: one
// word of standard input (leading blanks skipped; the blank or line end after
// it is consumed). Without echo: one line from the terminal with its echo
// switched off. An empty line, the end of input, or (without echo) an input
// that is no terminal give the empty text.
std::string readInput(std::string_view label, bool echo);

// The organization the user picks among the attached ones, by decimal ID or
// exact name; none for a system administrator. Throws zelk::Error
// ("failed to fetch organizations: %s", "failed to parse organizations: %s",
// "account is not a member of any organization", "invalid selection: %s").
std::optional<ds::Org> selectOrganization();

// The choice among several attached organizations: an empty line, their
// table, an empty line and the prompt; the first organization in answer
// order whose decimal ID or exact name is the typed word. Throws zelk::Error
// ("invalid selection: %s").
const ds::Org& chooseAttachedOrg(const ds::WhoAmI& who);

// POST of the organization switch; the token set bound to that organization.
// Throws zelk::Error (the API's message).
auth::JWTSet callSelectOrg(std::int64_t orgId);

// Steps shown whenever an organization demands MFA that the account has not
// set up: the notice, the QR code and URI of `set` (when it holds one), and the
// prompt for the code, which is returned.
std::string promptMFAEnrolment(const auth::JWTSet& set);

// The enrolment after a switch to `orgId` answered with `set`: the code is
// verified with the current session, then the switch is asked again and its
// token set returned. Throws zelk::Error.
auth::JWTSet handleOrgMFASetup(std::int64_t orgId, const auth::JWTSet& set);

}  // namespace zelk::cmd

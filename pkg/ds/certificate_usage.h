// The usage information of a certificate: the components that use it and
// those it could serve. Apart from certificate.h because it nests agents,
// routers and domains, which nest certificates themselves.
#pragma once

#include <string>

#include "pkg/ds/agent.h"
#include "pkg/ds/certificate.h"
#include "pkg/ds/domain.h"
#include "pkg/ds/router.h"
#include "pkg/json/json.h"

namespace zelk::ds {

struct ExtendedInformation {
  List<Agent> linkedAgents;
  List<Agent> possibleAgents;
  List<Router> linkedRouters;
  List<Router> possibleRouters;
  List<Domain> linkedDomains;
  List<Domain> possibleDomains;
  List<std::string> possibleFQDNs;
};
ZELK_JSON_RECORD(ExtendedInformation)

}  // namespace zelk::ds

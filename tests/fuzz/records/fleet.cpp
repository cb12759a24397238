// Records target, the fleet: ACME, agents, certificates, commands and
// configuration sets.
#include "pkg/ds/acme.h"
#include "pkg/ds/agent.h"
#include "pkg/ds/certificate.h"
#include "pkg/ds/certificate_usage.h"
#include "pkg/ds/command.h"
#include "pkg/ds/configset.h"
#include "tests/fuzz/records_fuzz.h"

namespace records_fuzz {

// Covers just the types named in the list below; including a record's header does not add it, its
// name has to go into the list too.
std::span<const Entry> fleetRecords() {
  using namespace zelk::ds;
  // Being constexpr, the table is computed at compile time, so an entry that is no constant
  // expression stops the build.
  static constexpr auto table =
      entries<ACMEAccount, ACMERevoke, ReqAcmeDirectoryURL, RespAcmeDirectoryURL, ReqAcmeDNSRecord,
              RespAcmeDNSRecord, AgentConfig, LoadedZEM, Agent, QMOD, Features, Transfer, DatabaseDetails,
              DiskDetails, DatabaseACMEDetails, CertificateTLS, CipherSuitesByVersion, ExtendedInformation,
              Command, ConfigValue, ConfigSet, Config>();
  return table;
}

}  // namespace records_fuzz

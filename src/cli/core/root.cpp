/*
 * Builds the command tree of the client and runs one command line against it, from preparing the
 * standard descriptors to the exit status. Execute sets the program name, then buildRootCommand
 * keeps the family callbacks and creates the tree: fixed records first, the root's flags next,
 * callbacks last. Program name, callbacks and tree are shared by the whole process, so the name
 * has to be set before the tree is built from it. Standard output runs through a stream that
 * remembers its first failed write, which the closing flush turns into an error message and status
 * 1.
 */
#include "src/cli/core/root.h"

#include <fcntl.h>
#include <unistd.h>

#include <ext/stdio_sync_filebuf.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <streambuf>
#include <string>

#include "pkg/json/json.h"
#include "src/cli/core/config_store.h"
#include "src/cli/core/core.h"
#include "src/cli/core/exit_status.h"
#include "src/cli/core/output.h"

namespace zelk::cmd {

namespace {

// Given to the root as it stands: nameProgramInLongTexts starts with the root's children and does
// not touch the root's own text. A mention of the program by name in here would therefore not
// follow a renamed executable.
const char kRootLong[] =
    "Morvane Controller CLI\n\n"
    "This tool uses the REST API of the Morvane Controller to administer Morvane Controller systems.\n"
    "Any resource handled with it can also be handled directly through the API.\n\n"
    "Filtering with -f/--filter targets the attribute names that inspecting a record shows\n"
    "(see the inspect subcommand of each resource).";

// The fixed records of the forty top-level commands: usage, aliases, short text, long text.
struct TopLevel {
  // Starts with the command word and may go on with its arguments, as in "login [endpoint]". Code
  // that refers to the command uses the word alone: kFixedLongTexts lists this one as "login".
  const char* use;
  // May be empty. The strings behind a list live as long as the static table, because the lists
  // are initialized in place with it; copying a list elsewhere would copy only the reference to
  // them, not the elements.
  std::initializer_list<const char*> aliases;
  // Shown as written: the program name is put into long texts only, so a short text should not
  // mention the program by name.
  const char* shortHelp;
  // Examples write the program as zelk. Once the tree is complete, nameProgramInLongTexts passes
  // the text through withProgramName, unless the command's path stands in kFixedLongTexts. Line
  // breaks and tabs are the layout of the help text and are kept in the string itself.
  const char* longHelp;
};

// buildTree adds the records to the root in this order, before any family callback runs. A
// callback that reaches its command through topLevel depends on the record being here: a name that
// the root cannot find ends in std::logic_error, so a new top-level family needs a record as well
// as a callback.
const TopLevel kTopLevel[] = {
    {"account",
     {"acc", "accounts"},
     "Handle accounts",
     "Handle account related tasks.\n\n"
     "Examples:\n"
     "\tzelk account inspect 1\n"
     "\tzelk account list\n"
     "\tzelk account delete 1\n"
     "\tzelk account add myaccount --password <password>\n"
     "\tzelk account add myaccount --password <password> -r 1\n"
     "\tzelk account update 1 --email user@example.com -r 2\n"
     "\tzelk account list -f name=my*"},
    {"acme",
     {"acme", "letsencrypt", "le"},
     "Handle ACME/Let's Encrypt accounts",
     "Handle accounts for automatic certificate management with ACME/Let's encrypt.\n\n"
     "Examples:\n"
     "\tzelk acme list\n"
     "\tzelk acme list -f name=\"*examp*\" -f created_at=\"*2020-04*\"\n"
     "\tzelk acme add letsencrypt --agent 1\n"
     "\tzelk acme add example-ca --url https://acme.example.com/directory --agent 1 -y\n"
     "\tzelk acme update 1 --contact admin@example.com\n"
     "\tzelk acme delete 1\n"
     "\tzelk acme inspect 1"},
    {"agent",
     {"ag", "agents"},
     "Handle agents",
     "Handle agent related tasks, such as listing, adding tags and viewing metrics.\n\n"
     "Examples:\n"
     "\tzelk agent inspect 1\n"
     "\tzelk agent list\n"
     "\tzelk agent list -f name=server*\n"
     "\tzelk agent tags 1,2 --tags 1,2\n"
     "\tzelk agent tags -f name=server* --tags 1,2\n"
     "\tzelk agent tags 1,2 --clear\n"
     "\tzelk agent certificate 1,2 --cert 1\n"
     "\tzelk agent certificate 1,2 --clear\n"
     "\tzelk agent metrics 1\n"
     "\tzelk agent stats -v\n"
     "\tzelk agent delete 1\n"
     "\tzelk agent stop-routing -f id=1\n"
     "\tzelk agent resume-routing -f id=1\n"
     "\tzelk agent debug 1\n"
     "\tzelk agent features 1\n"
     "\tzelk agent transfer 1 -o 1\n"
     "\tzelk agent transfer 1 -o 1 -p 2\n"
     "\tzelk agent transfer 1 -o 0"},
    {"asnroutes",
     {"asn", "asns", "asnroute"},
     "Handle ASN routing targets",
     "Handle ASN routing targets, such as listing, add, delete or update.\n\n"
     "Examples:\n"
     "\tzelk asnroutes list\n"
     "\tzelk asnroutes ls -f id=1\n"
     "\tzelk asnroutes ls -f name=\"MyASNRoute*\"\n"
     "\tzelk asnroutes add MyRejectASNRoute --reject --asn=8997,9993\n"
     "\tzelk asnroutes add MyASNRoute --asn=8997:1,9993:2\n"
     "\tzelk asnroutes add MyASNRoute --asn=8997:1~2,9993:2~3 --subdecision=weight (~<number> is an optional "
     "weight)\n"
     "\tzelk asnroutes add MyASNRoute --asn-csv=my_asns.csv\n"
     "\tzelk asnroutes update 1 --name MyNewASNRouteName\n"
     "\tzelk asnroutes delete 1\n"
     "\tzelk asnroutes inspect 1\n\n"
     "CSV:\n"
     "\tA reject route needs only the ASN on each line.\n"
     "\tThe fields of a line: ASN,Tag ID,weight(optional)\n"
     "\t9991,1,1\n"
     "\t9991,2,2\n"
     "\t9993,1,1\n\n"
     "Weights:\n"
     "\tA weight is written as the tag ID, \"~\" and the weight. It sets the priority between the tags of\n"
     "\tthe same ASN: with --asn=9993:1~1,9993:2~2 the nodes with tag 2 get the higher priority for\n"
     "\tclients in ASN 9993, because their weight 2 is higher."},
    {"certificates",
     {"tls", "certificate", "cert", "certificatetls"},
     "Handle certificates",
     "List, add, delete and update TLS certificates.\n\n"
     "Examples:\n"
     "\tzelk certificates list\n"
     "\tzelk certificates list -f id=1\n"
     "\tzelk certificates list -f name=\"*example*\"\n"
     "\tzelk certificates delete 1\n"
     "\tzelk certificates inspect 1\n\n"
     "\tzelk certificates database add example --cert example-with-chain-and-key.pem --all-sans\n"
     "\tzelk certificates database add example --cert example.crt --key example.key\n"
     "\tzelk certificates database update 1 --name example2\n"
     "\tzelk certificates database update 1 --cert example-with-chain-and-key.pem\n"
     "\tzelk certificates database update 1 --cert example.crt --key example.key --all-sans\n\n"
     "\tzelk certificates disk add example --cert /etc/ssl/example.crt --key /etc/ssl/example.key\n"
     "\tzelk certificates disk update 1 --cert /etc/ssl/example.crt --key /etc/ssl/example.key\n\n"
     "\tzelk certificates acme add example --account 1 --fqdn example.com --fqdn www.example.com --http\n"
     "\tzelk certificates acme add wildcard --account 1 --fqdn \"*.example.com\" --dns\n"
     "\tzelk certificates acme update 1 --name example2\n"
     "\tzelk certificates acme update 1 --http --dns\n"
     "\tzelk certificates acme retry 1\n"
     "\tzelk certificates acme revoke 1 --reason 0\n\n"
     "Options for certificate storage:\n"
     "\tdisk      only the paths of certificate and key are stored.\n"
     "\tdatabase  certificate and key are stored in the database and distributed to the Morvane servers\n"
     "\t          on deployment; once stored, the certificate cannot be read back.\n"
     "\tacme      the certificate is created and renewed automatically through ACME and afterwards\n"
     "\t          handled like a database certificate."},
    {"cidrroutes",
     {"cidr", "cidrs", "cidrroute"},
     "Handle CIDR routing targets",
     "Handle CIDR routing targets, such as listing, add, delete or update.\n\n"
     "Examples:\n"
     "\tzelk cidrroutes list\n"
     "\tzelk cidrroutes ls -f id=1\n"
     "\tzelk cidrroutes ls -f name=\"MyCIDRRoute*\"\n"
     "\tzelk cidrroutes add MyRejectCIDRRoute --reject --cidr=216.86.96.0/19,176.82.0.0/16\n"
     "\tzelk cidrroutes add MyCIDRRoute --cidr=216.86.96.0/19:1,176.82.0.0/16:2\n"
     "\tzelk cidrroutes add MyCIDRRoute --cidr=216.86.96.0/19:1~2,176.82.0.0/16:2~3 --subdecision=weight "
     "(~<number> is an optional weight)\n"
     "\tzelk cidrroutes add MyCIDRRoute --cidr=12:3456:78:90ab:cd:ef01:23:30/125:1\n"
     "\tzelk cidrroutes add MyCIDRRoute --cidr-csv=my_cidrs.csv --domain-map-csv=domain_maps.csv\n"
     "\tzelk cidrroutes add MyCIDRRoute --cidr=216.86.96.0/19:1,176.82.0.0/16:2 "
     "--domain-map=example.com,216.86.96.0/19 --domain-map=example.org,176.82.0.0/16 "
     "--domain-map=\"*,216.86.96.0/19\"\n"
     "\tzelk cidrroutes update 1 --name MyNewCIDRRouteName\n"
     "\tzelk cidrroutes delete 1\n"
     "\tzelk cidrroutes inspect 1\n\n"
     "CSV:\n"
     "\tA reject route needs only the CIDR on each line.\n"
     "\tThe fields of a line: CIDR,Tag ID,weight(optional)\n"
     "\t216.86.96.0/19,1,1\n"
     "\t216.86.96.0/19,2,2\n"
     "\t176.82.0.0/16,1,1\n"
     "\t12:3456:78:90ab:cd:ef01:23:30/125,1,1\n\n"
     "Weights:\n"
     "\tA weight is written as the tag ID, \"~\" and the weight. It sets the priority between the tags of\n"
     "\tthe same CIDR range: with --cidr=216.86.96.0/19:1~1,216.86.96.0/19:2~2 the nodes with tag 2 get\n"
     "\tthe higher priority for clients within 216.86.96.0/19, because their weight 2 is higher.\n\n"
     "Domain Maps:\n"
     "\tDomain maps return a matching IP of an endpoint depending on the requested domain. They are used\n"
     "\tonly for DNS routing, where the IP addresses of the endpoints are returned. A separate CSV file\n"
     "\tmaps domains to CIDRs for the route; each line holds an FQDN followed by one or more CIDRs:\n"
     "\texample.com,216.86.96.0/19,176.82.0.0/16\n"
     "\texample.com,12:3456:78:90ab:cd:ef01:23:30/125"},
    {"command \"command\"",
     {"cmd"},
     "Execute arbitrary command with morvaneadm on agent(s).",
     "Execute a morvaneadm command on one or more agents, chosen by filtering.\n\n"
     "Examples:\n"
     "\tzelk command banner -f id=1\n"
     "\tzelk command panic.show -f name=server1*"},
    {"configs",
     {"c", "conf", "config"},
     "Handle configuration flags",
     "Handle the configuration flags of components.\n\n"
     "A configuration parameter that is set on a component's command line, in its environment or in its\n"
     "configuration file cannot be overridden through the API; the Overridable column shows whether a flag\n"
     "can be overridden. An override can still be configured: it takes effect once the setting has been\n"
     "cleared from the argument, environment or configuration file.\n\n"
     "Examples:\n"
     "\tzelk configs list\n"
     "\tzelk configs list -f type=agent\n"
     "\tzelk configs list -f type=router -v\n"
     "\tzelk configs update -f type=agent -f flag=log -v debug\n"
     "\tzelk configs delete -f type=agent -f flag=log\n"
     "\tzelk configs inspect -f type=router"},
    {"configsets",
     {"configset", "cs"},
     "Handle config-sets",
     "Handle config-sets such as listing, add, delete or update.\n\n"
     "Examples:\n"
     "\tzelk configsets list\n"
     "\tzelk configsets list -f name=*test*\n"
     "\tzelk configsets add test -t 1,2 -v hb-rate=5s -v log=debug --type agent\n"
     "\tzelk configsets update 1 -v log=info\n"
     "\tzelk configsets delete 1\n"
     "\tzelk configsets inspect 1\n"
     "\t# removes every tag from the config-set\n"
     "\tzelk configsets update 1 -t \"\""},
    {"debug",
     {},
     "Fetch debug information for all components",
     "Fetch debug information from all parts of the Morvane Controller.\n"
     "For a support case, give the ticket ID or another identifier to --upload to upload\n"
     "the debug information to the support file-sharing service.\n\n"
     "Examples:\n"
     "\tzelk debug\n"
     "\tzelk debug --upload 12345\n"
     "\tzelk debug --upload 12345 --gz\n"
     "\tzelk debug --file debug.json\n"
     "\tzelk debug --gz --file debug.json.gz"},
    {"domains",
     {"d", "domain", "doms", "dom"},
     "Handle domains",
     "Handle domains such as listing, add, delete or update.\n\n"
     "Examples:\n"
     "\tzelk domains list\n"
     "\tzelk domains list -f fqdn=*example* -f created_at=2024-01*\n"
     "\tzelk domains add www.example.com\n"
     "\tzelk domains add www.example.com --cert 1\n"
     "\tzelk domains update 1 --fqdn www2.example.com\n"
     "\tzelk domains update 1 --cert 1\n"
     "\tzelk domains update 1 --clear\n"
     "\tzelk domains delete 1\n"
     "\tzelk domains inspect 1\n"
     "\tzelk domains stats -v"},
    {"externalroutes",
     {"er", "ers", "externalroute"},
     "Handle external routing targets.",
     "Handle external routing targets, such as listing, add, delete or update.\n\n"
     "Examples:\n"
     "\tzelk externalroutes list\n"
     "\tzelk externalroutes ls -f id=1\n"
     "\tzelk externalroutes ls -f name=\"MyExternalRoute*\"\n"
     "\tzelk externalroutes add MyExternalRouteName --base-url https://cdn.example.com\n"
     "\tzelk externalroutes update 1 --name MyNewExternalRouteName --ipv4 192.0.2.10\n"
     "\tzelk externalroutes delete 1\n"
     "\tzelk externalroutes inspect 1"},
    {"file",
     {"v", "files"},
     "Handle files",
     "Handle files such as listing, add, delete or update.\n\n"
     "Examples:\n"
     "\tzelk file list\n"
     "\tzelk file list -f name=*example* -f created_at=2024-01*\n"
     "\t# name and label are used for all new versions from then on\n"
     "\tzelk file update 1 --name example.zem --label example\n"
     "\tzelk file inspect 1\n"
     "\tzelk file inspect 1 -v 1\n"
     "\t# also creates the first version of the file\n"
     "\tzelk file add example.zem /path/to/example.zem\n"
     "\tzelk file edit 1\n"
     "\t# compile files on disk, validated on agents 1 and 2\n"
     "\tzelk file compile -f main.zem --inc-files a.zem,b.zem --validate agents=1,2\n"
     "\t# compile files on disk and in the controller on a random agent\n"
     "\tzelk file compile -f main.zem --inc-files a.zem -i 2:latest\n"
     "\t# compile a main file in the controller with an include on disk on all running agents\n"
     "\tzelk file compile --zem 1:1 --inc-files a.zem --validate all\n"
     "\t# no new version is created when the latest version is the same\n"
     "\tzelk file new 1 --descr \"fixed a typo\" --file /path/to/example.zem\n"
     "\t# deletes the file with all its versions, if not in use\n"
     "\tzelk file delete 1\n"
     "\tzelk file delete 1 -v 1\n"
     "\tzelk file versions 1\n"
     "\tzelk file download 1\n"
     "\tzelk file download 1 --version 12 --file example.zem\n"
     "\t# the exit code is that of diff: 0 no difference, 1 difference\n"
     "\tzelk file diff 1 2 3"},
    {"geolocationroutes",
     {"geo", "geos", "georoute", "georoutes", "geolocationroute"},
     "Handle Geolocation routing targets",
     "Handle Geolocation routing targets, such as listing, add, delete or update.\n"
     "Weights (\"~\" and a number) set the priority between the tags of the same location: with\n"
     "--geolocation=\"Europe:1~1,Europe:2~2\" the nodes with tag 2 get a higher priority than those with tag "
     "1\n"
     "for clients within Europe, because their weight 2 is higher.\n\n"
     "Examples:\n"
     "\tzelk geolocationroutes list\n"
     "\tzelk geolocationroutes ls -f id=1\n"
     "\tzelk geolocationroutes ls -f name=\"MyGeolocationRoute*\"\n"
     "\tzelk geolocationroutes add MyRejectGeolocationRoute --reject --geolocation=\"Sweden,Norway\"\n"
     "\tzelk geolocationroutes add MyGeolocationRoute --geolocation=\"Yorkshire:1,United States:2\"\n"
     "\tzelk geolocationroutes add MyGeolocationRoute --geolocation=\"Stockholm:2673730:1,Helsinki:2\" "
     "(a geoname ID makes a name that is not unique unique)\n"
     "\tzelk geolocationroutes add MyGeolocationRoute --geolocation=\"Europe:1~1,Europe:2~2,Asia:3\" "
     "--subdecision=weight (~<number> is an optional weight)\n"
     "\tzelk geolocationroutes add MyGeolocationRoute --geolocation-csv=my_geolocations.csv\n"
     "\tzelk geolocationroutes update 1 --name MyNewGeolocationRouteName\n"
     "\tzelk geolocationroutes delete 1\n"
     "\tzelk geolocationroutes inspect 1\n"
     "\tzelk geolocationroutes suggestions Stockholm\n"
     "\tzelk geolocationroutes geolocationlookup --geoname-ids=2673730,2673731\n\n"
     "CSV:\n"
     "\tA reject route needs only the location name (and the geoname ID when the name is not unique).\n"
     "\tThe fields of a line: Location name,Tag ID,weight(optional),Geoname ID(mandatory when the location\n"
     "\tname is not unique)\n"
     "\tStockholm,1,2,2673730\n"
     "\tYorkshire,1,2\n"
     "\tSweden,2,2\n"
     "\tEurope,2,3\n"
     "\tNorth America,4\n\n"
     "Weights:\n"
     "\tA weight is written as the tag ID, \"~\" and the weight. It sets the priority between the tags of\n"
     "\tthe same location: with --geolocation=\"Europe:1~1,Europe:2~2\" the nodes with tag 2 get the higher\n"
     "\tpriority for clients within Europe, because their weight 2 is higher."},
    {"gitrepo",
     {"git", "gr", "gitrepos", "repo"},
     "Handle Git repositories",
     "Handle Git repositories for deployments.\n\n"
     "Examples:\n"
     "\tzelk gitrepo inspect 1\n"
     "\tzelk gitrepo list\n"
     "\tzelk gitrepo add zem-config --git-url https://git.example.com/example/zem-config.git --git-token "
     "<token> "
     "--git-username example\n"
     "\tzelk gitrepo delete 1\n"
     "\tzelk gitrepo update 1 --git-token <token>"},
    {"idp",
     {"idp", "idps"},
     "Handle Identity Providers for organizations.",
     "Handle Identity Provider related tasks."},
    {"impersonate",
     {"imp"},
     "Impersonate organizations",
     "Impersonate an organization as a system admin.\n\n"
     "Examples:\n"
     "\tzelk impersonate org 5\n"
     "\tzelk impersonate stop"},
    {"invalidation",
     {"invalidations", "inv", "purge"},
     "Handle invalidation",
     "Handle invalidation of content.\n\n"
     "The file with paths to invalidate holds one path per line.\n\n"
     "Domains are given either by ID (-d id=1,2,3) or by FQDN (-d fqdn=example.com,example.org).\n\n"
     "Tags are given by id (-t id=1) or by name (-t name=prod). Several -t flags define a sequence order\n"
     "based on tags, one level each: -t name=edge -t name=storage -t name=origin,backup\n\n"
     "Examples:\n"
     "\tzelk invalidation list\n"
     "\tzelk invalidation list -f created_at=\"*2020-04*\"\n"
     "\tzelk invalidation new -H myheader=value -m PURGE -f paths.txt -d fqdn=example.com -t name=edge "
     "-t name=storage --keep --name \"purge1\"\n"
     "\tzelk invalidation delete 1\n"
     "\tzelk invalidation inspect 1\n"
     "\tzelk invalidation errors 1\n"
     "\tzelk invalidation basic --domain example.com --attempt-ttl 3s --retries 3 --path /img.png"},
    {"apilog",
     {"al", "alog", "apilogs", "logentry"},
     "Get API logs",
     "Show the API log entries. They can be filtered by type and ID.\n\n"
     "Examples:\n"
     "\tzelk apilog ls -f traceId=abc*\n"
     "\tzelk apilog ls -f msg=*login*\n"
     "\tzelk apilog ls -f created_at=2026-12*"},
    {"login [endpoint]",
     {},
     "Log in to your Morvane Controller service and fetch the login token for subsequent use",
     "Log in to your Morvane Controller service and fetch the login token for subsequent use.\n\n"
     "First-time users run this command to connect to the API gateway; the connection\n"
     "information is saved to .zelk.yml in your home directory. A missing username or\n"
     "password is prompted for.\n\n"
     "The environment variables MORVANE_CONTROLLER_CLI_ENDPOINT, MORVANE_CONTROLLER_CLI_USERNAME,\n"
     "MORVANE_CONTROLLER_CLI_PASSWORD and MORVANE_CONTROLLER_CLI_ORGANIZATION can supply these values.\n"
     "For an API gateway with a self-signed certificate, set MORVANE_CONTROLLER_CLI_CA to the CA\n"
     "certificate; MORVANE_CONTROLLER_CLI_INSECURE=true (or --insecure) skips the verification.\n"
     "MORVANE_CONTROLLER_CLI_PASSWORDFILE (or --passwordfile) names a file whose first line is the\n"
     "password.\n\n"
     "Examples:\n"
     "\tzelk login https://localhost:8080 -u admin\n"
     "\tzelk login https://localhost:8080 -u admin -o myorg\n"
     "\tzelk login https://localhost:8080 --idp=true -o myorg\n"
     "\tzelk login https://localhost:8080 -u admin --insecure\n"
     "\tzelk login https://localhost:8080 -u admin --ca /path/to/ca.pem\n"
     "\tzelk login https://localhost:8080 -u admin --passwordfile /path/to/passwordfile"},
    {"logout",
     {},
     "Logout from current session.",
     "Logout from current account and session.\n\n"
     "Examples:\n"
     "\tzelk logout"},
    {"organization",
     {"org", "orgs"},
     "Handle organizations",
     "Handle organization related tasks.\n\n"
     "Examples:\n"
     "\tzelk organization inspect 1\n"
     "\tzelk organization add myorg\n"
     "\tzelk organization list\n"
     "\tzelk organization list -f name=my*\n"
     "\tzelk organization delete 1\n"
     "\tzelk organization assign 1 --account 1\n"
     "\tzelk organization assign 1 --account 1 --role 1\n"
     "\tzelk organization unassign 1 --account 1\n"
     "\tzelk organization mfa enable 1\n"
     "\tzelk organization mfa disable 1"},
    // The permission family puts the resource types of its registry in place of %s.
    {"permission",
     {"perm", "perms"},
     "Handle permissions",
     "Handle permission related tasks.\n\n"
     "Resources that have permissions:\n\t%s\n\n"
     "Examples:\n"
     "\tzelk permission inspect 1\n"
     "\tzelk permission list\n"
     "\tzelk permission add zemgroup --account 1 --read\n"
     "\tzelk permission add domain --account 1 --write\n"
     "\tzelk permission list -f resourceType=\"zem*\"\n"
     "\tzelk permission update 1 --write=false\n"
     "\tzelk permission required agent,zemgroup,router"},
    {"plugingrpc",
     {"pgrpc"},
     "Handle GRPC routing plugins",
     "Handle routing plugin gRPC configurations, such as listing, add, delete or update.\n\n"
     "Examples:\n"
     "\tzelk plugingrpc list\n"
     "\tzelk plugingrpc ls -f id=1\n"
     "\tzelk plugingrpc ls -f name=\"MyGRPCPlugin*\"\n"
     "\tzelk plugingrpc add MyGRPCPlugin --uri=grpc.example.com:8080 --connect-timeout=2s "
     "--request-timeout=2s\n"
     "\tzelk plugingrpc update 1 --name MyNewGRPCPluginName --uri=grpc2.example.com:8080\n"
     "\tzelk plugingrpc delete 1\n"
     "\tzelk plugingrpc inspect 1"},
    {"privatetoken",
     {"pt", "privatetokens"},
     "Handle private tokens for components.",
     "Handle private token related tasks."},
    {"regexproutes",
     {"regexp", "regexps", "regexproute"},
     "Handle regular expression routing targets",
     "Handle regular expression routing targets, such as listing, add, delete or update.\n"
     "'Method' matches the HTTP method and 'RequestURI' the request URI; any other name matches the request\n"
     "header of that key, such as 'User-Agent'. When several regular expressions are defined, the first\n"
     "matching one is used for routing.\n\n"
     "Examples:\n"
     "\tzelk regexproutes list\n"
     "\tzelk regexproutes ls -f id=1\n"
     "\tzelk regexproutes ls -f name=\"MyRegExpRoute*\"\n"
     "\tzelk regexproutes add MyRejectRegExpRoute --reject --regexp='User-Agent:\".*curl.*\"'\n"
     "\tzelk regexproutes add MyRegExpRoute --regexp='User-Agent:\".*curl.*\":1'\n"
     "\tzelk regexproutes add MyRegExpRoute --regexp='RequestURI:\".*/\\\"quoted\\\"/.*\":2'\n"
     "\tzelk regexproutes add MyRegExpRoute --regexp='Method:\"GET\":1~2,RequestURI:\"/test/*\":1~3' "
     "--subdecision=weight (~<number> is an optional weight)\n"
     "\tzelk regexproutes add MyRegExpRoute --regexp-csv=my_regexps.csv\n"
     "\tzelk regexproutes update 1 --name MyNewRegExpRouteName\n"
     "\tzelk regexproutes delete 1\n"
     "\tzelk regexproutes inspect 1\n\n"
     "CSV:\n"
     "\tA reject route needs only the Header and the RegExp on each line.\n"
     "\tThe fields of a line: Header,RegExp,Tag ID,weight(optional)\n"
     "\tRequestURI,\".*/images/.*\",1,1\n"
     "\tRequestURI,\".*/\\\"\"quoted\\\"\"/.*\",2,2\n"
     "\tRequestURI,\"/live/.*\",1\n\n"
     "Weights:\n"
     "\tA weight is written as the tag ID, \"~\" and the weight. It sets the priority between the tags of\n"
     "\tthe same expression match: with --regexp='RequestURI:\"/live/.*\":1~1,RequestURI:\"/live/.*\":2~2'\n"
     "\tthe nodes with tag 2 get the higher priority, because their weight 2 is higher."},
    {"rejectroutes",
     {"rroute", "reject", "rejects", "rejectroute"},
     "Handle Reject routing targets",
     "Handle reject routing targets, such as listing, add, delete or update.\n"
     "A reject route rejects routing requests with a custom response, or with the default response, for\n"
     "both HTTP and DNS.\n\n"
     "Examples:\n"
     "\tzelk rejectroutes list\n"
     "\tzelk rejectroutes ls -f id=1\n"
     "\tzelk rejectroutes ls -f name=\"MyRejectRoute*\"\n"
     "\tzelk rejectroutes add MyRejectRoute --decision=cidr:1\n"
     "\tzelk rejectroutes add MyRejectRoute --decision=geolocation:1 --http-resp-code=403 "
     "--http-resp-body=\"Forbidden\" --dns-ipv4=192.0.2.1\n"
     "\tzelk rejectroutes update 1 --name MyNewRejectRouteName\n"
     "\tzelk rejectroutes update 1 --http-resp-headers Content-Type=text/plain --http-resp-headers "
     "Cache-Control=no-cache\n"
     "\tzelk rejectroutes delete 1\n"
     "\tzelk rejectroutes inspect 1"},
    {"roles",
     {"role", "roles"},
     "Handle roles",
     "Handle role related tasks.\n\n"
     "Roles combine permissions into one entity that can be assigned to user accounts and long-lived\n"
     "sessions within organizations. A change to a role's permissions applies automatically to all\n"
     "accounts and sessions associated with it.\n\n"
     "Examples:\n"
     "\tzelk roles inspect 1\n"
     "\tzelk roles list\n"
     "\tzelk roles templates\n"
     "\tzelk roles add myrole --template organizationAdmin\n"
     "\tzelk roles add myrole --template organizationAdmin --perms zemgroup:r\n"
     "\tzelk roles update 1 --perms agent:rw --perms file:r --perms zemgroup:w --perms router:-"},
    {"router",
     {"r", "routers"},
     "Handle routers",
     "Handle router related tasks.\n\n"
     "Examples:\n"
     "\tzelk router inspect 1\n"
     "\tzelk router list\n"
     "\tzelk router list -f name=router1\n"
     "\tzelk router tags 1,2 --tags 1,2\n"
     "\tzelk router tags -f name=router* --tags 1,2\n"
     "\tzelk router tags 1,2 --clear\n"
     "\tzelk router certificate 1,2 --cert 1\n"
     "\tzelk router certificate 1,2 --clear\n"
     "\tzelk router delete 1\n"
     "\tzelk router stats -v\n"
     "\tzelk router metrics 1\n"
     "\tzelk router transfer 1 -o 1\n"
     "\tzelk router transfer 1 -o 1 -p 2\n"
     "\tzelk router transfer 1 -o 0"},
    {"routingplugin",
     {"rp", "rps"},
     "Handle Routing Plugin configuration",
     "Handle routing plugin configurations, such as listing, add, delete or update.\n\n"
     "Examples:\n"
     "\tzelk routingplugin list\n"
     "\tzelk routingplugin ls -f id=1\n"
     "\tzelk routingplugin ls -f name=\"MyRoutingPlugin*\"\n"
     "\tzelk routingplugin add MyRejectRoutingPlugin --reject --type=grpc --id=1\n"
     "\tzelk routingplugin add MyRoutingPlugin --type=grpc --id=1\n"
     "\tzelk routingplugin update 1 --name MyNewRoutingPluginName --id=2\n"
     "\tzelk routingplugin delete 1\n"
     "\tzelk routingplugin inspect 1"},
    {"routingrule",
     {"rr", "rrs", "routingrules"},
     "Handle routing-rules",
     "Handle routing rules such as listing, add, delete or update.\n\n"
     "Examples:\n"
     "\tzelk routingrules list\n"
     "\tzelk routingrules ls -f id=1\n"
     "\tzelk routingrules ls -f name=\"MyRoutingRule*\"\n"
     "\tzelk routingrules add myrr --http --dns --lookup-order=random\n"
     "\tzelk routingrules update 1 --name newname --dns=false\n"
     "\tzelk routingrules update 1 --extroutes 1,2\n"
     "\tzelk routingrules delete 1\n"
     "\tzelk routingrules inspect 1"},
    {"session",
     {"sess", "sessions"},
     "Handle sessions",
     "Handle session related tasks.\n\n"
     "Examples:\n"
     "\tzelk session inspect 1\n"
     "\tzelk session list\n"
     "\tzelk session list -f label=\"my*\"\n"
     "\tzelk session delete 1\n"
     "\tzelk session create --expire 24h --label myapi --role 1"},
    {"sharedtoken",
     {"st", "sharedtokens"},
     "Handle shared tokens for components.",
     "Handle Shared Token related tasks."},
    {"stats",
     {},
     "Handle statistics related tasks",
     "Handle statistics tasks for all parts of the Morvane Controller.\n\n"
     "Examples:\n"
     "\tzelk stats prune --inactive-for=720h"},
    {"tags",
     {"tag", "t"},
     "Handle tags",
     "Handle tags, such as listing, adding, deleting and updating them.\n\n"
     "Examples:\n"
     "\tzelk tags inspect 1\n"
     "\tzelk tags stats 1\n"
     "\tzelk tags list\n"
     "\tzelk tags list -f name=eu*\n"
     "\tzelk tags add mytag\n"
     "\tzelk tags update 1 --name newname\n"
     "\tzelk tags delete 1\n"
     "\tzelk tags add tag1 tag2 tag3"},
    {"tagroutes",
     {"tr", "tagroute", "tagr"},
     "Handle tag routing targets",
     "Handle tag routing targets, such as listing, add, delete or update.\n"
     "Note: Only random, healthy, leastutilized and score subdecisions are supported for tag routes.\n\n"
     "Examples:\n"
     "\tzelk tagroutes list\n"
     "\tzelk tagroutes ls -f id=1\n"
     "\tzelk tagroutes ls -f name=\"MyTagRoute*\"\n"
     "\tzelk tagroutes add MyTagRoute --subdecision=random\n"
     "\tzelk tagroutes update 1 --name MyNewTagRouteName\n"
     "\tzelk tagroutes delete 1\n"
     "\tzelk tagroutes inspect 1"},
    {"util [subcommand] [flags]", {}, "util and its subcommands", "Utilities of the command-line client."},
    {"zemgroup",
     {"zg", "zgs", "zemgroups"},
     "Handle ZEMGroup",
     "Handle ZEMGroup such as listing, add, delete or update.\n\n"
     "Examples:\n"
     "\t# List all ZEMGroups\n"
     "\tzelk zemgroup list\n\n"
     "\t# List ZEMGroups whose name starts with web\n"
     "\tzelk zemgroup list -f name=web*\n\n"
     "\t# Inspect a ZEMGroup\n"
     "\tzelk zemgroup inspect 1\n\n"
     "\t# Add a root ZEMGroup for the agents that carry tags 1 and 2\n"
     "\tzelk zemgroup add mygroup -t id=1,2 --root\n\n"
     "\t# Add a ZEMGroup for the agents tagged prod and eu, or tagged staging\n"
     "\tzelk zemgroup add mygroup -t name=prod,eu -t name=staging\n\n"
     "\t# Rename a ZEMGroup and make it a non-root deployment\n"
     "\tzelk zemgroup update 1 -n newname --root=false\n\n"
     "\t# Set the routing rule of a ZEMGroup\n"
     "\tzelk zemgroup update 1 --rr 2\n\n"
     "\t# Remove the routing rule of a ZEMGroup\n"
     "\tzelk zemgroup update 1 --clear-rr\n\n"
     "\t# Add a ZEMGroup whose files come from a git repository\n"
     "\tzg add gitgroup -t id=1 -d 1,2 --git-branch main --git-repo 1 --git-main main.zem\n\n"
     "\t# Remove the git configuration of a ZEMGroup\n"
     "\tzelk zemgroup update 1 --clear-git\n\n"
     "\t# Delete a ZEMGroup\n"
     "\tzelk zemgroup delete 1\n\n"
     "\t# Validate a root deployment of file 1, version 3\n"
     "\tzelk zemgroup validate 1 --zem 1:3 --root=true\n\n"
     "\t# Compile a ZEMGroup with the latest main file and include files\n"
     "\tzelk zemgroup compile 1 --zem 1:latest --includes 2:latest,3:4\n\n"
     "\t# Deploy a main file and include files\n"
     "\tzelk zemgroup deploy 1 --zem 1:latest --includes 2:latest,3:4\n\n"
     "\t# Deploy and wait up to 60 seconds for every agent\n"
     "\tzelk zemgroup deploy 1 -w 60s\n\n"
     "\t# Deploy and wait up to 60 seconds for half of the agents\n"
     "\tzelk zemgroup deploy 1 -w 60s -p 50\n\n"
     "\t# Deploy a new main file, keeping the include files\n"
     "\tzelk zemgroup deploy-files 1 --zem 1:latest\n\n"
     "\t# Deploy new include files, keeping the main file\n"
     "\tzelk zemgroup deploy-files 1 --includes 2:latest,3:4\n\n"
     "\t# Remove include files 2 and 3 from a deployment\n"
     "\tzelk zemgroup deploy-files 1 --remove-includes 2,3\n\n"
     "\t# Roll back to the files deployed before\n"
     "\tzelk zemgroup rollback 1\n\n"
     "\t# Roll back to the files of deploy log 10\n"
     "\tzelk zemgroup rollback 1 -l 10\n\n"
     "\t# List the deploy logs of a ZEMGroup\n"
     "\tzelk zemgroup deploylogs 1\n\n"
     "\t# Delete deploy logs 1 and 2\n"
     "\tzelk zemgroup deploylogs 1 -d 1,2\n\n"
     "\t# Show the statistics of every ZEMGroup with their descriptions\n"
     "\tzelk zemgroup stats -v\n\n"
     "\t# Validate the health check of routing rule 1 for a ZEMGroup\n"
     "\tzelk zemgroup rr-validate 1 --rr 1\n\n"
     "\t# Show the state of a ZEMGroup on its agents\n"
     "\tzelk zemgroup state 1\n\n"
     "\t# Show the status of the last deployment\n"
     "\tzelk zemgroup deploy-status 1\n\n"
     "\t# Create a rolling upgrade over agents 1, 2 and 3, 30 seconds apart\n"
     "\tzelk zemgroup rolling-upgrade create 1 --zem 1:latest --agents 1,2,3 --interval 30s\n\n"
     "\t# Create a rolling upgrade over every agent, 5 minutes apart\n"
     "\tzelk zemgroup rolling-upgrade create 1 --zem 1:latest --interval 5m\n\n"
     "\t# Create a rolling upgrade without a wait between agents\n"
     "\tzelk zemgroup rolling-upgrade create 1 --zem 1:latest\n\n"
     "\t# Show the status of a rolling upgrade\n"
     "\tzelk zemgroup rolling-upgrade status 1\n\n"
     "\t# Apply a rolling upgrade to every agent now\n"
     "\tzelk zemgroup rolling-upgrade apply 1\n\n"
     "\t# Abort a rolling upgrade\n"
     "\tzelk zemgroup rolling-upgrade abort 1"},
    {"version",
     {},
     "Print version of Morvane Controller CLI tool",
     "Print version of Morvane Controller CLI tool."},
    {"whoami",
     {},
     "Show current logged in user and organization.",
     "Show account and organization information for the currently logged in account."},
};

// The long texts that name the program with the word zelk as written,
// whatever the program is called; every other long text gets its name.
constexpr std::string_view kFixedLongTexts[] = {
    "login", "util bash-completion", "account mfa disable", "acme lookup-dns", "certificates disk",
};

// The command's path below the root: "account mfa disable".
std::string pathBelowRoot(const cmdline::Command& c) {
  // Empty for the root itself, which has no parent and so never enters the loop.
  std::string path;
  // Climbs from the command towards the root and puts each name in front of what was collected.
  // For disable below mfa below account, path grows from "disable" to "mfa disable" to "account
  // mfa disable". The climb stops at the command without a parent, so the program's name does not
  // become part of the path and the entries of kFixedLongTexts hold for any name.
  for (const cmdline::Command* p = &c; p && p->parent(); p = p->parent())
    path = path.empty() ? p->name() : p->name() + " " + path;
  return path;
}

// Walks the whole tree below `c`, parents before their children, and rewrites the long texts in
// place. It has to run after the families have registered, since a command added later would keep
// the word zelk in its help, and just once per tree, because it works on the stored text and keeps
// no original to start from.
void nameProgramInLongTexts(cmdline::Command& c) {
  for (const auto& child : c.commands()) {
    const std::string path = pathBelowRoot(*child);
    // The whole path is compared, not its beginning: "acme lookup-dns" keeps its text while "acme"
    // itself is rewritten, and a command below "certificates disk" is rewritten although its
    // parent is not.
    if (std::find(std::begin(kFixedLongTexts), std::end(kFixedLongTexts), path) == std::end(kFixedLongTexts))
      child->longHelp = withProgramName(child->longHelp);
    // Stands outside the condition, so that a command with a fixed text still has its subcommands
    // visited.
    nameProgramInLongTexts(*child);
  }
}

// The error stream under -j: every piece of error text the parser flushes
// becomes one compact JSON object {"error": ...} on standard output.
class JsonErrorBuf : public std::stringbuf {
 protected:
  // Runs when the stream is flushed and treats everything written since the last flush as one
  // message. Several writes followed by one flush give one object; a flush in the middle of a
  // message would split it into two. It returns 0 in every case, so a failed write to standard
  // output does not put the error stream into a failed state; that failure is picked up by
  // flushStandardOutput.
  int sync() override {
    std::string text = str();
    // Emptied before the text is examined, so that neither a printed message nor a run of bare
    // line breaks is carried into the next flush.
    str({});
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // A flush with nothing new, or with line breaks only, prints nothing; otherwise a reader would
    // get an object with an empty error.
    if (text.empty()) return 0;
    // The writer quotes and escapes the text, so quotes and line breaks inside a message cannot
    // break the object. The text "Error: no such flag" with its closing line break cut becomes
    // {"error":"Error: no such flag"}.
    ds::JsonWriter w(ds::Layout::Compact);
    w.beginObject();
    w.key("error");
    w.value(text);
    w.endObject();
    // Guarded for standard output, not standard error, because that is where the object goes. The
    // line break is added afterwards and ends the line outside the JSON text.
    std::string line = guardedJSON(STDOUT_FILENO, w.take());
    line.push_back('\n');
    // Goes through the same stdio buffer as the tables and JSON forms, so the object follows
    // whatever the command has printed before it.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    return 0;
  }
};

// A service or cron job may start the client with standard descriptors
// closed. The first file or socket opened would then take the lowest free
// one, and a table or a warning would be written into the HTTP library's
// socket pair or the connection to the controller. Each closed one is held
// by /dev/null, read-only, so that writing to it still fails (EBADF) as
// writing to a closed descriptor does.
void holdClosedStandardDescriptors() {
  // The ascending order matters, because open returns the lowest free number. With 0 and 2 closed
  // and 1 open, the first round fills 0, the second skips 1 and the third gets 2.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    // F_GETFD changes nothing and serves as a test for an open descriptor. Only EBADF means
    // closed; after any other failure the descriptor is left alone.
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is this one: those below it are open.
    int held = open("/dev/null", O_RDONLY);
    // A different number can come back when a lower descriptor could not be filled in an earlier
    // round; the copy is then moved to where it is needed. When /dev/null cannot be opened at all,
    // held is -1 and the descriptor stays closed.
    if (held >= 0 && held != fd) {
      dup2(held, fd);
      // dup2 has left a second descriptor for the same open file, so the first one is given back.
      close(held);
    }
  }
}

// The first failed write to standard output: stdio keeps only that one
// happened, and errno is long gone by the closing flush.
int stdoutError = 0;

// The write function of the stream that checkStandardOutput installs. stdio hands it a piece of
// its buffer and takes the returned count as the bytes that went out; a count below `size` marks
// the stream as failed. A cookie write function must not return a negative number, so an error
// shows only as a short count, possibly 0, and its reason is kept in stdoutError.
ssize_t writeStdout(void*, const char* data, std::size_t size) {
  std::size_t done = 0;
  // write may take less than it was given, for instance on a pipe. If 1000 of 4096 bytes go out,
  // the next round starts at data + 1000 with 3096 left.
  while (done < size) {
    ssize_t n = ::write(STDOUT_FILENO, data + done, size - done);
    if (n < 0) {
      // A signal that was handled before any byte went out is no failure; without this the
      // interrupted piece would be lost and reported as a write error.
      if (errno == EINTR) continue;
      // Only the first reason is kept, since later writes may fail with another errno that hides
      // the cause.
      if (stdoutError == 0) stdoutError = errno;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // Bytes that went out before a failure are still counted, so stdio does not take them as unsent.
  return static_cast<ssize_t>(done);
}

// Puts standard output, for stdio and the C++ stream alike, behind a stream
// that keeps the reason of its first failed write. Before anything is written.
void checkStandardOutput() {
  // The cookie is null because writeStdout needs no object: it uses STDOUT_FILENO and stdoutError
  // directly. There is no read, seek or close function either, and without a close function
  // closing this stream leaves descriptor 1 open.
  FILE* checked = fopencookie(nullptr, "w", cookie_io_functions_t{nullptr, &writeStdout, nullptr, nullptr});
  // Without the new stream the ordinary stdout stays in use and the client works as before;
  // flushStandardOutput then has only the errno of its own flush to go by.
  if (!checked) return;
  // Buffered as stdio buffers the terminal or the file it replaces.
  std::setvbuf(checked, nullptr, isatty(STDOUT_FILENO) ? _IOLBF : _IOFBF, BUFSIZ);
  // Bytes still held by the old stream would otherwise come out at exit, after text that was
  // written later through the new one.
  std::fflush(stdout);
  // In glibc stdout is a variable that can be assigned, so later printf, fputs and fwrite calls
  // reach the checked stream. std::cout keeps the stream it was set up with and has to be
  // redirected separately.
  stdout = checked;
  // Never destroyed: the stream is flushed once more at exit.
  std::cout.rdbuf(new __gnu_cxx::stdio_sync_filebuf<char>(checked));
}

// Flushes standard output; the reason of a failed write to it, if any. A
// closed pipe is none: the reader wanted no more.
std::optional<std::string> flushStandardOutput() {
  // stdoutError is already set when writeStdout saw the failure and then stays as it is. errno is
  // the fallback for a flush that failed without passing through writeStdout, as when the ordinary
  // stream is still in use.
  if (std::fflush(stdout) != 0 && stdoutError == 0) stdoutError = errno;
  // With EPIPE the caller gets nothing to report and the command's own status stands, so a listing
  // whose reader stops after the first lines does not turn into a failure.
  if (stdoutError == 0 || stdoutError == EPIPE) return std::nullopt;
  // Copied into a string, because the buffer behind strerror may be overwritten by a later call.
  // ENOSPC, for example, gives "No space left on device".
  return std::string(std::strerror(stdoutError));
}

// Ends the process by the signal with its default disposition; the status
// to end with should the signal not end it.
int endBySignal(int sig) {
  // The default action is restored before the signal is unblocked. If one is already pending, it
  // is delivered at the moment of unblocking and must then meet the default action, not the
  // handler installed earlier.
  std::signal(sig, SIG_DFL);
  sigset_t just;
  sigemptyset(&just);
  sigaddset(&just, sig);
  // A blocked signal would only be marked pending by raise, and the process would go on. Only this
  // one signal is unblocked; the rest of the mask stays as it is.
  sigprocmask(SIG_UNBLOCK, &just, nullptr);
  // Ending by the signal itself, not by an exit status, lets the parent process see in the wait
  // status that a signal was the cause, as shells do when they decide whether to stop a script.
  std::raise(sig);
  // Reached when the default action does not end the process, as with SIGCHLD. The number follows
  // the convention of shells: 2 for SIGINT gives 130, 15 for SIGTERM gives 143.
  return 128 + sig;
}

// Returns a reference so that buildRootCommand can replace the list through it. The span does not
// own the callbacks: the array behind it must still exist whenever a tree is built. Until a list
// is set it is empty, and a tree built then holds only the fixed records and the root's flags.
std::span<const Registration>& registrations() {
  static std::span<const Registration> list;
  return list;
}

// Binds the flags to fields of the shared state, where code far from the parser reads them;
// perform, for one, looks at jsonOutput and csvOutput before it shows a progress bar. Being
// persistent, they belong to the root and hold for the commands below it. The names are used
// elsewhere too: hideInspectFlags looks up csv and json, and Execute searches the arguments for -j
// and --json, so a renamed flag has to be changed there as well.
void registerRoot(cmdline::Command& root) {
  auto& s = state();
  root.persistentFlags().addBool("json", "j", &s.jsonOutput, false,
                                 "Output the response table as JSON format.");
  // The empty second argument means that there is no one-letter form.
  root.persistentFlags().addBool("csv", "", &s.csvOutput, false, "Output the response table as CSV format.");
  // The path is known only after parsing, which is why Execute leaves initConfig to the postParse
  // hook.
  root.persistentFlags().addText("config", "c", &s.configPath, "",
                                 "configuration file for the CLI (default ~/.zelk.yml)\n"
                                 "Could also be set via MORVANE_CONTROLLER_CLI_CONFIG=/path/to/config.yml");
}

// The fixed top-level records exist before any family registers, so that a
// family may add below another's command (mfa below account).
void buildTree(cmdline::Command& root) {
  // A local record refers to the table entry, and add returns the new command, which gets its
  // aliases right away, before any callback can look at it.
  for (const auto& t : kTopLevel) {
    auto& c = root.add(t.use, t.shortHelp, t.longHelp);
    for (const char* a : t.aliases) c.aliases.emplace_back(a);
  }
  // Comes before the callbacks, so that they find the root's persistent flags in place.
  registerRoot(root);
  // Callbacks run in the order of the span. They may rely on every fixed top-level command, but on
  // a subcommand of another family only when that family stands earlier in the list.
  for (Registration r : registrations()) r(root);
  // Last, so that the texts of the commands added by the callbacks are covered too.
  nameProgramInLongTexts(root);
}

// The tree lives until the process ends; it is not torn down at exit, which
// would cost more than building it.
std::unique_ptr<cmdline::Command>& treeSlot() {
  // The slot starts out empty, which tells rootCommand to build. Since the pointer to it is never
  // deleted, no destructor runs at exit; a tree is torn down only by the reset in
  // buildRootCommand.
  static auto* tree = new std::unique_ptr<cmdline::Command>;
  return *tree;
}

}  // namespace

// Takes the last component of a path: "/usr/bin/zelk" and "zelk" both give "zelk", and
// "tools/zelk/" does too, because closing slashes are dropped first. The size check in that loop
// keeps one character, so "//" ends as "/" and is not emptied.
std::string baseProgramName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  auto slash = path.rfind('/');
  // After the trimming a slash can be the last character only when the path is "/" alone. The size
  // check leaves that case as it is, and in the others at least one character follows the slash.
  if (slash != std::string_view::npos && path.size() > 1) path = path.substr(slash + 1);
  // Only an empty path reaches the fallback; "/" is returned unchanged.
  return path.empty() ? std::string("zelk") : std::string(path);
}

// Builds the tree on the first call and returns the same one afterwards. References into it stay
// good until buildRootCommand resets the slot. The program name is read from the state during the
// build, so a first call made before Execute has set it would work with whatever name the state
// holds then.
cmdline::Command& rootCommand() {
  auto& slot = treeSlot();
  if (!slot) {
    // The slot is filled before buildTree runs. A callback that calls topLevel comes back into
    // rootCommand while the tree is still growing, finds the slot taken and gets this same root;
    // with a root held in a local variable until the end, each such call would start another
    // build.
    slot = std::make_unique<cmdline::Command>(state().programName, "Morvane Controller CLI", kRootLong);
    slot->fixedName = state().programName;
    buildTree(*slot);
  }
  return *slot;
}

// Always gives a fresh tree: the new list is stored first, then the old tree is dropped, then
// rootCommand finds the slot empty and builds from the list. References to commands of the former
// tree are invalid from the reset on.
cmdline::Command& buildRootCommand(std::span<const Registration> families) {
  registrations() = families;
  treeSlot().reset();
  return rootCommand();
}

// The way for a family to reach the fixed command that it extends. It may be called while the tree
// is being built, because the fixed records are added before the first callback runs.
cmdline::Command& topLevel(std::string_view name) {
  auto& root = rootCommand();
  if (auto* c = root.find(name)) return *c;
  // Signals a mistake in the program's own tables, not in the user's input. Raised during the
  // build it is not caught by the handlers in Execute, since the tree is built before the try
  // block.
  throw std::logic_error("top-level command \"" + std::string(name) + "\" has no record in kTopLevel");
}

// Runs the client once and returns the status for the process. The order of the steps is fixed by
// what they depend on: descriptors before anything is opened, the output stream before anything is
// printed, the program name before the tree, the error stream before parsing, and the check for
// lost output after the command has finished. Each family callback is called once, while the tree
// is built, so `families` has to stay valid at least that long.
int Execute(int argc, char** argv, std::span<const Registration> families) {
  // Comes before every other step, since any file opened earlier could already have taken one of
  // the three numbers.
  holdClosedStandardDescriptors();
  // If descriptor 1 was closed, it now stands for /dev/null opened read-only. The first write then
  // fails with EBADF, is remembered by this stream and ends the run with status 1.
  checkStandardOutput();
  // A parent may leave SIGCHLD ignored across exec; children would then be
  // reaped by the system, and the editor or diff could not be waited for.
  std::signal(SIGCHLD, SIG_DFL);
  auto& s = state();
  // A caller of exec may pass no arguments at all or a null first one; both fall back to "zelk".
  // Started through a link with another name, the client uses that name in its help texts and in
  // the User-Agent header.
  s.programName = baseProgramName(argc > 0 && argv[0] ? argv[0] : "zelk");
  // Put together from the name just set and the client's version; perform and apiLogin send it
  // with their requests.
  s.userAgent = s.programName + "/" + std::string(kVersion);

  // Needs s.programName, which goes into the root command and into the long texts while the tree
  // is built.
  auto& root = buildRootCommand(families);
  cmdline::App app(root);
  // Adds to the finished tree, after nameProgramInLongTexts has made its pass, so that pass does
  // not reach the commands added here.
  app.addHelpAndCompletionCommands();

  // Declared here, outside the loop, because app.err may point to the stream built on it until the
  // write error at the very end has been reported.
  JsonErrorBuf jsonBuf;
  std::ostream jsonErr(&jsonBuf);
  // Looks through the raw words before the parser runs, because an error of the parser itself,
  // such as an unknown flag, must already go to the right stream. s.jsonOutput cannot be asked
  // yet: it is set only by parsing. Whole words are compared, and the first match is enough.
  for (int i = 0; i < argc; ++i) {
    // A null entry is read as an empty word, since a string_view must not be made from a null
    // pointer.
    std::string_view w = argv[i] ? argv[i] : "";
    if (w == "-j" || w == "--json") {
      app.err = &jsonErr;
      app.silenceUsage = true;
      // Usage text is no JSON and would spoil the output for a program that parses it. An inspect
      // command directly below a top-level command prints its usage through the usage function of
      // its grandparent, which is the root, and so reaches this empty one as well.
      root.usageFunc = [](cmdline::Command&, std::ostream&) {};
      break;
    }
  }
  // Under -j the message is a JSON text, escaped already.
  if (app.err != &jsonErr)
    app.shownMessage = [](std::string_view message) { return guarded(STDERR_FILENO, std::string(message)); };
  // Runs once the flags have their values, so that a path given with -c or --config is known when
  // the configuration is set up.
  app.postParse = [] { initConfig(); };

  std::vector<std::string> args;
  // With argc 0 the plain subtraction would give -1, which turns into a huge size and makes
  // reserve throw.
  args.reserve(argc > 0 ? argc - 1 : 0);
  // Starts at 1, because the program's name is no argument for the parser.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  int rc = 0;
  try {
    rc = app.execute(args);
  } catch (const ExitStatus& e) {
    // A handler whose status is its answer.
    rc = e.status;
  } catch (const EndedBySignal& e) {
    // What was printed so far goes out; then the process ends as the signal
    // itself would have ended it.
    std::fflush(stdout);
    // Death by a signal skips the flushing that a normal exit does, so both streams are emptied by
    // hand.
    std::fflush(stderr);
    // Returns past the check for lost output below: an interrupted run reports the signal and no
    // write error.
    return endBySignal(e.signal);
  }
  // Output that did not arrive is a failure, reported by the error road of
  // the run (standard output under -j, where it may be lost as well).
  if (auto reason = flushStandardOutput()) {
    *app.err << "Error: write error: " << *reason << "\n";
    // Under -j this flush is what makes JsonErrorBuf print the message as an object; without it
    // the text would stay in the buffer.
    app.err->flush();
    // Replaces the status of the command, even a 0: a listing that ran well but was cut off by a
    // full disk must not look complete to a script.
    return 1;
  }
  // Either the status that app.execute returned or the one carried by an ExitStatus, for example
  // the 1 thrown by fatal in the request path.
  return rc;
}

}  // namespace zelk::cmd

/*
 * Builds the command tree and runs one invocation of the client against it. Execute settles the
 * program name first, because rootCommand builds the tree with it on first use: fixed top-level
 * records, persistent flags, families, then a pass that puts the program name into the long texts.
 * Families reach back into the unfinished tree through topLevel, so the tree is stored before it
 * is filled. Parsed flags land directly in the shared state(), and configuration is loaded by a
 * hook after parsing. With -j, the parser's error text is turned into JSON lines on standard
 * output.
 */
#include "src/cli/cmd/root.h"

#include <array>
#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <streambuf>

#include "pkg/ds/json.h"
#include "src/cli/cmd/config.h"
#include "src/cli/cmd/core.h"
#include "src/cli/cmd/families.h"

namespace zelk::cmd {

namespace {

const char kRootLong[] =
    "Morvane Controller CLI\n\n"
    "This tool uses the REST API of the Morvane Controller to administer Morvane Controller systems.\n"
    "Any resource handled with it can also be handled directly through the API.\n\n"
    "Filtering with -f/--filter targets the attribute names that inspecting a record shows\n"
    "(see the inspect subcommand of each resource).";

// The fixed records of the forty top-level commands: usage, aliases, short text, long text.
struct TopLevel {
  // May carry an argument hint after the command's name, as in login [endpoint]. Lookups such as
  // findPath and topLevel use the bare name.
  const char* use;
  // The list does not own its strings. The backing arrays live for the whole program because the
  // records are brace-initialised in a static table; a record built in a shorter scope would not
  // have that.
  std::initializer_list<const char*> aliases;
  const char* shortHelp;
  const char* longHelp;
};

// A family that calls topLevel needs its record here, or registration throws. The word zelk in a
// long text is replaced by the running program's name only if the command is also listed in
// kExpandedLongTexts; login, util, version and whoami are not, so their long texts stay as
// written.
const TopLevel kTopLevel[] = {
    {"account", {"acc", "accounts"}, "Handle accounts", "Handle account related tasks."},
    {"acme", {"acme", "letsencrypt", "le"}, "Handle ACME/Let's Encrypt accounts",
     "Handle ACME/Let's Encrypt accounts used to obtain TLS certificates."},
    {"agent", {"ag", "agents"}, "Handle agents",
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
    {"asnroutes", {"asn", "asns", "asnroute"}, "Handle ASN routing targets",
     "Handle ASN routing targets, such as listing, add, delete or update."},
    {"certificates", {"tls", "certificate", "cert", "certificatetls"}, "Handle certificates",
     "Handle TLS certificates stored on disk, in the database or obtained through ACME."},
    {"cidrroutes", {"cidr", "cidrs", "cidrroute"}, "Handle CIDR routing targets",
     "Handle CIDR routing targets, such as listing, add, delete or update."},
    {"command \"command\"", {"cmd"}, "Execute arbitrary command with morvaneadm on agent(s).",
     "Execute a morvaneadm command on one or more agents, chosen by filtering.\n\n"
     "Examples:\n"
     "\tzelk command banner -f id=1\n"
     "\tzelk command panic.show -f name=server1*"},
    {"configs", {"c", "conf", "config"}, "Handle configuration flags",
     "Handle configuration flags of components."},
    {"configsets", {"configset", "cs"}, "Handle config-sets",
     "Handle config-sets such as listing, add, delete or update."},
    {"debug", {}, "Fetch debug information for all components",
     "Fetch debug information from all parts of the Morvane Controller.\n"
     "For a support case, give the ticket ID or another identifier to --upload to upload\n"
     "the debug information to the support file-sharing service.\n\n"
     "Examples:\n"
     "\tzelk debug\n"
     "\tzelk debug --upload 12345\n"
     "\tzelk debug --upload 12345 --gz\n"
     "\tzelk debug --file debug.json\n"
     "\tzelk debug --gz --file debug.json.gz"},
    {"domains", {"d", "domain", "doms", "dom"}, "Handle domains",
     "Handle domains such as listing, add, delete or update."},
    {"externalroutes", {"er", "ers", "externalroute"}, "Handle external routing targets.",
     "Handle external routing targets, such as listing, add, delete or update."},
    {"file", {"v", "files"}, "Handle files", "Handle files such as listing, add, delete or update."},
    {"geolocationroutes", {"geo", "geos", "georoute", "georoutes", "geolocationroute"},
     "Handle Geolocation routing targets", "Handle Geolocation routing targets, such as listing, add, delete or update."},
    {"gitrepo", {"git", "gr", "gitrepos", "repo"}, "Handle Git repositories", "Handle Git repositories for deployments."},
    {"idp", {"idp", "idps"}, "Handle Identity Providers for organizations.", "Handle Identity Provider related tasks."},
    {"impersonate", {"imp"}, "Impersonate organizations", "Impersonate organizations."},
    {"invalidation", {"invalidations", "inv", "purge"}, "Handle invalidation",
     "Handle content invalidation requests."},
    {"apilog", {"al", "alog", "apilogs", "logentry"}, "Get API logs",
     "Show the API log entries. They can be filtered by type and ID.\n\n"
     "Examples:\n"
     "\tzelk apilog ls -f traceId=abc*\n"
     "\tzelk apilog ls -f msg=*login*\n"
     "\tzelk apilog ls -f created_at=2026-12*"},
    {"login [endpoint]", {}, "Log in to your Morvane Controller service and fetch the login token for subsequent use",
     "Log in to your Morvane Controller service and fetch the login token for subsequent use."},
    {"logout", {}, "Logout from current session.", "Logout from current account and session."},
    {"organization", {"org", "orgs"}, "Handle organizations", "Handle organization related tasks."},
    {"permission", {"perm", "perms"}, "Handle permissions", "Handle permission related tasks."},
    {"plugingrpc", {"pgrpc"}, "Handle GRPC routing plugins",
     "Handle routing plugin gRPC configurations, such as listing, add, delete or update."},
    {"privatetoken", {"pt", "privatetokens"}, "Handle private tokens for components.",
     "Handle private token related tasks."},
    {"regexproutes", {"regexp", "regexps", "regexproute"}, "Handle regular expression routing targets",
     "Handle regular expression routing targets, such as listing, add, delete or update."},
    {"rejectroutes", {"rroute", "reject", "rejects", "rejectroute"}, "Handle Reject routing targets",
     "Handle reject routing targets, such as listing, add, delete or update."},
    {"roles", {"role", "roles"}, "Handle roles", "Handle role related tasks."},
    {"router", {"r", "routers"}, "Handle routers", "Handle router related tasks."},
    {"routingplugin", {"rp", "rps"}, "Handle Routing Plugin configuration",
     "Handle routing plugin configurations, such as listing, add, delete or update."},
    {"routingrule", {"rr", "rrs", "routingrules"}, "Handle routing-rules",
     "Handle routing rules such as listing, add, delete or update."},
    {"session", {"sess", "sessions"}, "Handle sessions", "Handle session related tasks."},
    {"sharedtoken", {"st", "sharedtokens"}, "Handle shared tokens for components.",
     "Handle Shared Token related tasks."},
    {"stats", {}, "Handle statistics related tasks",
     "Handle statistics tasks for all parts of the Morvane Controller.\n\n"
     "Examples:\n"
     "\tzelk stats prune --inactive-for=720h"},
    {"tags", {"tag", "t"}, "Handle tags",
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
    {"tagroutes", {"tr", "tagroute", "tagr"}, "Handle tag routing targets",
     "Handle tag routing targets, such as listing, add, delete or update."},
    {"util [subcommand] [flags]", {}, "util and its subcommands", "Utilities of the command-line client."},
    {"zemgroup", {"zg", "zgs", "zemgroups"}, "Handle ZEMGroup", "Handle ZEMGroup such as listing, add, delete or update."},
    {"version", {}, "Print version of Morvane Controller CLI tool", "Print version of Morvane Controller CLI tool."},
    {"whoami", {}, "Show current logged in user and organization.", "Show current logged in user and organization."},
};

// Long texts in which the word zelk names the running program. Every other
// long text is fixed as written.
const std::array kExpandedLongTexts = {
    "account", "acme", "agent", "asnroutes", "certificates", "cidrroutes", "command", "configs",
    "configsets", "debug", "domains", "externalroutes", "file", "geolocationroutes", "gitrepo", "idp",
    "impersonate", "impersonate org", "impersonate stop", "invalidation", "apilog", "logout",
    "account mfa", "organization", "organization select", "permission", "plugingrpc", "privatetoken",
    "regexproutes", "rejectroutes", "roles", "router", "routingplugin", "routingrule", "session",
    "sharedtoken", "stats", "tags", "tagroutes", "zemgroup",
};

// Walks down one word per pass and returns nullptr as soon as a word matches no child; an empty
// path gives the root itself. For "account mfa" the first pass finds account and leaves mfa, and
// the second finds mfa below it and leaves nothing, which ends the loop.
cmdline::Command* findPath(cmdline::Command& root, std::string_view path) {
  cmdline::Command* c = &root;
  while (c && !path.empty()) {
    auto sp = path.find(' ');
    // Without a space sp is npos, and substr then takes the whole rest as the last word.
    std::string_view word = path.substr(0, sp);
    c = c->find(word);
    path = sp == std::string_view::npos ? std::string_view{} : path.substr(sp + 1);
  }
  return c;
}

// The error stream under -j: every piece of error text the parser flushes
// becomes one compact JSON object {"error": ...} on standard output.
class JsonErrorBuf : public std::stringbuf {
 protected:
  // Runs when the stream is flushed, so the text gathered between two flushes becomes one object.
  // The text "bad flag\n" comes out as an object whose error is "bad flag", followed by a line
  // break.
  int sync() override {
    std::string text = str();
    // Emptied before the early return below, so that text already handled is not repeated at the
    // next flush.
    str({});
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // A flush with nothing pending, or with line breaks alone, writes no object.
    if (text.empty()) return 0;
    ds::JsonWriter w(ds::Layout::Compact);
    w.beginObject();
    w.key("error");
    w.value(text);
    w.endObject();
    std::string line = w.take();
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stdout);
    // Pushes the line out at once, so it keeps its place ahead of anything written to standard
    // output later.
    std::fflush(stdout);
    return 0;
  }
};

void registerRoot(cmdline::Command& root) {
  // The flag set keeps pointers to these fields and parsing writes into them, so the state object
  // has to outlive the command tree.
  auto& s = state();
  root.persistentFlags().addBool("json", "j", &s.jsonOutput, false, "Output the response table as JSON format.");
  root.persistentFlags().addBool("csv", "", &s.csvOutput, false, "Output the response table as CSV format.");
  root.persistentFlags().addText("config", "c", &s.configPath, "",
                                 "configuration file for the CLI (default ~/.zelk.yml)\n"
                                 "Could also be set via MORVANE_CONTROLLER_CLI_CONFIG=/path/to/config.yml");
}

// The fixed top-level records exist before any family registers, so that a
// family may add below another's command (mfa below account).
void buildTree(cmdline::Command& root) {
  for (const auto& t : kTopLevel) {
    // The record's strings are handed over here and its aliases copied one by one below. Commands
    // are added in table order.
    auto& c = root.add(t.use, t.shortHelp, t.longHelp);
    for (const char* a : t.aliases) c.aliases.emplace_back(a);
  }
  registerRoot(root);
  // Families look up their top-level command in this same tree, which is why the loop over the
  // records has to be finished by now.
  registerFamilies(root);
  // Has to come last: nested paths such as "account mfa" or "impersonate org" are not in the fixed
  // table and can exist only once the families have registered.
  for (const char* path : kExpandedLongTexts) {
    // A path that leads to no command is skipped without an error, so a misspelt entry in the list
    // shows up only as an unexpanded help text.
    if (auto* c = findPath(root, path)) c->longHelp = withProgramName(c->longHelp);
  }
}

// One slot for the whole process, created on first use. It starts out empty, and rootCommand takes
// that as the sign that the tree is still to be built.
std::unique_ptr<cmdline::Command>& treeSlot() {
  static std::unique_ptr<cmdline::Command> tree;
  return tree;
}

}  // namespace

// Gives the last part of a path, ignoring trailing slashes: /opt/bin/zelk/ is cut to /opt/bin/zelk
// and gives zelk. A lone slash is kept as it is, and an empty path falls back to zelk.
std::string baseProgramName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  auto slash = path.rfind('/');
  if (slash != std::string_view::npos && path.size() > 1) path = path.substr(slash + 1);
  return path.empty() ? std::string("zelk") : std::string(path);
}

cmdline::Command& rootCommand() {
  auto& slot = treeSlot();
  if (!slot) {
    // The slot is filled before buildTree runs because the families call topLevel, which comes
    // back here. Finding the slot set, that inner call returns the tree under construction; with
    // the slot still empty it would start building another one. The program name is read at this
    // point, so a later change to it does not rename the root.
    slot = std::make_unique<cmdline::Command>(state().programName, "Morvane Controller CLI", kRootLong);
    buildTree(*slot);
  }
  return *slot;
}

// Gives families the command to hang their subcommands on. The reference belongs to the tree, and
// the first call builds the tree if need be.
cmdline::Command& topLevel(std::string_view name) {
  auto& root = rootCommand();
  if (auto* c = root.find(name)) return *c;
  // Reached when a caller names a command that has no record in kTopLevel, a programming mistake
  // and not a user error, hence logic_error.
  throw std::logic_error("no top-level command " + std::string(name));
}

int Execute(int argc, char** argv) {
  auto& s = state();
  // Must come before rootCommand, which names the root after it. An argv[0] of /usr/local/bin/zelk
  // gives the name zelk and a user agent of zelk/ followed by the version. A missing argv[0]
  // counts as zelk.
  s.programName = baseProgramName(argc > 0 && argv[0] ? argv[0] : "zelk");
  s.userAgent = s.programName + "/" + std::string(kVersion);

  auto& root = rootCommand();
  cmdline::App app(root);
  app.addHelpAndCompletionCommands();

  // app.err may point at the stream below, so the buffer and the stream stay in this scope until
  // execute has returned.
  JsonErrorBuf jsonBuf;
  std::ostream jsonErr(&jsonBuf);
  // The raw arguments are searched ahead of parsing because errors raised by the parser itself
  // must already come out as JSON, and at this point the json flag in state() is not yet set.
  for (int i = 0; i < argc; ++i) {
    std::string_view w = argv[i] ? argv[i] : "";
    if (w == "-j" || w == "--json") {
      app.err = &jsonErr;
      app.silenceUsage = true;
      // Usage text is plain text, so it is replaced by a function that prints nothing and the
      // error output keeps to JSON objects.
      root.usageFunc = [](cmdline::Command&, std::ostream&) {};
      break;
    }
  }
  // Runs once the flags are parsed, so initConfig can find values such as --config in state().
  app.postParse = [] { initConfig(); };

  std::vector<std::string> args;
  // argv[0] is left out of the arguments. The test keeps an argc of 0 from becoming -1, which as
  // an unsigned size would be an enormous reservation.
  args.reserve(argc > 0 ? argc - 1 : 0);
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  int rc = app.execute(args);
  // Pushes out buffered output before the exit code goes back to the caller.
  std::fflush(stdout);
  return rc;
}

}  // namespace zelk::cmd

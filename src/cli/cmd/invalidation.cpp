// The invalidation family: stored content invalidations (list, inspect,
// errors, delete, new, exec) and the one-shot basic invalidation.
#include <map>

#include <fmt/format.h>

#include "pkg/ds/domain.h"
#include "pkg/ds/invalidation.h"
#include "pkg/ds/tag.h"
#include "pkg/ds/zem_group.h"
#include "pkg/file/file.h"
#include "pkg/helpers/helpers.h"
#include "pkg/json/json.h"
#include "src/cli/cmd/families.h"
#include "src/cli/core/family.h"
#include "src/cli/core/flags.h"

namespace zelk::cmd {

namespace {

// The flags of the basic invalidation.
struct BasicFlags {
  // Stays empty when -m is not given and is sent that way; the handler fills in no method of its
  // own.
  std::string method;
  StringMap headers;
  std::string path;
  std::string domain;
  std::int64_t retries = 0;
  // Kept as text until the handler runs, where parseDuration turns an empty text into a zero
  // duration.
  std::string attemptTTL;
  bool broadcast = false;
};

// Registration binds the flags to the addresses of these fields and basicInvalidation reads them
// back, so both have to use this one object.
BasicFlags& basicFlags() {
  static BasicFlags f;
  return f;
}

// The ZEM group cell; groups found are fetched once per listing, groups
// not found are asked for again.
std::string zemGroupCell(std::int64_t id, std::map<std::int64_t, std::string>& known) {
  // Zero or a negative ID means that no group is set; it costs no request.
  if (id <= 0) return "-";
  // With ten rows of group 7, the first row fetches the group and the other nine are answered
  // here.
  if (auto it = known.find(id); it != known.end()) return idName(id, it->second);
  std::string body;
  try {
    // The active filter selects invalidations, not groups, so it is kept off this request.
    body = apiRequest("GET", calls().ZEMGroups(std::to_string(id)), {}, {.skipFilter = true});
  } catch (const Error&) {
    // A group that cannot be fetched must not end the whole listing, so the cell shows a word
    // instead. Only the request stands inside the try: an error while decoding the body below
    // still passes on.
    return "Unknown";
  }
  auto group = decodeBody<ds::ZEMGroup>(body);
  // An ID of 0 marks an answer that holds no group; returning before the emplace keeps it out of
  // the cache.
  if (group.id == 0) return "Unknown";
  known.emplace(id, group.name);
  return idName(group.id, group.name);
}

std::string domainsCell(const ds::Invalidation& inv) {
  std::string cell;
  for (const auto& d : inv.domains) cell += nameID(d.fqdn, d.id) + ' ';
  return cell;
}

std::string tagsCell(const ds::Invalidation& inv) {
  std::string cell;
  // Brackets keep the levels of the sequence apart. Two levels, the first with two tags, take the
  // shape [a,b] [c], with a blank after each bracket.
  for (const auto& level : inv.tags) {
    cell += '[';
    for (std::size_t i = 0; i < level.size(); ++i) {
      if (i) cell += ',';
      cell += nameID(level[i].name, level[i].id);
    }
    cell += "] ";
  }
  return cell;
}

std::string monitorReasonsCell(const ds::Invalidation& inv) {
  std::string cell;
  for (const auto& [key, text] : inv.monitoringReasons) {
    // The separator goes before every entry but the first, so the cell never ends in an empty
    // line.
    if (!cell.empty()) cell += '\n';
    cell += idName(key, text);
  }
  return cell;
}

std::string objectsCell(const ds::Invalidation& inv) {
  std::string cell;
  for (const auto& [key, count] : inv.objectsInvalidated) {
    // The counts 3 and 5 under the keys a and b read a(3) b(5).
    if (!cell.empty()) cell += ' ';
    cell += fmt::format("{}({})", key, count);
  }
  return cell;
}

// An empty text is no time to live.
ds::Duration parseDuration(const std::string& text) {
  return text.empty() ? ds::Duration{} : durationFromFlag(text);
}

// One record per comma-separated piece, given by ID or by `name`.
template <class T, class List>
void addEach(List& out, std::string_view pieces, bool byID, std::string T::*name) {
  // Appends to `out` and never clears it, so several calls add up in one list. Each record gets
  // either its ID or the text member that the pointer selects; its other fields keep their
  // defaults.
  for (std::string_view piece : splitIDs(pieces)) {
    T r;
    if (byID)
      r.id = parseID(piece);
    else
      r.*name = piece;
    out.push_back(std::move(r));
  }
}

ds::DomainInvalidation domainsFromFlag(const StringMap& given) {
  ds::DomainInvalidation domains;
  // Both keys may be given together, and their records end in the same list: id=1,2 with
  // fqdn=example.com gives three domains.
  for (const auto& [key, value] : given) {
    // Only this lowered copy is compared, so ID and Fqdn are accepted too, while the error quotes
    // the key as typed.
    const std::string k = helpers::ToLowerASCII(key);
    if (k != "id" && k != "fqdn") {
      throw Error(fmt::format("Only the keys: id/fqdn are supported for domains. Not: {}", key));
    }
    addEach<ds::Domain>(domains, value, k == "id", &ds::Domain::fqdn);
  }
  return domains;
}

// Each -t occurrence is one level of the sequence: name=a,b or id=1,2.
ds::TagInvalidation tagsFromFlag(const std::vector<std::string>& given) {
  ds::TagInvalidation levels;
  for (const std::string& occurrence : given) {
    // Without a '=' the position is npos, and substr then takes the whole text as the kind; the
    // test below refuses it before eq + 1 is used.
    auto eq = occurrence.find('=');
    const std::string_view kind = std::string_view(occurrence).substr(0, eq);
    // The match is exact here, unlike for the domain keys: Name=prod is refused.
    if (eq == std::string::npos || (kind != "name" && kind != "id")) {
      throw Error("Only names or ids are supported for tags. name=prod,eu or id=1,2");
    }
    std::string_view rest = std::string_view(occurrence).substr(eq + 1);
    // The value ends at a second '='. Without one, find returns npos and the text stays whole.
    rest = rest.substr(0, rest.find('='));
    ds::List<ds::Tag> level = ds::List<ds::Tag>::present();
    addEach<ds::Tag>(level, rest, kind == "id", &ds::Tag::name);
    levels.push_back(std::move(level));
  }
  return levels;
}

// Every non-empty line of the paths file, untrimmed, after the -p paths.
void addPathsOfFile(ds::List<std::string>& paths, const std::string& name) {
  // An empty name means that no file was given, so there is nothing to add.
  if (name.empty()) return;
  auto contents = file::Read(name);
  // A failed read is reported in the result; throwing here keeps the command from going on without
  // the file's paths.
  if (contents.error) throw Error(*contents.error);
  // This view points into contents.bytes, so contents has to outlive the loop. The paths
  // themselves are copied into the list.
  std::string_view text = contents.bytes;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty()) paths.emplace_back(line);
    // Leaves after a last line without a line break, which has just been added. A text that does
    // end in a line break runs empty instead, and the loop condition stops it.
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
}

// The ZEM groups found during one listing.
std::map<std::int64_t, std::string>& listingGroups() {
  // Filled by the ZEMGroups column and emptied by fetchForRows before the rows are made, so a
  // later listing does not show a name remembered from an earlier one.
  static std::map<std::int64_t, std::string> groups;
  return groups;
}

// Cast to a signed count, ready to be added to agentErrorsCount in the Errors column.
std::int64_t dranthErrors(const ds::Invalidation& inv) {
  return static_cast<std::int64_t>(inv.dranthErrors.size());
}

// The update question is empty because this family registers no update verb. The plain table's
// Errors column adds up what the verbose one splits: 2 dranth errors and 3 agent errors show as 5.
// The flags' order in the table also matters, since some of them write to the same field.
const Family<ds::Invalidation>& invalidations() {
  using I = ds::Invalidation;
  static const Family<I> f{
      .path = [](std::string_view id) { return calls().Invalidations(id); },
      .word = "invalidation",
      .missingTarget = "need at least a filter or Invalidation ID",
      .noMatch = "no matching invalidations found",
      .updateQuestion = {},
      .deleteQuestion = "Delete %d invalidation(s)?",
      .columns =
          {
              {"ID", &I::id},
              {"State", [](const I& i) { return std::string(ds::InvalidationStateText(i.state)); }},
              {"Keep", &I::keep},
              {"Name", &I::name},
              {"Method", &I::method},
              {"MonitorAgents", &I::monitorAgents},
              {"MonitorReasons", monitorReasonsCell, Shown::Verbose},
              {"ExecuteTTL", [](const I& i) { return i.executeTTL.toString(); }},
              {"Duration", [](const I& i) { return i.duration.toString(); }},
              {"ZEMGroups", [](const I& i) { return zemGroupCell(i.zemGroupId, listingGroups()); }},
              {"Domains", domainsCell},
              {"Tags", tagsCell, Shown::Verbose},
              {"Tag Sequences", tagsCell, Shown::Plain},
              {"Paths", [](const I& i) { return std::to_string(i.paths.size()); }},
              {"ObjectsInvalidated", objectsCell, Shown::Verbose},
              {"AgentErrors", &I::agentErrorsCount, Shown::Verbose},
              {"DranthErrors", [](const I& i) { return std::to_string(dranthErrors(i)); }, Shown::Verbose},
              {"Created", &I::createdAt, Shown::Verbose},
              {"Updated", &I::updatedAt, Shown::Verbose},
              {"Errors", [](const I& i) { return std::to_string(dranthErrors(i) + i.agentErrorsCount); },
               Shown::Plain},
          },
      .ownerType = "invalidation",
      .fetchForRows = [](const std::vector<const I*>&) { listingGroups().clear(); },
      // In the order the body is built, so that the first fault is the one
      // reported.
      .flags =
          {
              bindFieldWith<I, StringMap>("d", "domain",
                                          "Domains specified either by fqdn or id. Example: "
                                          "fqdn=example.com,example.org,.. / id=1,2,..",
                                          [](I& i, const StringMap& v) { i.domains = domainsFromFlag(v); }),
              bindFieldWith<I, std::vector<std::string>>(
                  "t", "tags", "Tags (e.g. -t name=prod,eu -t id=1,2)",
                  [](I& i, const std::vector<std::string>& v) { i.tags = tagsFromFlag(v); }),
              bindFieldWith<I, std::string>(
                  "", "ttl", "TTL for the request",
                  [](I& i, const std::string& v) { i.executeTTL = parseDuration(v); }),
              bindFieldWith<I, std::vector<std::string>>("p", "path", "Path to object",
                                                         [](I& i, const std::vector<std::string>& v) {
                                                           // Starts the list afresh, so this flag has to be
                                                           // applied before -f, which appends to the same list.
                                                           // In the reverse order the paths from the file would
                                                           // be lost.
                                                           i.paths = ds::List<std::string>::present();
                                                           i.paths.insert(i.paths.end(), v.begin(), v.end());
                                                         }),
              bindFieldWith<I, std::string>("f", "file", "File with paths for invalidation",
                                            [](I& i, const std::string& v) { addPathsOfFile(i.paths, v); }),
              bindFieldWith<I, std::int64_t>("", "zg", "ZEMGroup to invalidate",
                                             [](I& i, const std::int64_t& id) {
                                               // Only the ID is filled in, as the flag carries
                                               // nothing else about the group.
                                               ds::ZEMGroup group;
                                               group.id = id;
                                               i.zemGroup = std::move(group);
                                             }),
              bindFieldWith<I, StringMap>("H", "header",
                                          "Headers specified as key=value. Example: myHeader=MyValue.",
                                          [](I& i, const StringMap& v) {
                                            for (const auto& [k, val] : v) i.headers.emplace(k, val);
                                          }),
              bindField("m", "method", "HTTP method to use", &I::method),
              bindField("", "monitor", "Monitor on agents", &I::monitorAgents),
              bindField("", "keep", "Keep invalidation after completion for future execution.", &I::keep),
              bindField("", "name", "Optional name/label for the invalidation.", &I::name),
          },
      // A new invalidation takes every flag's value, defaults included.
      .addTakesEveryFlag = true,
  };
  return f;
}

// This family's resolver takes an empty selection as a result: the
// skeleton's emptiness check is passed as --accept-empty passes it.
std::vector<ds::Invalidation> getInvalidations(const std::vector<std::string>& args) {
  // A scope guard: it turns the flag on for this call, and its destructor restores the old value
  // even when the resolver throws. Without the restoring, a later list in the same run would skip
  // its no-match rule.
  struct AcceptEmpty {
    bool& flag;
    // The member order matters. The reference is bound first, this initializer then reads the
    // user's value through it, and only afterwards does the constructor body set the flag to true.
    bool saved = flag;
    AcceptEmpty(bool& f) : flag(f) { flag = true; }
    ~AcceptEmpty() { flag = saved; }
  } acceptEmpty(state().acceptEmpty);
  // The result is built before the guard is destroyed, so the resolver sees the flag turned on for
  // its whole run.
  return resolveOrFail(invalidations(), args);
}

void inspectInvalidations(cmdline::Command&, const std::vector<std::string>& args) {
  // A list that is present, so that nothing selected prints [].
  ds::List<ds::Invalidation> targets(getInvalidations(args));
  ppInspect(targets);
}

void errorsInvalidations(cmdline::Command& c, const std::vector<std::string>& args) {
  const bool verbose = state().verbose;
  auto targets = getInvalidations(args);
  std::vector<std::string> headers;
  // The headings must fit the rows pushed below in the same mode: eight cells each in the verbose
  // table, five in the plain one.
  if (verbose) {
    headers = {"ID", "Service name", "Host", "Path", "Method", "StatusCode", "Error", "Created"};
  } else {
    headers = {"Service name", "ErrorMessage", "ErrorCount", "Host", "StatusCode"};
  }
  TableRows rows;
  for (const auto& inv : targets) {
    const std::string id = std::to_string(inv.id);
    if (verbose) {
      // Dranth errors come with the invalidation as bare texts. The index serves as their ID and
      // restarts at 0 for each invalidation, the status is fixed at 500, and the time is that of
      // the invalidation's last update.
      for (std::size_t i = 0; i < inv.dranthErrors.size(); ++i) {
        rows.push_back(
            {std::to_string(i), "", "", "", "", "500", inv.dranthErrors[i], formatTime(inv.updatedAt)});
      }
      // The agents' errors are not part of the record, so each selected invalidation costs one
      // more request.
      auto errors =
          decodePlain<std::vector<ds::InvalidationError>>(apiRequest("GET", calls().InvalidationErrors(id)));
      for (const auto& e : errors) {
        rows.push_back({std::to_string(e.id), e.agentName, e.host, e.path, e.method,
                        std::to_string(e.statusCode), e.error, formatTime(e.createdAt)});
      }
    } else {
      // Each dranth text makes its own row with a count of 1. The agents' errors arrive already
      // grouped, so their rows carry a count and leave the message empty.
      for (const auto& text : inv.dranthErrors) rows.push_back({"dranth", text, "1", "", "500"});
      auto grouped = decodePlain<std::vector<ds::GroupedInvalidationError>>(
          apiRequest("GET", calls().InvalidationErrors(id, "grouped")));
      for (const auto& g : grouped) {
        rows.push_back({g.agentName, "", std::to_string(g.errorCount), g.host, std::to_string(g.statusCode)});
      }
    }
  }
  // The selection itself accepts an empty result, so the no-match rule is applied here. By now the
  // guard in getInvalidations has put --accept-empty back to what the user gave.
  checkNoMatch(c, targets.size(), invalidations().noMatch);
  ppTable(headers, rows);
}

// Unlike the other families, the list after a deletion keeps its no-match
// rule: deleting the last invalidations with -f ends with that error.
void deleteInvalidation(cmdline::Command& c, const std::vector<std::string>& args) {
  auto targets = getInvalidations(args);
  // A refusal ends the command quietly, before any request to delete is sent.
  if (!confirmed(invalidations().deleteQuestion, targets.size())) return;
  // One request for each target, with no rollback: if the third fails, the first two stay deleted,
  // and neither the count nor the list is printed.
  for (const auto& inv : targets) apiRequest("DELETE", calls().Invalidations(std::to_string(inv.id)));
  printRemoved(static_cast<std::int64_t>(targets.size()));
  auto& s = state();
  // The old filter and selection would narrow the closing list to records that are now gone.
  s.filterMap.clear();
  s.showOnlySelected = false;
  list(invalidations(), c);
}

void execInvalidation(cmdline::Command& c, const std::vector<std::string>& args) {
  // The selection is resolved once, before the first request, and the returned vector lives until
  // the loop ends.
  for (const auto& inv : getInvalidations(args)) {
    apiRequest("PUT", calls().InvalidationsExec(std::to_string(inv.id)));
  }
  // Without the filter query, but an exec that selected nothing still ends
  // with the no-match text.
  state().filterMap = {};
  list(invalidations(), c);
}

void basicInvalidation(cmdline::Command&, const std::vector<std::string>&) {
  const auto& fl = basicFlags();
  ds::BasicInvalidationRequest req;
  req.domain = fl.domain;
  req.retries = fl.retries;
  // Parsed before the request goes out, so an error thrown for a malformed duration means that
  // nothing was sent.
  req.attemptTTL = parseDuration(fl.attemptTTL);
  for (const auto& [k, v] : fl.headers) req.headers.emplace(k, v);
  req.method = fl.method;
  req.path = fl.path;
  req.broadcast = fl.broadcast;
  // A partial failure comes with status 500 and the agents' answers; a 500
  // without a status or any agent's answer is an error of the API.
  const Response res = apiRequestWithResponseHeaders("POST", calls().InvalidationsBasic(), ds::encode(req));
  // Decoded before the status is judged, because only the body tells a partial failure from an
  // error of the API.
  auto answer = decodeBody<ds::BasicInvalidationResponse>(res.body);
  // All three conditions must hold. A 500 with even one agent's answer is printed below like a
  // success, so the user sees which agents replied.
  if (res.status == 500 && answer.status.empty() && answer.agentResponses.empty())
    throw handleAPIError("", std::string_view(res.body));
  ppInspect(answer);
}

}  // namespace

void registerInvalidation(cmdline::Command&) {
  auto& inv = topLevel("invalidation");
  auto& fl = basicFlags();
  // Several IDs are written as one comma-separated argument, so one is the most a command takes;
  // with none, -f can make the selection.
  const auto atMostOne = cmdline::ArgRule::atMost(1);

  auto verbs = standardVerbs(
      inv, invalidations(),
      {
          .list = VerbText{.shortHelp = "List invalidations", .longHelp = "List created invalidations."},
          .add = VerbText{.use = "new",
                          .aliases = std::vector<std::string>{"create", "c"},
                          .shortHelp = "New invalidation request",
                          .longHelp = "Create new invalidation request.",
                          .args = cmdline::ArgRule::none()},
          .del = VerbText{.aliases = std::vector<std::string>{"del", "d"},
                          .shortHelp = "Remove invalidation request",
                          .longHelp = "Remove one or more existing invalidation requests."},
      });
  // The standard handler is replaced because this family resolves its targets through
  // getInvalidations and ends with a list of its own.
  verbs.del->run = handler(deleteInvalidation);

  // No --accept-empty: this family's selection may be empty anyway.
  auto& insp = subcommand(inv, "inspect [invalidation-id,... | -f]", {"i"}, "Inspect invalidation request",
                          "Inspect one or more existing invalidation requests (JSON output).", atMostOne,
                          inspectInvalidations);
  RegisterCommandFlag(filterFlag(), insp);
  useInspectUsage(insp);

  // errors and basic have no alias "i": inspect, registered first, takes it.
  auto& errors = subcommand(inv, "errors [invalidation-id |  -f]", {}, "List invalidation errors",
                            "List invalidation errors.", atMostOne, errorsInvalidations);
  RegisterCommandFlag(filterFlag(), errors);
  // Offered here but not on inspect, because errorsInvalidations applies the no-match rule itself
  // after the selection.
  RegisterCommandFlag(acceptEmptyFlag(), errors);
  // Chooses between single errors and the grouped summary, which differ in columns and in the
  // request sent.
  RegisterCommandFlag(verboseFlag(), errors);

  auto& basic = subcommand(
      inv, "basic", {},
      "Basic invalidation feature for system adminstrators, quickly purge on a specific domain",
      "This invalidation feature sends the invalidation directly to the agents, for a specific domain.\n"
      "\tFor an extended feature set with invalidation on ZEMGroups, tags and monitoring possibilites \n"
      "\tplease use the regular invalidation feature.",
      cmdline::ArgRule::none(), basicInvalidation);
  // In this command -p and -d each take one plain text, whereas the same letters on `new` take a
  // list of paths and key=value pairs. The defaults given here and below repeat the initializers
  // of BasicFlags and should change with them.
  RegisterCommandFlag(flagType<std::string>{"p", "path", "the object to invalidate", "", &fl.path}, basic);
  RegisterCommandFlag(
      flagType<std::string>{"d", "domain",
                            "Specifies the domain for which the invalidation will be executed. For "
                            "example: example.com",
                            "", &fl.domain},
      basic);
  RegisterCommandFlag(
      flagType<std::int64_t>{"r", "retries",
                             "Specifies the number of retries the service will attempt before "
                             "returning or receiving a successful response.",
                             0, &fl.retries},
      basic);
  RegisterCommandFlag(
      flagType<std::string>{"t", "attempt-ttl", "Specifies the timeout for each request or retry", "",
                            &fl.attemptTTL},
      basic);
  RegisterCommandFlag(
      flagType<bool>{"b", "broadcast",
                     "Broadcast will determine whether all agents receive the invalidation or only "
                     "those where the domain is deployed via ZEMGroup.",
                     false, &fl.broadcast},
      basic);
  RegisterCommandFlag(flagType<std::string>{"m", "method", "HTTP method to use", "", &fl.method}, basic);
  RegisterCommandFlag(
      flagType<StringMap>{
          "H", "header", "Headers specified as key=value. Example: myHeader=MyValue.", {}, &fl.headers},
      basic);

  auto& exec = subcommand(inv, "exec [invalidation-id,... | -f]", {"e"}, "Execute existing invalidations",
                          "Execute one or more existing invalidations.", atMostOne, execInvalidation);
  // The filter only picks what is executed; execInvalidation empties it before the closing list.
  RegisterCommandFlag(filterFlag(), exec);
}

}  // namespace zelk::cmd

// The tag routes: routing targets of the type Tags, a name and the
// subdecision by which routers choose among the tagged nodes.
#include "pkg/ds/tag_route.h"
#include "src/cli/cmd/families.h"
#include "src/cli/core/core.h"
#include "src/cli/core/family.h"
#include "src/cli/core/mapping_route.h"

namespace zelk::cmd {

namespace {

using ds::TagRoute;

// The standard verbs work from this description, so a new column, message or flag is added here.
// The name flag is bound for update, because add takes the name from its argument through
// fromArgument.
const Family<TagRoute>& tagRoutes() {
  // Built on the first call and shared by reference after that; the path lambda captures nothing,
  // so calls() is asked anew at each use.
  static const Family<TagRoute> f{
      .path = [](std::string_view id) { return calls().TagRoutes(id); },
      .word = "TagRoute",
      .missingTarget = "need at least a filter or an tag ID",
      .noMatch = "no matching tag routes found",
      .updateQuestion = "Update %d tag route(s)? This will have an immediate effect on active tag routes",
      .deleteQuestion = "Delete %d tag route(s)?",
      .columns =
          {
              {"ID", &TagRoute::id},
              {"Name", &TagRoute::name},
              {"Subdecision", [](const TagRoute& r) { return std::string(ds::toString(r.subdecision)); }},
              {"Created", &TagRoute::createdAt, Shown::Verbose},
              {"Updated", &TagRoute::updatedAt, Shown::Verbose},
          },
      .ownerType = "tagroute",
      .flags =
          {
              bindField<TagRoute, std::string>("n", "name", "Name", &TagRoute::name, "", kUpdate),
              bindDescriptor<TagRoute, std::string>(
                  subdecisionFlag(),
                  [](TagRoute& r, const std::string& v) { r.subdecision = subdecisionFromFlag(v); }),
          },
      // Without --subdecision a new tag route chooses the least utilized
      // nodes, whatever the flag's shared help text says.
      .fromArgument =
          [](TagRoute& r, const std::string& name) {
            r.name = name;
            // A starting value for add, held in the same field that the --subdecision setter
            // writes, so a given flag replaces it. Without this line the record would carry the
            // member's own default instead.
            r.subdecision = ds::Subdecision::Leastutilized;
          },
  };
  return f;
}

}  // namespace

// The verbs returned by standardVerbs are dropped, as no tag route verb gets a handler, check or
// flag beyond those of the family. A verb with its own body would have to keep that result and set
// its run after this call.
void registerTagRoute(cmdline::Command&) {
  standardVerbs(
      topLevel("tagroutes"), tagRoutes(),
      {
          .list = VerbText{.shortHelp = "List tag routes",
                           .longHelp = "List tag routes configurations in the system."},
          .add = VerbText{.shortHelp = "Add new tag route", .longHelp = "Add a new tag route to the system."},
          .update = VerbText{.shortHelp = "Update one or more tag routes",
                             .longHelp =
                                 "Update existing tag routes. Use flags to specify what should be updated."},
          .del = VerbText{.shortHelp = "Remove a tag route",
                          .longHelp = "Remove one or more tag routes that are not in use."},
          .inspect = VerbText{.shortHelp = "Inspect one or more tag routes details",
                              .longHelp = "Show all related information for tag routes. (JSON output)."},
      });
}

}  // namespace zelk::cmd

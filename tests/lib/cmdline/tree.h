// A small command tree shared by the parser's tests.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "lib/cmdline/cmdline.h"

namespace cmdline::testing {

// A root with one group, agent, holding list, inspect and the hidden purge. Flags keep pointers to
// the members and the hooks capture this, so a Tree must stay where it was built.
struct Tree {
  Command root{"zelk", "Zelk CLI", "Zelk manages the fleet.\n\nUse it well.\n"};
  // These start values differ from the registered defaults, for example num is 7 against 0 and
  // limit 0 against 10, so a test can see whether a default was written.
  bool json = true, csv = true, verbose = true, yes = true;
  std::string config = "x", name, secret;
  std::int64_t num = 7, limit = 0;
  std::vector<std::string> tags;
  std::map<std::string, std::string> filter;
  Command* agent = nullptr;
  Command* list = nullptr;
  Command* inspect = nullptr;

  std::vector<std::string> log;    // hooks and handlers, in the order they ran
  std::vector<std::string> given;  // the arguments the last handler received
  std::ostringstream out, err;
  // Declared after root because members are built in declaration order and the app is given the
  // root.
  App app{root};

  Tree() {
    root.persistentFlags().addBool("json", "j", &json, false, "Output as JSON.");
    root.persistentFlags().addBool("csv", "", &csv, false, "Output as CSV.");
    root.persistentFlags().addText("config", "c", &config, "",
                                   "configuration file\nCould also be set via ZELK_CONFIG");

    agent = &root.add("agent", "Handle agents");
    agent->aliases = {"ag", "agents"};

    list = &agent->add("list", "List agents");
    list->aliases = {"ls"};
    list->example = "  zelk agent list -f name=web";
    list->flags().addMap("filter", "f", &filter, {}, "Filter based on attributes");
    list->flags().addBool("verbose", "v", &verbose, false, "Verbose output");
    list->flags().addBool("yes", "y", &yes, false, "Skip questions");
    list->flags().addInt("num", "n", &num, 0, "Number");
    list->flags().addInt("limit", "", &limit, 10, "Maximum rows");
    list->flags().addText("name", "", &name, "web", "Agent name");
    list->flags().addList("tag", "t", &tags, {}, "Tag to match");
    // The add call returns the flag itself, which lets it be hidden in the same statement.
    list->flags().addText("secret", "", &secret, "", "Not shown").hidden = true;
    list->run = handler("list");
    list->preRun = [this](Command&, const std::vector<std::string>&) -> Status {
      log.push_back("preRun");
      return std::nullopt;
    };

    inspect = &agent->add("inspect <id>", "Inspect agents");
    inspect->run = handler("inspect");
    agent->add("purge", "Purge everything").hidden = true;

    app.out = &out;
    app.err = &err;
    app.postParse = [this] { log.push_back("postParse"); };
  }

  // The label is captured by value because the returned function outlives this call. Each run
  // appends to log but replaces given.
  Handler handler(std::string label) {
    return [this, label](Command&, const std::vector<std::string>& args) -> Status {
      log.push_back(label);
      given = args;
      return std::nullopt;
    };
  }

  // The arguments exclude the program name: {"--help"} stands for "zelk --help".
  int run(const std::vector<std::string>& args) { return app.execute(args); }
};

// Records every write to a stream as its own piece.
struct Pieces : std::streambuf {
  std::vector<std::string> parts;
  // Claims all n characters as written, so the stream does not send a remainder again.
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    parts.emplace_back(s, static_cast<size_t>(n));
    return n;
  }
  // No buffer is set, so single characters arrive here, each as a piece of its own.
  int overflow(int c) override {
    if (c != traits_type::eof()) parts.emplace_back(1, static_cast<char>(c));
    return c;
  }
};

}  // namespace cmdline::testing

// The file family: ZEM files and their stored versions, the comparison of two
// versions, the editor and the compile request over files on disk and in the
// controller.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "pkg/ds/deploy.h"
#include "pkg/ds/file.h"
#include "pkg/file/file.h"
#include "pkg/helpers/base64.h"
#include "pkg/helpers/helpers.h"
#include "pkg/json/json.h"
#include "src/cli/cmd/families.h"
#include "src/cli/core/csv.h"
#include "src/cli/core/deploy.h"
#include "src/cli/core/exit_status.h"
#include "src/cli/core/external.h"
#include "src/cli/core/family.h"
#include "src/cli/core/flags.h"

namespace zelk::cmd {

namespace {

// Holds the values of this family's own flags. Three commands each have a --file flag with a
// different meaning, so each gets its own field and its own definition below.
struct FileFlags {
  std::string descr;
  // Kept as text because the commands read it differently: delete accepts several versions, while
  // inspect, download and edit parse a single number.
  std::string version;
  std::string saveTo;    // download --file
  std::string upload;    // new --file
  std::string mainFile;  // compile -f/--file
  std::string incFiles;  // compile --inc-files
};

// Created on first use, so a flag definition that takes the address of a member finds the storage
// constructed, whichever function is called first.
FileFlags& fileFlags() {
  static FileFlags f;
  return f;
}

// Used by add and new. The empty default is not the whole story: add substitutes "New version"
// when the flag is absent, while new sends an empty description.
const flagType<std::string>& descrFlag() {
  static const flagType<std::string> d{"", "descr", "Description", "", &fileFlags().descr};
  return d;
}
// One definition registered on delete, inspect, download and edit. What an absent flag means is up
// to the handler: whole files for delete, the file records for inspect, the latest version for
// download and edit.
const flagType<std::string>& versionFlag() {
  static const flagType<std::string> d{"v", "version", "File version", "", &fileFlags().version};
  return d;
}
// This and the next two definitions share the long name "file", so no command may register more
// than one of them.
const flagType<std::string>& saveToFlag() {
  static const flagType<std::string> d{"", "file", "Save to file", "", &fileFlags().saveTo};
  return d;
}
const flagType<std::string>& uploadFlag() {
  static const flagType<std::string> d{"", "file", "File to upload", "", &fileFlags().upload};
  return d;
}
const flagType<std::string>& mainFileFlag() {
  static const flagType<std::string> d{"f", "file", "Main ZEM file to compile", "", &fileFlags().mainFile};
  return d;
}
const flagType<std::string>& incFilesFlag() {
  static const flagType<std::string> d{"", "inc-files",
                                       "Include ZEM files to compile (comma separated list of files).", "",
                                       &fileFlags().incFiles};
  return d;
}

// Describes the file records for the shared verbs. Versions are separate records with their own
// path and table, handled by the functions below.
const Family<ds::File>& files() {
  static const Family<ds::File> f{
      .path = [](std::string_view id) { return calls().Files(id); },
      .word = "file",
      .missingTarget = "need at least a filter or File ID",
      .noMatch = "no matching files found",
      .updateQuestion = "Changing %d file(s), are you sure?",
      .deleteQuestion = "Delete %d file(s) and all its versions?",
      .columns =
          {
              {"ID", &ds::File::id},
              {"Dir", &ds::File::dir},
              {"Name", &ds::File::name},
              {"Label", &ds::File::label},
              {"Git Repo ID",
               [](const ds::File& f) { return f.gitRepoId != 0 ? std::to_string(f.gitRepoId) : "N/A"; },
               Shown::Verbose},
              {"Created", &ds::File::createdAt, Shown::Verbose},
              {"Updated", &ds::File::updatedAt, Shown::Verbose},
          },
      .ownerType = "file",
      // Add and update send name and label alone: the rest is the controller's.
      .flags =
          {
              bindField("n", "name", "Name", &ds::File::name, std::string(), kUpdate),
              bindField("", "label", "Label for the ZEM if used in a root (dedicated) deployment.",
                        &ds::File::label),
          },
  };
  return f;
}

// Callers such as onlyFile and downloadFile use front() without testing for an empty list, so they
// depend on this call failing when nothing matches.
std::vector<ds::File> getFiles(const std::vector<std::string>& args) {
  return resolveOrFail(files(), args);
}

// The version table of add, versions, new, version delete and edit.
void printFileVersions(std::vector<ds::FileVersion> versions) {
  auto& s = state();
  // Supplies extra column headings and the data behind them; both are appended after the fixed
  // columns, headings and cells alike.
  Owners owners = ownershipHeaders("file");
  // Without a sort request the rows are grouped by file. The sort is stable, so versions of one
  // file keep their incoming order: file/version pairs 7/2, 3/9, 7/1 become 3/9, 7/2, 7/1. With a
  // sort request the order received is left alone.
  if (!s.filterMap.contains("sort")) {
    std::stable_sort(versions.begin(), versions.end(),
                     [](const ds::FileVersion& a, const ds::FileVersion& b) { return a.fileId < b.fileId; });
  }
  // These eight headings match the eight fixed cells of each row by position. A new column needs a
  // heading, a cell and, for the tables filled by fetchVersions, its key in the filter there.
  std::vector<std::string> headers{"File ID", "Version",  "Name",        "Label",
                                   "Dir",     "Git Hash", "Description", "Created"};
  headers.insert(headers.end(), owners.headers.begin(), owners.headers.end());
  TableRows rows;
  for (const auto& v : versions) {
    // The selection is by file ID, so it keeps or drops all the versions of a file together.
    if (s.showOnlySelected && !s.selectedIDs.contains(v.fileId)) continue;
    TableRow row{
        std::to_string(v.fileId), std::to_string(v.version), v.name, v.label, v.dir, v.gitSHA, v.description,
        formatTime(v.createdAt)};
    auto cells = addOwnersToOutput(owners.ownerships, v.fileId);
    row.insert(row.end(), cells.begin(), cells.end());
    rows.push_back(std::move(row));
  }
  ppTable(headers, rows);
}

// A new version of the file from the content; the controller names it.
ds::FileVersion saveFileVersion(std::int64_t fileID, const std::string& description,
                                std::string_view content) {
  ds::FileVersion body;
  body.description = description;
  // The source travels as Base64 text inside the JSON body; versionContent and downloadFile
  // reverse this step on the way back.
  body.source = helpers::Base64Encode(content);
  return decodePlain<ds::FileVersion>(
      apiRequest("POST", calls().FileVersions(std::to_string(fileID)), ds::encode(body)));
}

// The versions one version path answers: the one asked for, or none.
std::vector<ds::FileVersion> fetchVersion(std::int64_t fileID, std::string_view version) {
  return decodeBody<std::vector<ds::FileVersion>>(
      apiRequest("GET", calls().FileVersions(std::to_string(fileID), version)));
}

// The versions of the files for their table: without their content, which
// the table does not show and which is most of each answer.
std::vector<ds::FileVersion> fetchVersions(const std::vector<ds::File>& chosen) {
  // These are exactly the members printFileVersions reads. One missing here would show as an empty
  // or zero cell in the table, with no error. The filter is static so that it is built only once.
  static const ds::KeyFilter shown(std::vector<std::string>{"fileId", "version", "name", "label", "dir",
                                                            "gitSHA", "description", "createdAt"});
  std::vector<ds::FileVersion> all;
  // Sends one request per file and joins the answers in the order of the chosen files.
  for (const auto& f : chosen) {
    auto some = decodeBodyKeeping<std::vector<ds::FileVersion>>(
        apiRequest("GET", calls().FileVersions(std::to_string(f.id))), shown);
    // Moves the records out of the temporary list instead of copying their strings; the list is
    // discarded right after.
    all.insert(all.end(), std::make_move_iterator(some.begin()), std::make_move_iterator(some.end()));
  }
  return all;
}

// The -v/--version number of inspect and download.
std::int64_t versionNumber(std::string_view text) {
  std::int64_t v = 0;
  // The number was written to v by the call; err holds a value only if the text could not be
  // parsed.
  if (auto err = cmdline::parseInt(text, v)) throw Error(fmt::format("not a valid version number, {}", *err));
  return v;
}

// The content of one version for the comparison and the editor; the path
// text is a number or -1 for the latest.
std::string versionContent(std::int64_t fileID, std::string_view version) {
  auto found = decodePlain<std::vector<ds::FileVersion>>(
      apiRequest("GET", calls().FileVersions(std::to_string(fileID), version)));
  // An empty list is a successful answer that holds no such version, so it needs its own error
  // before front() is used.
  if (found.empty()) throw Error("requested item(s) does not exists");
  auto content = helpers::Base64Decode(found.front().source);
  if (content.error) throw Error(fmt::format("failed to decode source for file, {}", *content.error));
  // The explicit move matters: bytes is a member of a local object, which a plain return would
  // copy.
  return std::move(content.bytes);
}

// Returns a reference into the caller's list, so the list must outlive its use. Callers keep it in
// a local variable for this reason; passing the result of getFiles directly would leave the
// reference dangling.
const ds::File& onlyFile(const std::vector<ds::File>& chosen) {
  if (chosen.size() > 1) throw Error("got more than one file returned");
  return chosen.front();
}

void addFile(cmdline::Command& c, const std::vector<std::string>& args) {
  // Reads the local file before any request, so an unreadable path ends the command with nothing
  // created in the controller.
  auto source = file::Read(args[1]);
  if (source.error) throw Error(*source.error);
  ds::File body;
  body.name = args[0];
  // Only the label can change here, because the name flag is bound for updates; the name stays the
  // first argument.
  applyFlags(files(), c, kAdd, body);
  // Tests whether the flag was given, not whether it is empty, so an explicitly empty description
  // is sent as such.
  const std::string description = c.changed("descr") ? fileFlags().descr : std::string("New version");
  // The file record has to be created first: its answer carries the ID under which the first
  // version is then stored.
  auto created = decodePlain<ds::File>(sendRecord("POST", calls().Files(), body));
  printFileVersions({saveFileVersion(created.id, description, source.bytes)});
}

// The body of an update carries name and label only, the file's own unless
// given.
void updateFile(cmdline::Command& c, const std::vector<std::string>& args) {
  // The callback returns a fresh body instead of altering the fetched record, which keeps the
  // other members out of the request. The flags are applied last so that given values replace the
  // copied name and label.
  updateWith<ds::File>(files(), c, args, [&c](const ds::File& fetched) {
    ds::File body;
    body.name = fetched.name;
    body.label = fetched.label;
    applyFlags(files(), c, kUpdate, body);
    return body;
  });
}

void listVersionFile(cmdline::Command&, const std::vector<std::string>& args) {
  printFileVersions(fetchVersions(getFiles(args)));
}

void deleteFiles(cmdline::Command& c, const std::vector<std::string>& args) {
  // The files are resolved while the filter is still in place; it is cleared further down, and
  // this list is then what remains of the choice.
  auto chosen = getFiles(args);
  std::vector<std::string> versions;
  if (c.changed("version")) {
    // Every version is parsed before the question is asked or anything is deleted, so one bad
    // entry stops the whole command. The number n is only a check; the path later uses the text as
    // typed.
    for (std::string_view piece : splitIDs(fileFlags().version)) {
      std::int64_t n = 0;
      if (auto err = cmdline::parseInt(piece, n))
        throw Error(fmt::format("could not parse ID: {}, err: {}", piece, *err));
      versions.emplace_back(piece);
    }
  }
  auto& s = state();
  if (!s.yes) {
    // The versions are counted per file: two versions and three files ask "Delete 2 version(s) for
    // 3 files?", and a yes leads to six requests.
    std::string question =
        versions.empty() ? fillCount(files().deleteQuestion, chosen.size())
                         : fmt::format("Delete {} version(s) for {} files?", versions.size(), chosen.size());
    if (!yesOrNo(question)) return;
  }
  for (const auto& file : chosen) {
    const std::string id = std::to_string(file.id);
    // The two cases exclude each other. Without versions the file itself is deleted and the loop
    // below has nothing to do; with versions the file stays and each listed one is deleted from
    // it.
    if (versions.empty()) apiRequest("DELETE", calls().Files(id));
    for (const auto& v : versions) apiRequest("DELETE", calls().FileVersions(id, v));
  }
  printRemoved(static_cast<std::int64_t>(chosen.size()));
  // The table that follows must not be narrowed by the choice made for the deletion. The filter
  // and selection are therefore reset, and an empty list is allowed, since the last record may
  // just have gone.
  s.filterMap.clear();
  s.showOnlySelected = false;
  s.emptyListAllowed = true;
  if (versions.empty()) return list(files(), c);
  // The versions of the files the argument names, as `file versions` shows
  // them. Files chosen by the filter alone would have no target once the
  // filter is cleared: theirs are the versions of the files just handled.
  if (!args.empty()) return listVersionFile(c, args);
  // Fetches the versions again by the IDs still held in chosen, so the table shows the state after
  // the deletion.
  printFileVersions(fetchVersions(chosen));
}

void inspectFile(cmdline::Command& c, const std::vector<std::string>& args) {
  auto chosen = getFiles(args);
  // Zero stands for no version asked for, so --version 0 behaves as if the flag were absent and
  // the file records are shown.
  std::int64_t version = c.changed("version") ? versionNumber(fileFlags().version) : 0;
  ds::List<ds::FileVersion> versions;
  if (version != 0) {
    for (const auto& f : chosen) {
      // A file without this version may add nothing to the list; the others are still shown.
      auto found = fetchVersion(f.id, std::to_string(version));
      for (auto& v : found) versions.push_back(std::move(v));
    }
  }
  // If no chosen file yielded the version, the list is empty and the output falls back to the file
  // records.
  if (!versions.empty()) return ppInspect(versions);
  ppInspect(ds::List<ds::File>(std::move(chosen)));
}

void downloadFile(cmdline::Command& c, const std::vector<std::string>& args) {
  auto chosen = getFiles(args);
  if (chosen.size() > 1) throw Error("got more than one File returned");
  const auto& fl = fileFlags();
  const std::string path = c.changed("file") ? fl.saveTo : std::string();
  // Without the flag the request asks for version -1, the latest, whereas inspect then fetches no
  // version at all.
  const std::int64_t version = c.changed("version") ? versionNumber(fl.version) : -1;
  auto found = fetchVersion(chosen.front().id, std::to_string(version));
  if (found.empty()) throw Error(fmt::format("version {} not found", version));
  auto content = helpers::Base64Decode(found.front().source);
  if (content.error) throw Error(fmt::format("could not decode file, {}", *content.error));
  // No path, or an empty one, sends the content to standard output.
  if (path.empty()) {
    // Writes by length, so zero bytes in the content do not cut it short, and no newline is added:
    // redirected output holds just the content.
    std::fwrite(content.bytes.data(), 1, content.bytes.size(), stdout);
    std::fflush(stdout);
    return;
  }
  // The mode is octal: read and write for the owner, read for everyone else.
  if (auto err = file::WriteFile(path, content.bytes, 0644))
    throw Error(fmt::format("Unable to write file to file: {}, {}", path, *err));
}

void newVersionFile(cmdline::Command& c, const std::vector<std::string>& args) {
  auto chosen = getFiles(args);
  const auto& fl = fileFlags();
  const std::string description = c.changed("descr") ? fl.descr : std::string();
  std::string content;
  // Without --file the content stays empty and meets the same refusal as an empty file. That test
  // comes before the first POST, so no file gets a version in that case.
  if (c.changed("file")) {
    auto read = file::Read(fl.upload);
    if (read.error) throw Error(*read.error);
    content = std::move(read.bytes);
  }
  if (content.empty()) throw Error("No source specified, will not create an empty version.");
  std::vector<ds::FileVersion> created;
  // Every chosen file gets a version of its own with the same content and description; the table
  // is printed once all are saved.
  for (const auto& f : chosen) created.push_back(saveFileVersion(f.id, description, content));
  printFileVersions(std::move(created));
}

// "latest" in any case, or a decimal number as typed; the text goes into
// the version's path.
bool isLatest(std::string_view text) {
  return helpers::ToLowerASCII(text) == "latest";
}

// The version's path text: -1 for "latest" (any case), else the text as
// typed; "0" names no version.
std::string diffVersionPath(std::string_view text) {
  // Turns "Latest" into "-1" and leaves "12" as "12". The caller has already checked that any
  // other text is a number.
  if (isLatest(text)) return "-1";
  if (text == "0") throw Error("0 is not a valid file version");
  return std::string(text);
}

int doDiffFileVersions(const std::vector<std::string>& args) {
  // The texts go into the versions' paths: "latest" or a number, checked
  // before anything is asked of the controller.
  for (std::size_t i : {1, 2}) {
    // Only the check matters and the parsed number is dropped. Positions 1 and 2 are the versions,
    // position 0 the file; the command's rule of exactly three arguments makes the indexing valid.
    if (!isLatest(args[i])) versionNumber(args[i]);
  }
  // The list has to stay in a variable because f refers to an element in it.
  auto chosen = getFiles({args[0]});
  const ds::File& f = onlyFile(chosen);
  // Both contents are fetched in full before diff is started, so a missing version is reported
  // without a partial comparison.
  std::string a = versionContent(f.id, diffVersionPath(args[1]));
  std::string b = versionContent(f.id, diffVersionPath(args[2]));
  return runDiff(a, b);
}

// Ends with diff's status: 0 equal, 1 different.
void diffFileVersions(cmdline::Command&, const std::vector<std::string>& args) {
  int status = 0;
  // Only the work that can fail is inside the block, so its errors gain the prefix while the exit
  // status below is thrown outside it.
  try {
    status = doDiffFileVersions(args);
  } catch (const Error& e) {
    throw Error(fmt::format("Error trying to diff file: {}", e.message()));
  }
  // The status leaves as an exception even when it is 0, so this handler never returns normally.
  throw ExitStatus{status};
}

void editFile(cmdline::Command& c, const std::vector<std::string>& args) {
  const bool yes = state().yes;
  auto chosen = getFiles(args);
  const ds::File& f = onlyFile(chosen);
  // A nonzero repository ID marks a file kept in git. The refusal comes before the content is
  // fetched, so the user does not edit text that could not be saved.
  if (f.gitRepoId != 0) throw Error("file is managed by git, cannot edit git managed files.");
  // Version -1 is the latest, used unless --version names another.
  std::int64_t version = -1;
  if (c.changed("version")) version = parseID(fileFlags().version);
  std::string content = versionContent(f.id, std::to_string(version));
  std::string edited;
  // Catches editor failures alone to give them their own prefix; errors from fetching the content
  // pass through unchanged.
  try {
    edited = runEditor(content);
  } catch (const Error& e) {
    throw Error(fmt::format("error editing file: {}", e.message()));
  }
  // The question is skipped when yes is set. Declining is not an error: the edited text is dropped
  // and the command ends normally.
  if (!yes && !yesOrNo("Save edited file as a new version?")) {
    std::fputs("Exit\n", stdout);
    return;
  }
  // Stores the text as a further version and leaves the one that was opened as it is, even when an
  // older version was edited.
  printFileVersions({saveFileVersion(f.id, "Saved via zelk", edited)});
}

// The last element of a path, trailing "/" removed first.
std::string baseName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // The loop keeps at least one character, so a path made only of slashes ends up as "/" and is
  // returned here; otherwise the line below would give an empty name.
  if (path == "/") return "/";
  // For "src/main.zem" the last slash is at 3, so the name starts at 4: "main.zem". Without a
  // slash rfind gives npos, and adding 1 wraps to 0, which keeps the whole text.
  return std::string(path.substr(path.rfind('/') + 1));
}

// A file from disk as the compile request carries it: its base name and its
// content, no file ID and no version.
ds::FileVersion diskFile(const std::string& path) {
  auto read = file::Read(path);
  if (read.error) throw Error(*read.error);
  ds::FileVersion f;
  // Only the last path element is kept, so files of the same name from different directories carry
  // the same name in the request.
  f.name = baseName(path);
  f.source = helpers::Base64Encode(read.bytes);
  return f;
}

// Compiles files from disk and/or the controller without a ZEM group.
void compileFile(cmdline::Command& c, const std::vector<std::string>&) {
  const auto& fl = fileFlags();
  // Needs both that the flag was given and that its value is true, so giving it as false leaves
  // root off.
  const bool root = c.changed("root") && *rootFlag().Val;
  // The main ZEM has one source only. Includes have no such restriction and may combine files from
  // disk with those from the controller.
  if (c.changed("file") && c.changed("zem"))
    throw Error("Please select either files on disk or files in the controller for the main ZEM.");
  // The request starts from what the command's deploy flags yield; the files from disk are then
  // added to it.
  ds::Deploy request = getDeploy(c).deploy;
  if (c.changed("file")) {
    if (fl.mainFile.empty()) throw Error("Please specify a valid path to the main ZEM file.");
    request.mainZEM = diskFile(fl.mainFile);
  }
  if (c.changed("inc-files")) {
    // An empty piece stops the command instead of being skipped. The files are appended in the
    // order given, after any includes the request already holds.
    for (std::string_view piece : splitAll(fl.incFiles, ',')) {
      if (piece.empty()) throw Error("Please specify a valid path to the included ZEM file.");
      request.includes.push_back(diskFile(std::string(piece)));
    }
  }
  // Set after getDeploy, so this value is the one that is sent.
  request.root = root;
  const std::string answer = apiRequest("POST", calls().ZEMGroupsCompile(), ds::encode(request));
  printDeployStatus({decodeBody<ds::Deploy>(answer)}, true);
}

}  // namespace

void registerFile(cmdline::Command&) {
  auto& group = topLevel("file");
  // The argument may be absent because a filter can choose the files instead; commands that need a
  // single file check that after the lookup.
  const auto atMostOne = cmdline::ArgRule::atMost(1);

  Verbs verbs = standardVerbs(
      group, files(),
      {
          .list = VerbText{.shortHelp = "List Files", .longHelp = "List Files in the system."},
          .add =
              VerbText{.use = "add [Name] [filepath to file source]",
                       .shortHelp = "Add new file",
                       .longHelp = "Add a new file to the system, also creates a first version of the file.",
                       .args = cmdline::ArgRule::exact(2)},
          .update = VerbText{.shortHelp = "Update one or more Files", .longHelp = "Update an existing file."},
          .del =
              VerbText{.shortHelp = "Remove one or more file",
                       .longHelp = "Remove one or more files and versions that are not in use, or a specific "
                                   "version of a file."},
          .inspect =
              VerbText{.shortHelp = "Inspect one or more files details and source code",
                       .longHelp = "Show the source code and all related information for an file (JSON "
                                   "output)."},
      });
  // Add, update, delete and inspect get handlers of their own, while list keeps the standard one.
  // The rule of exactly two arguments above is what lets addFile read args[0] and args[1].
  verbs.add->run = handler(addFile);
  RegisterCommandFlag(descrFlag(), *verbs.add);
  verbs.update->run = handler(updateFile);
  verbs.del->run = handler(deleteFiles);
  RegisterCommandFlag(versionFlag(), *verbs.del);
  verbs.inspect->run = handler(inspectFile);
  RegisterCommandFlag(versionFlag(), *verbs.inspect);

  auto& dl = subcommand(group, "download [file-id] [--file]", {"dl"}, "Download one file",
                        "Downloads one file, downloads the latest version if nothing else is specified.",
                        atMostOne, downloadFile);
  RegisterCommandFlag(versionFlag(), dl);
  RegisterCommandFlag(saveToFlag(), dl);

  auto& edit =
      subcommand(group, "edit [file-id]", {"e", "edit"}, "Open editor for a file",
                 "Edit a file in $EDITOR, when saved a new version will be created, if changes was made. "
                 "Without -v the latest version of the file will be loaded in the editor.",
                 atMostOne, editFile);
  // Lets editFile save without asking.
  RegisterCommandFlag(yesFlag(), edit);
  RegisterCommandFlag(versionFlag(), edit);

  auto& nv =
      subcommand(group, "new [file-id]", {"n"}, "new version of given file.",
                 "New version of given file, uses name and label from the file if nothing else is specified.",
                 atMostOne, newVersionFile);
  RegisterCommandFlag(descrFlag(), nv);
  RegisterCommandFlag(uploadFlag(), nv);

  subcommand(group, "versions [file-id]", {"v", "version"}, "List all versions for a file",
             "List all versions of given file.", atMostOne, listVersionFile);

  // Takes no positional arguments: every input comes from the flags registered below, those for
  // disk files and those for files in the controller side by side.
  auto& compile = subcommand(group, "compile", {}, "Compile specified ZEM files",
                             "Compile a set of files from disk or from the controller, not yet attached "
                             "to a ZEMGroup.",
                             cmdline::ArgRule::none(), compileFile);
  RegisterCommandFlag(mainFileFlag(), compile);
  RegisterCommandFlag(zemFlag(), compile);
  RegisterCommandFlag(incFilesFlag(), compile);
  RegisterCommandFlag(includesFlag(), compile);
  RegisterCommandFlag(validateFlag(), compile);
  RegisterCommandFlag(rootFlag(), compile);

  // The exact count of three is a precondition of doDiffFileVersions, which indexes the arguments
  // without checking their number.
  subcommand(group, "diff <file-id> <version1> <version2>", {}, "Diff two versions of a given file",
             "Compare two versions of a given file with diff utility.", cmdline::ArgRule::exact(3),
             diffFileVersions);
}

}  // namespace zelk::cmd

#include "pkg/ds/file.h"

#include <string_view>
#include <vector>

namespace zelk::ds {
namespace {

// Lexical cleaning of a slash-separated path: repeated slashes collapse, "."
// elements go, ".." removes the element before it (or stays at the start of
// a relative path), no trailing slash; "." for nothing.
std::string cleanPath(std::string_view path) {
  const bool rooted = !path.empty() && path.front() == '/';
  std::vector<std::string_view> kept;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view elem = path.substr(pos, end - pos);
    pos = end + 1;
    if (elem.empty() || elem == ".") continue;
    if (elem == "..") {
      if (!kept.empty() && kept.back() != "..")
        kept.pop_back();
      else if (!rooted)
        kept.push_back(elem);
      continue;
    }
    kept.push_back(elem);
  }
  if (kept.empty()) return rooted ? "/" : ".";
  std::string out;
  for (std::string_view elem : kept) {
    if (rooted || !out.empty()) out.push_back('/');
    out.append(elem);
  }
  return out;
}

}  // namespace

std::string FileVersion::FilePath() const {
  if (dir.empty()) return name;
  std::string_view d = dir;
  if (d.front() == '/') d.remove_prefix(1);
  // Empty parts are skipped, as joining them would add a slash of its own.
  std::string joined;
  for (std::string_view part : {d, std::string_view(name)}) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return joined.empty() ? joined : cleanPath(joined);
}

ZELK_JSON_FIELDS(FileVersion, field("fileId", &FileVersion::fileId), field("name", &FileVersion::name),
                 field("description", &FileVersion::description), field("label", &FileVersion::label),
                 field("version", &FileVersion::version), field("source", &FileVersion::source),
                 field("sha", &FileVersion::sha), field("dir", &FileVersion::dir),
                 field("gitSHA", &FileVersion::gitSHA), field("createdAt", &FileVersion::createdAt))

ZELK_JSON_FIELDS(File, field("id", &File::id), field("name", &File::name), field("dir", &File::dir),
                 field("branch", &File::branch), field("label", &File::label),
                 field("gitRepoId", &File::gitRepoId), field("createdAt", &File::createdAt),
                 field("updatedAt", &File::updatedAt))

}  // namespace zelk::ds

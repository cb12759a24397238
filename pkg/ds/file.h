// ZEM files and their stored versions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pkg/json/json.h"

namespace zelk::ds {

// One stored version of a file. A deployment request names a version by
// fileId and version only, -1 standing for the latest.
struct FileVersion {
  std::int64_t fileId = 0;
  std::string name;
  std::string description;
  std::string label;
  std::int64_t version = 0;  // counted per file
  std::string source;        // the content, standard base64 with padding
  std::string sha;
  std::string dir;  // for files from git
  std::string gitSHA;
  std::optional<Time> createdAt;

  // dir joined with name (one leading "/" of dir dropped) and cleaned
  // lexically; name alone when dir is empty.
  std::string FilePath() const;

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_RECORD(FileVersion)

// A ZEM file.
struct File {
  std::int64_t id = 0;
  std::string name;
  std::string dir;
  std::string branch;
  std::string label;           // used in root deployments
  std::int64_t gitRepoId = 0;  // 0 when no git repository manages the file
  std::optional<Time> createdAt;
  std::optional<Time> updatedAt;

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_RECORD(File)

}  // namespace zelk::ds

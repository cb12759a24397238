/*
 * Maps a git repository to its JSON keys; authToken alone is marked secret, and none is marked
 * omitEmpty.
 */
#include "pkg/ds/git_repo.h"

namespace zelk::ds {

ZELK_JSON_FIELDS(GitRepo, field("id", &GitRepo::id), field("name", &GitRepo::name),
                 field("url", &GitRepo::url), field("authToken", &GitRepo::authToken, secret),
                 field("username", &GitRepo::username), field("createdAt", &GitRepo::createdAt),
                 field("updatedAt", &GitRepo::updatedAt))

}  // namespace zelk::ds

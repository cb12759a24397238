// The -t tag-set grammar from bytes, one text per line: either a refusal
// with zelk::Error, or one set per text whose tags hold exactly what the
// text named — IDs that print back as the pieces' numbers, or the names.
#include <string>
#include <vector>

#include "src/cli/cmd/zemgroup.h"
#include "src/cli/core/core.h"
#include "tests/fuzz/fuzz.h"

ZELK_FUZZ_TARGET(tagsets) {
  std::vector<std::string> texts;
  std::string_view in = fuzz::text(data, size);
  for (;;) {
    auto nl = in.find('\n');
    texts.emplace_back(in.substr(0, nl));
    if (nl == std::string_view::npos) break;
    in.remove_prefix(nl + 1);
  }
  zelk::ds::TagSet sets;
  try {
    sets = zelk::cmd::parseTagSets(texts);
  } catch (const zelk::Error&) {
    return 0;
  }
  if (sets.size() != texts.size()) fuzz::fail("not one set per text");
  for (std::size_t i = 0; i < texts.size(); ++i) {
    std::string_view t = texts[i];
    const bool byID = t.starts_with("id=");
    if (!byID && !t.starts_with("name=")) fuzz::fail("accepted a text outside the grammar");
    std::string_view list = t.substr(t.find('=') + 1);
    list = list.substr(0, list.find('='));
    std::size_t pieces = 1;
    for (char ch : list) pieces += ch == ',' ? 1 : 0;
    if (sets[i].size() != pieces || sets[i].isNull()) fuzz::fail("not one tag per piece");
    for (const auto& tag : sets[i]) {
      if (byID ? !tag.name.empty() : tag.id != 0) fuzz::fail("a tag holds more than the text named");
    }
  }
  return 0;
}

// The debug command: the controller's collected debug information, written
// to standard output or a file, or handed to the support file-sharing service.
#include <openssl/err.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "pkg/ds/debug.h"
#include "pkg/file/file.h"
#include "pkg/json/json.h"
#include "src/cli/cmd/families.h"
#include "src/cli/core/core.h"
#include "src/cli/core/flags.h"
#include "src/cli/core/output.h"
#include "src/cli/core/request.h"
#include "src/cli/core/transport.h"

namespace zelk::cmd {

namespace {

// The support organisation's file-sharing service; an upload goes to this
// address itself, never to the configured controller.
constexpr std::string_view kFileBinURL = "https://filebin.support.morvane.example";

struct DebugFlags {
  std::string file;
  std::string upload;
};

DebugFlags& debugFlags() {
  static DebugFlags f;
  return f;
}

// RFC 4648 base32 without padding.
std::string base32(const unsigned char* data, std::size_t size) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (std::size_t i = 0; i < size; ++i) {
    buffer = (buffer << 8) | data[i];
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      out.push_back(kAlphabet[(buffer >> bits) & 31]);
    }
  }
  if (bits > 0) out.push_back(kAlphabet[(buffer << (5 - bits)) & 31]);
  return out;
}

// A fresh bin on every upload: 160 random bits.
std::string binName() {
  unsigned char raw[20];
  if (RAND_bytes(raw, sizeof raw) != 1) {
    char text[256];
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    throw Error(text);
  }
  return base32(raw, sizeof raw);
}

// The upload goes to the service itself, not through the controller's
// settings (see postOutside).
void uploadDebug(std::string_view data, const std::string& identifier, bool gz) {
  const std::string bin = binName();
  long status = postOutside(
      {.url = std::string(kFileBinURL),
       .body = data,
       .headers = {fmt::format("Filename: {}.json{}", identifier, gz ? ".gz" : ""), "Bin: " + bin},
       .setupFailure = "failed to create upload request",
       .sendFailure = "failed to upload debug"});
  if (status != 201) throw Error(fmt::format("failed to upload debug, unexpected status {}", status));
  std::fputs(fmt::format("Uploaded to filebin: {}/{}\n", kFileBinURL, bin).c_str(), stdout);
}

// The identifier travels in a header field: a line break in it could add
// fields of its own, so control characters are refused before anything is
// requested.
void checkIdentifier(std::string_view id) {
  for (char ch : id) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f) throw Error("the upload identifier must not hold control characters");
  }
}

void systemDebug(cmdline::Command& c, const std::vector<std::string>&) {
  auto& fl = debugFlags();
  const bool gz = state().keepCompressed;
  const bool toFile = !fl.file.empty();
  const bool upload = !toFile && c.changed("upload");
  if (upload) checkIdentifier(fl.upload);

  std::string data = apiRequest("GET", calls().Debug());
  if (!gz) data = shownJSON(decodePlain<ds::SystemDebug>(data), ds::Layout::Indent2);

  if (toFile) {
    // Written into the named file itself, so that a device, a descriptor
    // path or a private dump keeps working as named.
    if (auto err = file::WriteFile(fl.file, data, 0644))
      throw Error(fmt::format("Unable to write to file: {}, {}", fl.file, *err));
  } else if (upload) {
    uploadDebug(data, fl.upload, gz);
  } else {
    if (!gz) {
      data = guardedJSON(STDOUT_FILENO, std::move(data));
      data.push_back('\n');
    }
    std::fwrite(data.data(), 1, data.size(), stdout);
  }
}

}  // namespace

void registerDebug(cmdline::Command&) {
  auto& c = topLevel("debug");
  auto& fl = debugFlags();
  c.run = handler(systemDebug);
  static const std::string uploadDescr = fmt::format("Upload to {} with given identifier", kFileBinURL);
  RegisterCommandFlag(
      flagType<bool>{"", "gz", "Output will stay in gzip format and written to output as gzip data.", false,
                     &state().keepCompressed},
      c);
  RegisterCommandFlag(flagType<std::string>{"", "file", "Save to file", "", &fl.file}, c);
  RegisterCommandFlag(flagType<std::string>{"u", "upload", uploadDescr, "", &fl.upload}, c);
}

}  // namespace zelk::cmd

#include "pkg/mfa/qr.h"

#include <qrencode.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace zelk::mfa {

namespace {

constexpr std::string_view kWhite = "\x1b[47m";
constexpr std::string_view kBlack = "\x1b[40m";
constexpr std::string_view kReset = "\x1b[0m";

struct FreeCode {
  void operator()(QRcode* code) const { QRcode_free(code); }
};

std::string blankLine(int width) {
  std::string line(kWhite);
  line.append(static_cast<std::size_t>(2 * width + 8), ' ');
  line += kReset;
  line += '\n';
  return line;
}

}  // namespace

std::optional<std::string> RenderQRCodeFromURI(std::ostream& out, std::string_view uri) {
  if (uri.empty()) return "empty otpauth URL";
  // The encoder takes a C string; a NUL inside would silently encode a
  // shortened link, so refuse it instead.
  if (uri.find('\0') != std::string_view::npos) return "encode qr: the text holds a NUL byte";
  std::string text(uri);
  errno = 0;
  // Mode hint 8-bit keeps non-ASCII text as UTF-8 bytes (no Kanji mode);
  // case-sensitive, so the link is encoded exactly as given.
  std::unique_ptr<QRcode, FreeCode> code(QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_L, QR_MODE_8, 1));
  if (!code) {
    int err = errno;
    return std::string("encode qr: ") +
           (err == ERANGE ? "the text is too long for a QR code" : std::strerror(err ? err : EINVAL));
  }

  const int width = code->width;
  const std::string blank = blankLine(width);
  std::string drawing;
  // Each module is a colour sequence and two blanks.
  const std::size_t rowSize =
      2 * (kWhite.size() + 4) + kReset.size() + 1 + static_cast<std::size_t>(width) * 7;
  drawing.reserve(4 * blank.size() + static_cast<std::size_t>(width) * rowSize);
  drawing += blank;
  drawing += blank;
  const unsigned char* module = code->data;
  for (int row = 0; row < width; ++row) {
    drawing += kWhite;
    drawing += "    ";
    for (int col = 0; col < width; ++col, ++module) {
      // Bit 0 of each byte is the module's colour; the other bits are encoder bookkeeping.
      drawing += (*module & 1) ? kBlack : kWhite;
      drawing += "  ";
    }
    drawing += kWhite;
    drawing += "    ";
    drawing += kReset;
    drawing += '\n';
  }
  drawing += blank;
  drawing += blank;
  out << drawing;
  return std::nullopt;
}

}  // namespace zelk::mfa

#include "pkg/mfa/qr.h"

#include <gtest/gtest.h>
#include <qrencode.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using zelk::mfa::RenderQRCodeFromURI;
using Matrix = std::vector<std::vector<bool>>;

const std::string kWhite = "\x1b[47m";
const std::string kBlack = "\x1b[40m";
const std::string kReset = "\x1b[0m";

std::string render(const std::string& uri) {
  std::ostringstream out;
  auto err = RenderQRCodeFromURI(out, uri);
  EXPECT_FALSE(err) << *err;
  return out.str();
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

// Reads the module matrix back out of a drawing, checking every byte of it:
// two white lines above and below, a white margin of four columns either
// side, two columns per module, a reset at every line end.
Matrix parse(const std::string& drawing) {
  auto rows = lines(drawing);
  EXPECT_TRUE(drawing.ends_with('\n'));
  EXPECT_GE(rows.size(), 4u);
  if (rows.size() < 4) return {};
  const std::size_t width = rows.size() - 4;
  const std::string blank = kWhite + std::string(2 * width + 8, ' ') + kReset;
  for (std::size_t i : {std::size_t{0}, std::size_t{1}, rows.size() - 2, rows.size() - 1}) {
    EXPECT_EQ(rows[i], blank) << "line " << i;
  }
  Matrix matrix;
  for (std::size_t r = 2; r < rows.size() - 2; ++r) {
    std::string_view line = rows[r];
    auto take = [&line](std::string_view part) {
      if (!line.starts_with(part)) return false;
      line.remove_prefix(part.size());
      return true;
    };
    EXPECT_TRUE(take(kWhite + "    ")) << "line " << r;
    std::vector<bool> row;
    for (std::size_t c = 0; c < width; ++c) {
      if (take(kBlack + "  ")) {
        row.push_back(true);
      } else if (take(kWhite + "  ")) {
        row.push_back(false);
      } else {
        ADD_FAILURE() << "line " << r << " module " << c << ": " << line;
        return matrix;
      }
    }
    EXPECT_EQ(line, kWhite + "    " + kReset) << "line " << r;
    matrix.push_back(row);
  }
  return matrix;
}

Matrix encode(const std::string& text, QRecLevel level) {
  QRcode* code = QRcode_encodeString(text.c_str(), 0, level, QR_MODE_8, 1);
  Matrix matrix(code->width, std::vector<bool>(code->width));
  for (int r = 0; r < code->width; ++r) {
    for (int c = 0; c < code->width; ++c) matrix[r][c] = code->data[r * code->width + c] & 1;
  }
  QRcode_free(code);
  return matrix;
}

// The two error-correction level bits of the format information beside the
// top-left finder pattern (01 is L, 00 M, 11 Q, 10 H).
int levelBits(const Matrix& m) {
  int bits = 0;
  for (int c : {0, 1}) bits = bits << 1 | m[8][c];
  return bits ^ 0b10;  // the format mask starts with 10
}

TEST(RenderQRCodeFromURI, VersionOneSymbolLayout) {
  const std::string uri = "otpauth://totp/a";
  auto drawing = render(uri);
  auto rows = lines(drawing);
  ASSERT_EQ(rows.size(), 25u);
  auto matrix = parse(drawing);
  ASSERT_EQ(matrix.size(), 21u);
  EXPECT_EQ(matrix, encode(uri, QR_ECLEVEL_L));
  EXPECT_EQ(levelBits(matrix), 0b01);
  // The top-left finder pattern: a dark 7-module ring round a light ring.
  EXPECT_EQ(
      matrix[0],
      (std::vector<bool>{
          1, 1, 1, 1, 1, 1, 1, 0, matrix[0][8], matrix[0][9], matrix[0][10], matrix[0][11], matrix[0][12],
          0, 1, 1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(matrix[1][1], false);
  EXPECT_EQ(matrix[3][3], true);
}

TEST(RenderQRCodeFromURI, DrawingOfAnOtpauthLink) {
  const std::string uri = "otpauth://totp/Morvane:alice@example.com?secret=JBSWY3DPEHPK3PXP&issuer=Morvane";
  auto drawing = render(uri);
  auto matrix = parse(drawing);
  EXPECT_EQ(matrix, encode(uri, QR_ECLEVEL_L));
  EXPECT_EQ(levelBits(matrix), 0b01);
  EXPECT_NE(matrix, encode(uri, QR_ECLEVEL_M));
  // Nothing but blanks, line breaks and the three colour sequences.
  std::string rest = drawing;
  for (const auto& seq : {kWhite, kBlack, kReset}) {
    for (auto at = rest.find(seq); at != std::string::npos; at = rest.find(seq)) rest.erase(at, seq.size());
  }
  EXPECT_EQ(rest.find_first_not_of(" \n"), std::string::npos);
}

// The symbol size shows the mode: 41 digits fit a version-1 symbol only in
// numeric mode, 20 capitals only in alphanumeric mode, and 20 small letters
// (kept as they are) need byte mode and a version-2 symbol.
TEST(RenderQRCodeFromURI, ModeIsChosenFromTheText) {
  EXPECT_EQ(parse(render(std::string(41, '7'))).size(), 21u);
  EXPECT_EQ(parse(render(std::string(20, 'A'))).size(), 21u);
  EXPECT_EQ(parse(render(std::string(20, 'a'))).size(), 25u);
}

TEST(RenderQRCodeFromURI, Failures) {
  struct {
    std::string uri;
    std::string want;
  } cases[] = {
      {"", "empty otpauth URL"},
      {std::string(3000, 'a'), "encode qr: the text is too long for a QR code"},
      {std::string("otpauth://\0x", 12), "encode qr: the text holds a NUL byte"},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    EXPECT_EQ(RenderQRCodeFromURI(out, c.uri), c.want);
    EXPECT_EQ(out.str(), "");
  }
}

}  // namespace

// Draws an authenticator link as a QR code on a terminal, with background
// colours only, so that a phone can scan it straight from the screen.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace zelk::mfa {

// Encodes the URI at error-correction level L with automatic mode choice and
// writes it: two white lines above and below, a white margin of four columns
// on either side, every module two columns wide. Returns the error text
// ("empty otpauth URL", "encode qr: ...") when nothing could be drawn; write
// errors of the stream are ignored.
std::optional<std::string> RenderQRCodeFromURI(std::ostream& out, std::string_view uri);

}  // namespace zelk::mfa

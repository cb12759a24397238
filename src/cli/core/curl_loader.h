// What the transport asks of the HTTP library beyond its own entry points,
// which are looked up when the first request needs them (curl_loader.cpp).
#pragma once

namespace zelk::cmd {

// Whether the TLS library under the HTTP library offers the entry point that
// gives a TLS context its certificate-verify callback, looked up on the first
// call only: an HTTP library built on another TLS library has none, and then
// serves every request that needs no such callback all the same.
bool haveCertVerifyCallback();

}  // namespace zelk::cmd

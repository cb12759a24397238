// The HTTP library is loaded when the first request needs it, not at
// program start: it pulls in some thirty shared libraries, and mapping them
// cost several milliseconds on every run of commands that send nothing
// (help, version, completion). These definitions stand in for the library's
// entry points that the client calls and forward to the real ones; so does
// the one entry point of the TLS library that the client calls on the HTTP
// library's TLS contexts, found among the HTTP library's own dependencies.
// That one is looked up only when a CA file needs it: an HTTP library built
// on another TLS library has none, and must still serve every other run.
#include "src/cli/core/curl_loader.h"

#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>
#include <openssl/ssl.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

struct Curl {
  void* lib;
  CURLcode (*globalInit)(long);
  void (*globalCleanup)();
  CURL* (*easyInit)();
  void (*easyCleanup)(CURL*);
  void (*easyReset)(CURL*);
  CURLcode (*easyPerform)(CURL*);
  CURLcode (*easySetopt)(CURL*, CURLoption, ...);
  CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...);
  const char* (*easyStrerror)(CURLcode);
  curl_slist* (*slistAppend)(curl_slist*, const char*);
  void (*slistFreeAll)(curl_slist*);
  CURLU* (*url)();
  void (*urlCleanup)(CURLU*);
  CURLUcode (*urlSet)(CURLU*, CURLUPart, const char*, unsigned int);
  const char* (*urlStrerror)(CURLUcode);
  CURLM* (*multiInit)();
  CURLMcode (*multiCleanup)(CURLM*);
  CURLMcode (*multiSetopt)(CURLM*, CURLMoption, ...);
  CURLMcode (*multiAddHandle)(CURLM*, CURL*);
  CURLMcode (*multiRemoveHandle)(CURLM*, CURL*);
  CURLMcode (*multiPerform)(CURLM*, int*);
  CURLMcode (*multiPoll)(CURLM*, curl_waitfd*, unsigned int, int, int*);
  CURLMsg* (*multiInfoRead)(CURLM*, int*);
  const char* (*multiStrerror)(CURLMcode);
};

template <class F>
void bind(void* lib, F& fn, const char* name) {
  void* sym = dlsym(lib, name);
  if (!sym) {
    std::fprintf(stderr, "cannot load the HTTP library: %s\n", dlerror());
    std::exit(1);
  }
  fn = reinterpret_cast<F>(sym);
}

const Curl& curl() {
  static const Curl c = [] {
    void* lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      std::fprintf(stderr, "cannot load the HTTP library: %s\n", dlerror());
      std::exit(1);
    }
    Curl f{};
    f.lib = lib;
    bind(lib, f.globalInit, "curl_global_init");
    bind(lib, f.globalCleanup, "curl_global_cleanup");
    bind(lib, f.easyInit, "curl_easy_init");
    bind(lib, f.easyCleanup, "curl_easy_cleanup");
    bind(lib, f.easyReset, "curl_easy_reset");
    bind(lib, f.easyPerform, "curl_easy_perform");
    bind(lib, f.easySetopt, "curl_easy_setopt");
    bind(lib, f.easyGetinfo, "curl_easy_getinfo");
    bind(lib, f.easyStrerror, "curl_easy_strerror");
    bind(lib, f.slistAppend, "curl_slist_append");
    bind(lib, f.slistFreeAll, "curl_slist_free_all");
    bind(lib, f.url, "curl_url");
    bind(lib, f.urlCleanup, "curl_url_cleanup");
    bind(lib, f.urlSet, "curl_url_set");
    bind(lib, f.urlStrerror, "curl_url_strerror");
    bind(lib, f.multiInit, "curl_multi_init");
    bind(lib, f.multiCleanup, "curl_multi_cleanup");
    bind(lib, f.multiSetopt, "curl_multi_setopt");
    bind(lib, f.multiAddHandle, "curl_multi_add_handle");
    bind(lib, f.multiRemoveHandle, "curl_multi_remove_handle");
    bind(lib, f.multiPerform, "curl_multi_perform");
    bind(lib, f.multiPoll, "curl_multi_poll");
    bind(lib, f.multiInfoRead, "curl_multi_info_read");
    bind(lib, f.multiStrerror, "curl_multi_strerror");
    return f;
  }();
  return c;
}

using CertVerifyCallbackSetter = void (*)(SSL_CTX*, int (*)(X509_STORE_CTX*, void*), void*);

// Null where the HTTP library's dependencies hold no such entry point.
CertVerifyCallbackSetter certVerifyCallbackSetter() {
  // A handle's search covers the library's dependencies.
  static const auto setter =
      reinterpret_cast<CertVerifyCallbackSetter>(dlsym(curl().lib, "SSL_CTX_set_cert_verify_callback"));
  return setter;
}

// Every option takes one argument whose kind its number tells; the easy and
// the multi options are numbered alike.
template <class Handle, class Option, class Result>
Result forwardOption(Result (*set)(Handle*, Option, ...), Handle* h, Option option, va_list ap) {
  const auto n = static_cast<long>(option);
  if (n < CURLOPTTYPE_OBJECTPOINT) return set(h, option, va_arg(ap, long));
  if (n < CURLOPTTYPE_FUNCTIONPOINT) return set(h, option, va_arg(ap, void*));
  if (n < CURLOPTTYPE_OFF_T) {
    using Fn = void (*)();
    return set(h, option, va_arg(ap, Fn));
  }
  if (n < CURLOPTTYPE_BLOB) return set(h, option, va_arg(ap, curl_off_t));
  return set(h, option, va_arg(ap, void*));
}

}  // namespace

namespace zelk::cmd {

bool haveCertVerifyCallback() {
  return certVerifyCallbackSetter() != nullptr;
}

}  // namespace zelk::cmd

extern "C" {

CURLcode curl_global_init(long flags) {
  return curl().globalInit(flags);
}
void curl_global_cleanup() {
  curl().globalCleanup();
}
CURL* curl_easy_init() {
  return curl().easyInit();
}
void curl_easy_cleanup(CURL* h) {
  curl().easyCleanup(h);
}
void curl_easy_reset(CURL* h) {
  curl().easyReset(h);
}
CURLcode curl_easy_perform(CURL* h) {
  return curl().easyPerform(h);
}
const char* curl_easy_strerror(CURLcode code) {
  return curl().easyStrerror(code);
}
curl_slist* curl_slist_append(curl_slist* list, const char* s) {
  return curl().slistAppend(list, s);
}
void curl_slist_free_all(curl_slist* list) {
  curl().slistFreeAll(list);
}
CURLU* curl_url() {
  return curl().url();
}
void curl_url_cleanup(CURLU* u) {
  curl().urlCleanup(u);
}
CURLUcode curl_url_set(CURLU* u, CURLUPart what, const char* part, unsigned int flags) {
  return curl().urlSet(u, what, part, flags);
}
const char* curl_url_strerror(CURLUcode code) {
  return curl().urlStrerror(code);
}
CURLM* curl_multi_init() {
  return curl().multiInit();
}
CURLMcode curl_multi_cleanup(CURLM* m) {
  return curl().multiCleanup(m);
}
CURLMcode curl_multi_add_handle(CURLM* m, CURL* h) {
  return curl().multiAddHandle(m, h);
}
CURLMcode curl_multi_remove_handle(CURLM* m, CURL* h) {
  return curl().multiRemoveHandle(m, h);
}
CURLMcode curl_multi_perform(CURLM* m, int* running) {
  return curl().multiPerform(m, running);
}
CURLMcode curl_multi_poll(CURLM* m, curl_waitfd* extra, unsigned int count, int timeoutMs, int* ready) {
  return curl().multiPoll(m, extra, count, timeoutMs, ready);
}
CURLMsg* curl_multi_info_read(CURLM* m, int* left) {
  return curl().multiInfoRead(m, left);
}
const char* curl_multi_strerror(CURLMcode code) {
  return curl().multiStrerror(code);
}
// Without the entry point the context keeps its own check, against a store
// that holds nothing: the connection fails rather than go unchecked.
void SSL_CTX_set_cert_verify_callback(SSL_CTX* context, int (*verify)(X509_STORE_CTX*, void*), void* arg) {
  if (CertVerifyCallbackSetter setter = certVerifyCallbackSetter()) setter(context, verify, arg);
}

CURLcode curl_easy_setopt(CURL* h, CURLoption option, ...) {
  va_list ap;
  va_start(ap, option);
  CURLcode rc = forwardOption(curl().easySetopt, h, option, ap);
  va_end(ap);
  return rc;
}
CURLMcode curl_multi_setopt(CURLM* m, CURLMoption option, ...) {
  va_list ap;
  va_start(ap, option);
  CURLMcode rc = forwardOption(curl().multiSetopt, m, option, ap);
  va_end(ap);
  return rc;
}

// Every item is read through one pointer.
CURLcode curl_easy_getinfo(CURL* h, CURLINFO info, ...) {
  va_list ap;
  va_start(ap, info);
  void* out = va_arg(ap, void*);
  va_end(ap);
  return curl().easyGetinfo(h, info, out);
}

}  // extern "C"

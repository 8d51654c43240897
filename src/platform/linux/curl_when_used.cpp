// libcurl loaded when the program first calls it, rather than by the loader before main: with
// it come two dozen libraries (TLS, Kerberos, LDAP, SSH, IDN) whose loading costs a start about
// five milliseconds. The launcher links this file in place of libcurl; its job, on its own
// thread, makes the first call once the windows are up. Each function here loads libcurl once
// and calls libcurl's own; when it cannot be loaded, each fails as libcurl fails to start.

#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {

constexpr const char* kLibrary = "libcurl.so.4";

void* Library() {
  static void* library = nullptr;
  static std::once_flag loaded;
  std::call_once(loaded, [] {
    library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) std::fprintf(stderr, "cannot load %s: %s\n", kLibrary, dlerror());
  });
  return library;
}

// libcurl's own `name`, as a pointer of the type `Function`, or nullptr.
template <typename Function>
Function Real(const char* name) {
  void* library = Library();
  return library == nullptr ? nullptr : reinterpret_cast<Function>(dlsym(library, name));
}

// Calls libcurl's `name` with `args`, or gives `failed` when it is not there.
#define CALL_CURL(name, failed, ...)                       \
  do {                                                     \
    static const auto real = Real<decltype(&name)>(#name); \
    if (real == nullptr) return failed;                    \
    return real(__VA_ARGS__);                              \
  } while (false)

}  // namespace

// The variadic signatures are libcurl's own, the last named argument an enumeration: what
// clang calls undefined is how libcurl itself reads its arguments, on every target of this file.
#ifdef __clang__
#pragma clang diagnostic ignored "-Wvarargs"
#endif

extern "C" {

CURLcode curl_global_init(long flags) { CALL_CURL(curl_global_init, CURLE_FAILED_INIT, flags); }

void curl_global_cleanup(void) { CALL_CURL(curl_global_cleanup, void()); }

CURL* curl_easy_init(void) { CALL_CURL(curl_easy_init, nullptr); }

void curl_easy_cleanup(CURL* handle) { CALL_CURL(curl_easy_cleanup, void(), handle); }

void curl_easy_reset(CURL* handle) { CALL_CURL(curl_easy_reset, void(), handle); }

CURLcode curl_easy_perform(CURL* handle) {
  CALL_CURL(curl_easy_perform, CURLE_FAILED_INIT, handle);
}

const char* curl_easy_strerror(CURLcode code) {
  CALL_CURL(curl_easy_strerror, "the network library could not be loaded", code);
}

char* curl_easy_escape(CURL* handle, const char* text, int length) {
  CALL_CURL(curl_easy_escape, nullptr, handle, text, length);
}

void curl_free(void* pointer) { CALL_CURL(curl_free, void(), pointer); }

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  CALL_CURL(curl_slist_append, nullptr, list, text);
}

void curl_slist_free_all(curl_slist* list) { CALL_CURL(curl_slist_free_all, void(), list); }

// The option's number says the type of its one argument, as libcurl reads it.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  static const auto real = Real<CURLcode (*)(CURL*, CURLoption, ...)>("curl_easy_setopt");
  if (real == nullptr) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, option);
  CURLcode result;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    result = real(handle, option, va_arg(args, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    result = real(handle, option, va_arg(args, void*));
  } else if (option < CURLOPTTYPE_OFF_T) {
    result = real(handle, option, va_arg(args, void (*)()));
  } else if (option < CURLOPTTYPE_BLOB) {
    result = real(handle, option, va_arg(args, curl_off_t));
  } else {
    result = real(handle, option, va_arg(args, void*));
  }
  va_end(args);
  return result;
}

// Every piece of information is written through a pointer.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  va_list args;
  va_start(args, info);
  void* const target = va_arg(args, void*);
  va_end(args);
  static const auto real = Real<CURLcode (*)(CURL*, CURLINFO, ...)>("curl_easy_getinfo");
  return real == nullptr ? CURLE_FAILED_INIT : real(handle, info, target);
}

}  // extern "C"

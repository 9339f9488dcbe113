// Test helper, preloaded into the launcher: makes thread creation fail the
// way it does under tight memory limits (EAGAIN). FAIL_THREAD_START=all fails
// every call; a number n fails only the n-th call.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <pthread.h>

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*start)(void*), void* argument) {
  static int calls = 0;
  const int call = ++calls;
  const char* which = std::getenv("FAIL_THREAD_START");
  if (which != nullptr && (std::strcmp(which, "all") == 0 || std::atoi(which) == call))
    return EAGAIN;
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const auto real = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
  return real(thread, attributes, start, argument);
}

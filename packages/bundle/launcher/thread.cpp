/*
 * Starts and joins threads whose stack size the caller picks. The body and its argument travel in
 * a heap block that the new thread frees, or start() does when no thread was created.
 */
#include "thread.h"

#include "system_error.h"

#include <algorithm>
#include <cerrno>
#include <limits.h>
#include <new>

namespace launcher {

namespace {

struct ThreadStart {
  void (*body)(void*);
  void* argument;
};

void* runThread(void* start) {
  const ThreadStart what = *static_cast<ThreadStart*>(start);
  delete static_cast<ThreadStart*>(start);
  what.body(what.argument);
  return nullptr;
}

} // namespace

Result<Thread> Thread::start(void (*body)(void*), void* argument, size_t stackBytes) {
  auto* start = new (std::nothrow) ThreadStart{body, argument};
  if (start == nullptr)
    return systemError("start thread", ENOMEM);
  pthread_attr_t attributes;
  int error = ::pthread_attr_init(&attributes);
  if (error == 0) {
    // Sizes below PTHREAD_STACK_MIN are raised to it, since pthreads refuses them.
    error = ::pthread_attr_setstacksize(
        &attributes, std::max<size_t>(stackBytes, static_cast<size_t>(PTHREAD_STACK_MIN)));
    Thread thread;
    if (error == 0)
      error = ::pthread_create(&thread.thread_, &attributes, runThread, start);
    ::pthread_attr_destroy(&attributes);
    if (error == 0) {
      // Set after success alone, so on failure the destructor of `thread` has nothing to join.
      thread.running_ = true;
      return thread;
    }
  }
  delete start;
  return systemError("start thread", error);
}

void Thread::join() {
  if (running_)
    ::pthread_join(thread_, nullptr);
  running_ = false;
}

} // namespace launcher

// Threads of the launcher, each with a stack of the size it asks for rather
// than the process default, joined when they go.
#pragma once

#include "result.h"

#include <cstddef>
#include <pthread.h>
#include <utility>

namespace launcher {

/// A thread of this process with a stack of a given size, not the process
/// default (which follows the stack limit and may be 8 MiB of address space
/// or a few KiB). Joined when destroyed.
class Thread {
public:
  Thread() = default;
  Thread(Thread&& other) noexcept
      : thread_(other.thread_), running_(std::exchange(other.running_, false)) {}
  Thread& operator=(Thread&&) = delete;
  Thread(const Thread&) = delete;
  ~Thread() { join(); }

  /// Runs `body(argument)` on a new thread with `stackBytes` of stack.
  /// `body` must not throw.
  static Result<Thread> start(void (*body)(void*), void* argument, size_t stackBytes);

  bool running() const { return running_; }
  /// Waits for the thread to end; nothing when it is not running.
  void join();

private:
  pthread_t thread_{};
  bool running_ = false;
};

} // namespace launcher

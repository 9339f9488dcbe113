// A pipe as a line reader's byte source: read in large blocks, handed out in
// the amounts the reader asks for.
#pragma once

#include "line_reader.h"
#include "result.h"

#include <cstddef>
#include <memory>

namespace launcher {

/// Reads a pipe in blocks of up to kBlockBytes and hands the bytes out in
/// whatever amounts the caller asks for, so that a line reader with a small
/// buffer does not cost one system call per few lines. A read returns what
/// the pipe holds at the time; nothing waits for a block to fill.
class PipeByteSource : public ByteSource {
public:
  static constexpr size_t kBlockBytes = 65536;

  explicit PipeByteSource(int fd) : fd_(fd) {}
  /// Allocates the block. Call it before the first read, which then
  /// allocates nothing.
  Status reserve();
  Result<size_t> read(char* buffer, size_t size) override;
  bool hasPending() const override { return start_ != end_; }

private:
  int fd_;
  std::unique_ptr<char[]> block_;
  size_t start_ = 0;
  size_t end_ = 0;
};

} // namespace launcher

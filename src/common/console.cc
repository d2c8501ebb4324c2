/*
 * Gathers console text in a fixed buffer, so that many small pieces go out in one write when the
 * buffer fills, a line ends or a flush is asked for.
 */
#include "common/console.h"

#include <cstring>

#include "common/checked_io.h"
#include "common/run_end.h"

void Console::Write(std::string_view text) {
  while (!text.empty()) {
    if (size_ == kBufferSize) Flush();
    std::size_t take = kBufferSize - size_;
    if (take > text.size()) take = text.size();
    std::memcpy(buffer_ + size_, text.data(), take);
    size_ += take;
    text.remove_prefix(take);
  }
}

void Console::WriteLine(std::string_view text) {
  Write(text);
  Write("\r\n");
  Flush();
}

DosError Console::WritePending() {
  if (size_ == 0) return kDosOk;
  DosError error = WriteAll(platform_, kConsoleHandle, buffer_, size_);
  // Emptied even after a failed write, so the next flush does not send these bytes again.
  size_ = 0;
  return error;
}

void Console::Flush() {
  DosError error = WritePending();
  if (error != kDosOk) FailFileOperation(error, "writing", "the console");
}

void Console::FlushQuietly() { (void)WritePending(); }

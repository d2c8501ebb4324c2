// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "dos/text_file.h"

#include <algorithm>
#include <cstring>

#include "base/byte_buffer.h"
#include "dos/checked_io.h"
#include "dos/diagnostics.h"
#include "dos/run_end.h"

namespace {
constexpr char kCtrlZ = 0x1A;
// How far past its kept characters a line's end is looked for. A text line
// of a board is short; a file without a line end in this much is no text
// (a sparse file of terabytes, a link to /proc/self/pagemap), and reading
// on would take hours or never end.
constexpr std::size_t kLineEndSearch = 64 * 1024;
}  // namespace

DosError TextReader::Open(Platform* platform, std::string_view name, Console* console) {
  platform_ = platform;
  DosName dos_name(name);
  name_.Assign(name.empty() ? kStandardInputName : dos_name.view());
  console_ = name.empty() ? console : nullptr;
  position_ = length_ = 0;
  ended_ = pending_line_feed_ = false;
  saw_line_feed_ = saw_carriage_return_ = false;
  handle_ = kNoHandle;
  return platform->OpenRead(dos_name, &handle_);
}

bool TextReader::Fill() {
  if (position_ < length_) return true;
  if (ended_) return false;
  if (console_ != nullptr) console_->Flush();
  std::uint32_t got = 0;
  DosError error = platform_->Read(handle_, buffer_, kBufferSize, &got);
  if (error != kDosOk) FailFileOperation(error, "reading", name_.view());
  position_ = 0;
  length_ = got;
  if (got == 0) ended_ = true;
  return got > 0;
}

void TextReader::SkipPendingLineFeed() {
  if (!pending_line_feed_) return;
  // Looked at only now, so a line typed on standard input is handled as soon
  // as its CR arrives.
  pending_line_feed_ = false;
  if (Fill() && buffer_[position_] == '\n') ++position_;
}

bool TextReader::AtEnd() {
  SkipPendingLineFeed();
  return !Fill() || buffer_[position_] == kCtrlZ;
}

TextReader::LineEnd TextReader::Scan(Text255* line, bool line_feed_ends) {
  line->Clear();
  SkipPendingLineFeed();
  std::size_t scanned = 0;
  while (Fill()) {
    const char* start = buffer_ + position_;
    std::size_t available = length_ - position_;
    std::size_t run = 0;
    while (run < available && start[run] != '\r' && start[run] != kCtrlZ &&
           !(line_feed_ends && start[run] == '\n')) {
      ++run;
    }
    scanned += run;
    line->Append(std::string_view(start, run));  // keeps the first 255 only
    if (!saw_line_feed_ && std::memchr(start, '\n', run) != nullptr) saw_line_feed_ = true;
    position_ += run;
    if (scanned > Text255::kCapacity + kLineEndSearch) return LineEnd::kNotFound;
    if (run < available) {
      if (start[run] == '\r') {
        ++position_;
        pending_line_feed_ = true;
        saw_carriage_return_ = true;
        return LineEnd::kCarriageReturn;
      }
      if (start[run] == '\n') {
        ++position_;
        saw_line_feed_ = true;
        return LineEnd::kLineFeed;
      }
      return LineEnd::kDataEnd;  // a Ctrl-Z stays unread: the data ends there
    }
  }
  return LineEnd::kDataEnd;
}

void TextReader::ReadLine(Text255* line) {
  if (Scan(line, false) == LineEnd::kNotFound) {
    FailFileOperation(kDosInvalidData, "reading", name_.view());
  }
}

TextReader::LineEnd TextReader::ReadFirstLine(Text255* line) { return Scan(line, true); }

void TextReader::Close() {
  FileHandle handle = handle_;
  handle_ = kNoHandle;
  DosError error = platform_->Close(handle);
  if (error != kDosOk) FailFileOperation(error, "closing", name_.view());
}

void TextWriter::Create(Platform* platform, std::string_view name) {
  platform_ = platform;
  name_ = DosName(name);
  size_ = 0;
  handle_ = kNoHandle;
  DosError error = platform->Create(name_, &handle_);
  if (error != kDosOk) FailFileOperation(error, "creating", name_.view());
}

void TextWriter::Flush() {
  DosError error = WriteAll(platform_, handle_, buffer_, size_);
  size_ = 0;
  if (error != kDosOk) FailFileOperation(error, "writing", name_.view());
}

void TextWriter::WriteLine(std::string_view text) {
  auto flush = [this] { Flush(); };
  // Whoever reads the file back (the lister) ends a line at a CR or an LF and
  // the data at a Ctrl-Z; such a byte inside a value (a hostile DIR.LST
  // description) would shift every later line, so it is written as a space.
  // Looked for byte by byte: find_first_of searches its set for each byte.
  auto breaks = [](char c) { return c == '\r' || c == '\n' || c == '\x1A'; };
  for (;;) {
    const auto cut = std::find_if(text.begin(), text.end(), breaks);
    if (cut == text.end()) break;
    const std::size_t at = static_cast<std::size_t>(cut - text.begin());
    AppendBuffered(buffer_, &size_, text.substr(0, at), flush);
    AppendBuffered(buffer_, &size_, " ", flush);
    text.remove_prefix(at + 1);
  }
  AppendBuffered(buffer_, &size_, text, flush);
  AppendBuffered(buffer_, &size_, "\r\n", flush);
}

void TextWriter::Close() {
  if (size_ > 0) Flush();
  FileHandle handle = handle_;
  handle_ = kNoHandle;
  DosError error = platform_->Close(handle);
  if (error != kDosOk) FailFileOperation(error, "closing", name_.view());
}

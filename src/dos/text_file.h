// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_DOS_TEXT_FILE_H_
#define KROVEVE_DOS_TEXT_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/bounded_text.h"
#include "dos/console.h"
#include "platform/platform.h"

// Reads a DOS text file line by line, the same way for every input:
// a CR ends a line and takes one LF directly after it with it; a lone LF is an
// ordinary character; Ctrl-Z ends the data; reading at the end gives an empty
// line; a line keeps its first 255 characters and the rest of it is skipped.
// Read and close failures end the run as fatal file errors, and so does a
// line whose end is not found within 64 KiB past its kept characters
// (kDosInvalidData): such a file is no text, and may have no end at all.
// ReadFirstLine reads a listing file's one line by its own rules.
class TextReader {
 public:
  // Where ReadFirstLine's line ended.
  enum class LineEnd : std::uint8_t {
    kCarriageReturn,
    kDataEnd,   // no byte left, or a Ctrl-Z
    kLineFeed,  // a line feed with no carriage return before it
    kNotFound,  // no end within the search: the line is its first 255 characters
  };

  // Opens `name` (the empty name is standard input, which never fails).
  // Returns the DOS error of the open; the caller decides what it means.
  // `console` is flushed before standard input is waited on, so a prompt-like
  // report line shows before the program blocks; it may be null.
  DosError Open(Platform* platform, std::string_view name, Console* console);

  // Reads the next line into `line`.
  void ReadLine(Text255* line);

  // Reads the next line into `line` as the one line of a file whose other
  // lines are never read (a listing file): it ends at a CR or at an LF, and
  // finding no end within the search stops the reading, not the run.
  // A read failure ends the run.
  LineEnd ReadFirstLine(Text255* line);

  // True when no byte remains or the next one is Ctrl-Z.
  bool AtEnd();

  // Closes the file.
  void Close();

  // True when the lines read so far held line feeds and no line ended at a
  // carriage return: a file of LF line ends, which reads as one line.
  // The name the file was opened by ("standard input" for the empty one).
  std::string_view name() const { return name_.view(); }

  bool LineFeedsOnly() const { return saw_line_feed_ && !saw_carriage_return_; }

 private:
  static constexpr std::size_t kBufferSize = 4096;
  bool Fill();
  void SkipPendingLineFeed();
  LineEnd Scan(Text255* line, bool line_feed_ends);

  Platform* platform_ = nullptr;
  Console* console_ = nullptr;  // set only for standard input
  FileHandle handle_ = kNoHandle;
  Text255 name_;
  char buffer_[kBufferSize];
  std::size_t position_ = 0;
  std::size_t length_ = 0;
  bool ended_ = false;              // the platform has reported the end of the data
  bool pending_line_feed_ = false;  // a CR was read; an LF right after it is eaten
  bool saw_line_feed_ = false;
  bool saw_carriage_return_ = false;
};

// Writes a DOS text file: every line ends with CR LF, and a CR, LF or Ctrl-Z
// inside a line is written as a space, so each line reads back as one line
// whatever the reader takes for a line end. The file takes the place of an
// earlier one of its name whole when the run puts its files in place
// (Platform::PutFilesInPlace). Write and close failures end the run as fatal
// file errors.
class TextWriter {
 public:
  TextWriter() = default;
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  // Creates `name`; a failure to create ends the run ("creating NAME").
  void Create(Platform* platform, std::string_view name);

  // Writes `text` (CR, LF and Ctrl-Z as spaces) and CR LF.
  void WriteLine(std::string_view text);

  // Writes out the rest and closes, which puts the file in place.
  void Close();

 private:
  static constexpr std::size_t kBufferSize = 8192;
  void Flush();

  Platform* platform_ = nullptr;
  FileHandle handle_ = kNoHandle;
  DosName name_;
  char buffer_[kBufferSize];
  std::size_t size_ = 0;
};

#endif  // KROVEVE_DOS_TEXT_FILE_H_

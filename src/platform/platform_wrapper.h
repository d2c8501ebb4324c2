// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_PLATFORM_PLATFORM_WRAPPER_H_
#define KROVEVE_PLATFORM_PLATFORM_WRAPPER_H_

#include <utility>

#include "platform/platform.h"

// A platform that forwards every call to another one; a platform that
// changes a few calls (the dry run, the tests' fault injector) overrides
// only those.
class PlatformWrapper : public Platform {
 public:
  // Only the pointer is stored, with no null check and no delete: `inner` must be non-null before
  // the first forwarded call, stay alive as long as the wrapper is used, and be destroyed by its
  // owner.
  explicit PlatformWrapper(Platform* inner) : inner_(inner) {}

  // The handle comes back just as the inner platform numbered it. A subclass that hands out
  // numbers of its own must therefore also override the calls that take a handle, such as Read,
  // Write, Close and FileSize, or the inner platform would look up a number it never gave.
  DosError OpenRead(const DosName& name, FileHandle* handle) override {
    return inner_->OpenRead(name, handle);
  }
  DosError Create(const DosName& name, FileHandle* handle) override {
    return inner_->Create(name, handle);
  }
  DosError Read(FileHandle handle, void* buffer, std::uint32_t size,
                std::uint32_t* count) override {
    return inner_->Read(handle, buffer, size, count);
  }
  // Result and count pass through untouched, so kDosOk alone does not mean that all was written:
  // with 512 bytes asked and 200 taken, the Windows platform returns kDosOk with a count of 200.
  DosError Write(FileHandle handle, const void* buffer, std::uint32_t size,
                 std::uint32_t* count) override {
    return inner_->Write(handle, buffer, size, count);
  }
  DosError Close(FileHandle handle) override { return inner_->Close(handle); }
  DosError PutFilesInPlace(DosName* failed) override { return inner_->PutFilesInPlace(failed); }
  StepReport FinalStepReport() override { return inner_->FinalStepReport(); }
  DirectoryKey OpenFileKey(FileHandle handle) override { return inner_->OpenFileKey(handle); }
  DosError CreateEditText(std::string_view bytes, HostPathText* path) override {
    return inner_->CreateEditText(bytes, path);
  }
  DosError RunEditor(std::string_view editor, const HostPathText& path, int* status) override {
    return inner_->RunEditor(editor, path, status);
  }
  DosError ReadEditText(const HostPathText& path, std::string* bytes) override {
    return inner_->ReadEditText(path, bytes);
  }
  void RemoveEditText(const HostPathText& path) override { inner_->RemoveEditText(path); }
  std::vector<std::string> LinksAtOutputNames() override { return inner_->LinksAtOutputNames(); }
  DosError FileSize(FileHandle handle, std::uint64_t* size) override {
    return inner_->FileSize(handle, size);
  }
  // The inner platform drops its files by itself and knows nothing of the wrapper, so a subclass's
  // Close is not called for them.
  void AbandonOpenFiles() override { inner_->AbandonOpenFiles(); }
  bool GetEnvironment(const char* variable, BoundedText<255>* value) override {
    return inner_->GetEnvironment(variable, value);
  }
  // The search's state travels in `record`: on Windows its `search` field is the index that
  // FindNext and FindClose look up, so an override must hand the same record on with that field
  // unchanged.
  DosError FindFirst(const DosName& pattern, SearchRecord* record) override {
    return inner_->FindFirst(pattern, record);
  }
  DosError FindNext(SearchRecord* record) override { return inner_->FindNext(record); }
  void FindClose(SearchRecord* record) override { inner_->FindClose(record); }
  void ClearScreen() override { inner_->ClearScreen(); }
  ConsoleKind GetConsoleKind() override { return inner_->GetConsoleKind(); }
  DosError CanCreate(const DosName& name, EarlierOutput* earlier) override {
    return inner_->CanCreate(name, earlier);
  }
  ConsoleKind GetErrorKind() override { return inner_->GetErrorKind(); }
  bool InputIsTerminal() override { return inner_->InputIsTerminal(); }
  bool OutputsShareAFile() override { return inner_->OutputsShareAFile(); }
  void ExamineName(const DosName& name, NameFacts* facts) override {
    inner_->ExamineName(name, facts);
  }
  void DescribeOutputPlace(const DosName& name, OutputPlace* place) override {
    inner_->DescribeOutputPlace(name, place);
  }
  // The wrapper keeps no copy of `notices`; a subclass with notices of its own to give must
  // override this and store the pointer before forwarding it.
  void SetNotices(HostNotices* notices) override { inner_->SetNotices(notices); }
  DirectoryKey WorkingDirectoryKey() override { return inner_->WorkingDirectoryKey(); }
  void SettleUnfinishedStep(bool repair) override { inner_->SettleUnfinishedStep(repair); }

 protected:
  // Lets an override do its own part and then pass the call on; calling its own virtual method by
  // plain name instead would recurse without end.
  Platform* inner() const { return inner_; }

 private:
  Platform* inner_;
};

#endif  // KROVEVE_PLATFORM_PLATFORM_WRAPPER_H_

#ifndef KROVEVE_RUN_DRY_RUN_PLATFORM_H_
#define KROVEVE_RUN_DRY_RUN_PLATFORM_H_

#include "platform/platform.h"

// The platform of `kroveve --check`: everything is read from the platform
// below as a run reads it, and every file the run creates is taken whole
// and dropped, so nothing at all is written (no temporary, no lock).
class DryRunPlatform : public Platform {
 public:
  explicit DryRunPlatform(Platform* inner) : inner_(inner) {}

  DosError OpenRead(const DosName& name, FileHandle* handle) override {
    return inner_->OpenRead(name, handle);
  }
  DosError Create(const DosName& name, FileHandle* handle) override;
  DosError Read(FileHandle handle, void* buffer, std::uint32_t size,
                std::uint32_t* count) override {
    return inner_->Read(handle, buffer, size, count);
  }
  DosError Write(FileHandle handle, const void* buffer, std::uint32_t size,
                 std::uint32_t* count) override;
  DosError Close(FileHandle handle) override;
  DosError FileSize(FileHandle handle, std::uint64_t* size) override;
  void AbandonOpenFiles() override { inner_->AbandonOpenFiles(); }
  bool GetEnvironment(const char* variable, BoundedText<255>* value) override {
    return inner_->GetEnvironment(variable, value);
  }
  DosError FindFirst(const DosName& pattern, SearchRecord* record) override {
    return inner_->FindFirst(pattern, record);
  }
  DosError FindNext(SearchRecord* record) override { return inner_->FindNext(record); }
  void FindClose(SearchRecord* record) override { inner_->FindClose(record); }
  void ClearScreen() override { inner_->ClearScreen(); }
  ConsoleKind GetConsoleKind() override { return inner_->GetConsoleKind(); }
  bool InputIsTerminal() override { return inner_->InputIsTerminal(); }
  DosError DescribeName(const DosName& name, HostPathText* host_path) override {
    return inner_->DescribeName(name, host_path);
  }

 private:
  // Handles of the dropped outputs, far above any the platform below gives.
  static constexpr FileHandle kFirstDropped = 1 << 24;
  static bool IsDropped(FileHandle handle) { return handle >= kFirstDropped; }

  Platform* inner_;
  FileHandle next_dropped_ = kFirstDropped;
};

#endif  // KROVEVE_RUN_DRY_RUN_PLATFORM_H_

// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "virtual_file_system.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>

#include "publish/temp_name.h"

namespace {

// The errno values the fake's moves give, as on Linux.
constexpr int kNoEntry = 2, kIo = 5, kAccess = 13, kExist = 17, kIsDir = 21, kNoSpace = 28,
              kNameTooLong = 36, kNoSys = 38, kPermission = 1, kTooManyFiles = 24, kNoMemory = 12;

// True for a name of the fake's one directory (no directory part).
bool InOwnDirectory(const std::string& name) {
  // "A.TXT" is in the directory; "SUB\A.TXT" and "C:A.TXT" are not.
  return name.find_first_of("\\:") == std::string::npos;
}

}  // namespace

// The counted moves come here before they touch the files, so an injected failure leaves the files
// as they were. With fail_at 3 the third call fails and the fourth works again, unless
// fail_from_then_on is set. A call that fails is still counted and logged.
int VirtualMoves::Call(const std::string& what) {
  ++calls;
  log.push_back(what);
  return fail_at > 0 && (calls == fail_at || (fail_from_then_on && calls > fail_at)) ? fail_error
                                                                                     : 0;
}

// Numbers are given on first need, from 1001 on, and so never meet the directory's own node 1.
// `file` must be the entry in the map: a number given to a copy would be lost.
std::uint64_t VirtualMoves::NodeOf(VirtualFile* file) {
  if (file->node == 0) file->node = ++next_node_;
  return file->node;
}

// A missing name is no error: the result is 0 with `exists` false, so callers must test the state
// as well.
int VirtualMoves::Look(const char* name, FileState* state) {
  if (int error = Call(std::string("Look ") + name)) return error;
  *state = FileState{};
  auto found = files_->find(name);
  if (found == files_->end()) return 0;
  // This must come before the count of links below: files not yet numbered all have node 0 and
  // would count as links of each other.
  const std::uint64_t node = NodeOf(&found->second);
  state->exists = true;
  state->directory = found->second.directory;
  state->regular = !found->second.directory;
  state->volume = 1;
  state->node = node;
  state->size = static_cast<std::int64_t>(found->second.contents.size());
  state->mode = 0644;
  // Adds one for each name with this node, the name itself included, so a file with one more hard
  // link has 2.
  for (const auto& [other, file] : *files_) state->links += file.node == node;
  return 0;
}

int VirtualMoves::Exchange(const char* a, const char* b) {
  if (int error = Call(std::string("Exchange ") + a + " " + b)) return error;
  // Tested after Call, so a refused exchange still takes a call number and a log line, and an
  // injected failure wins over the refusal.
  if (refuse_exchange) return kNoSys;
  auto first = files_->find(a);
  auto second = files_->find(b);
  if (first == files_->end() || second == files_->end()) return kNoEntry;
  // Whole entries change places, so the node and the read-only flag go along with the contents.
  std::swap(first->second, second->second);
  return 0;
}

int VirtualMoves::PlaceNew(const char* from, const char* to) {
  if (int error = Call(std::string("PlaceNew ") + from + " " + to)) return error;
  if (refuse_exchange) return kNoSys;
  auto source = files_->find(from);
  if (source == files_->end()) return kNoEntry;
  // A taken name is refused before anything changes, so both files stay as they are. The copy made
  // below keeps the node, so the file is the same one under its new name.
  if (files_->count(to)) return kExist;
  (*files_)[to] = source->second;
  files_->erase(from);
  return 0;
}

int VirtualMoves::Link(const char* from, const char* to) {
  if (int error = Call(std::string("Link ") + from + " " + to)) return error;
  if (refuse_links) return kPermission;
  auto source = files_->find(from);
  if (source == files_->end()) return kNoEntry;
  if (files_->count(to)) return kExist;
  // The source needs its number before it is copied. Two copies with node 0 would each get a
  // number of their own later, and would no longer count as one file.
  NodeOf(&source->second);
  (*files_)[to] = source->second;
  return 0;
}

int VirtualMoves::Rename(const char* from, const char* to) {
  if (int error = Call(std::string("Rename ") + from + " " + to)) return error;
  auto source = files_->find(from);
  if (source == files_->end()) return kNoEntry;
  auto target = files_->find(to);
  if (target != files_->end() && target->second.directory) return kIsDir;
  // NodeOf numbers both files first; comparing the bare fields would take two files still at 0 for
  // links of one.
  if (target != files_->end() && NodeOf(&target->second) == NodeOf(&source->second)) {
    return 0;  // two links of one file: nothing moves, as rename(2) does
  }
  // Copied out first, since the erase destroys the entry `source` points to. An earlier file at
  // `to` is then replaced whole, its node included.
  VirtualFile moved = source->second;
  files_->erase(source);
  (*files_)[to] = std::move(moved);
  return 0;
}

// Takes away this name only. Other links of the node keep their entries, and Look then counts one
// less. The read-only flag does not stop a removal.
int VirtualMoves::Remove(const char* name) {
  if (int error = Call(std::string("Remove ") + name)) return error;
  auto found = files_->find(name);
  if (found == files_->end()) return kNoEntry;
  if (found->second.directory) return kIsDir;
  files_->erase(found);
  return 0;
}

int VirtualMoves::OpenDirectory(const char* path, int* directory) {
  *directory = -1;
  if (int error = Call(std::string("OpenDirectory ") + path)) return error;
  *directory = 1;
  return 0;
}

// Volume 1 is the one Look gives the files too, so the directory and its files compare as being on
// one volume.
int VirtualMoves::LookAtDirectory(int, FileState* state) {
  if (int error = Call("LookAtDirectory")) return error;
  *state = FileState{};
  state->exists = state->directory = true;
  state->volume = state->node = 1;
  return 0;
}

// With one directory the handle tells nothing, so this move and the two below pass on to the plain
// ones. They count as one call each and are logged under the plain name, as "Look A.TXT".
int VirtualMoves::LookIn(int, const char* name, FileState* state) { return Look(name, state); }

int VirtualMoves::RenameIn(int, const char* from, const char* to) { return Rename(from, to); }

int VirtualMoves::RemoveIn(int, const char* name) { return Remove(name); }

int VirtualMoves::WriteNewIn(int, const char* name, std::string_view bytes, bool* made) {
  *made = false;
  if (int error = Call(std::string("WriteNewIn ") + name)) return error;
  // An existing file is never overwritten. `made` becomes true only together with the result 0, so
  // after a failure the caller knows the name is not its own.
  if (files_->count(name)) return kExist;
  (*files_)[name] = VirtualFile{std::string(bytes), false, false, 0};
  *made = true;
  return 0;
}

int VirtualMoves::ReadOwnIn(int, const char* name, std::size_t most, std::string* text) {
  if (int error = Call(std::string("ReadOwnIn ") + name)) return error;
  auto found = files_->find(name);
  if (found == files_->end()) return kNoEntry;
  // Content that is too long is refused, not cut: with `most` 10, ten bytes are read and eleven
  // give kAccess. `text` is left alone on every error.
  if (found->second.directory || found->second.contents.size() > most) return kAccess;
  *text = found->second.contents;
  return 0;
}

int VirtualMoves::ListIn(int, const std::function<void(const char* name)>& each) {
  if (int error = Call("ListIn")) return error;
  // The names are gathered first because `each` may remove or rename files, which could invalidate
  // an iterator standing in the map.
  std::vector<std::string> names;
  for (const auto& [name, file] : *files_) {
    if (InOwnDirectory(name)) names.push_back(name);
  }
  for (const std::string& name : names) each(name.c_str());
  return 0;
}

// There is nothing to flush; the call is there to be logged, counted and made to fail.
int VirtualMoves::SyncDirectory(int) { return Call("SyncDirectory"); }

int VirtualMoves::SyncFileSystem(int) { return Call("SyncFileSystem"); }

// Gives 7, 14, 21 and so on, modulo 256: the 37th byte is 259 - 256 = 3. The counter runs on
// between calls, so names made from it differ within a test yet are the same in each run.
void VirtualMoves::Random(std::uint8_t* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(++random_ * 7);
}

// The inverse of ErrorFor: the number that gives for a listed refusal is the one accepted here. A
// new refusal needs a case in both.
bool VirtualMoves::Is(int error, MoveRefusal refusal) const {
  switch (refusal) {
    case MoveRefusal::kNotFound:
      return error == kNoEntry;
    case MoveRefusal::kExists:
      return error == kExist;
    case MoveRefusal::kNoSuchCall:
      return error == kNoSys;
    case MoveRefusal::kNoLinks:
      return error == kPermission;
    case MoveRefusal::kAccessDenied:
      return error == kAccess;
    case MoveRefusal::kIsDirectory:
      return error == kIsDir;
    case MoveRefusal::kNameTooLong:
      return error == kNameTooLong;
  }
  return false;
}

int VirtualMoves::ErrorFor(MoveRefusal refusal) const {
  switch (refusal) {
    case MoveRefusal::kNotFound:
      return kNoEntry;
    case MoveRefusal::kExists:
      return kExist;
    case MoveRefusal::kNoSuchCall:
      return kNoSys;
    case MoveRefusal::kNoLinks:
      return kPermission;
    case MoveRefusal::kAccessDenied:
      return kAccess;
    case MoveRefusal::kIsDirectory:
      return kIsDir;
    case MoveRefusal::kNameTooLong:
      return kNameTooLong;
  }
  // kIo is a number that Is takes for no refusal.
  return kIo;
}

DosError VirtualMoves::ToDos(int error) const {
  switch (error) {
    case 0:
      return kDosOk;
    case kNoEntry:
      return kDosFileNotFound;
    case kAccess:
    case kPermission:
    case kIsDir:
    case kExist:
      return kDosAccessDenied;
    case kNoSpace:
      return kDosDiskFull;
    case kTooManyFiles:
      return kDosTooManyOpenFiles;
    case kNoMemory:
      return kDosNotEnoughMemory;
  }
  // Errors without a DOS counterpart above end here, among them kIo, kNoSys and kNameTooLong.
  return kDosIoFailure;
}

// Closed handles stay in the list, so the open flag is counted and not the length.
int VirtualFileSystem::OpenCount() const {
  int count = 0;
  for (const Handle& handle : handles_) count += handle.open && !handle.standard_input;
  return count;
}

std::string VirtualFileSystem::Contents(const std::string& name) const {
  auto found = files.find(name);
  return found == files.end() ? "<none>" : found->second.contents;
}

// Handle 5 is index 0, as the numbers below are not in the list. Closed slots are not used again,
// so an old handle stays invalid. The pointer lasts only until handles_ grows.
VirtualFileSystem::Handle* VirtualFileSystem::Lookup(FileHandle handle) {
  std::size_t index = static_cast<std::size_t>(handle - 5);
  if (handle < 5 || index >= handles_.size() || !handles_[index].open) return nullptr;
  return &handles_[index];
}

DosError VirtualFileSystem::OpenRead(const DosName& name, FileHandle* handle) {
  std::string key(name.view());
  Handle opened;
  opened.open = true;
  opened.name = key;
  // The empty name is standard input. It needs no file and is tested before the outputs and the
  // files.
  if (key.empty()) {
    opened.standard_input = true;
  } else if (const std::string* written = Written(key)) {
    // An output of this run is read with its new content: all of it when
    // finished, what it has been given so far while it is written.
    opened.snapshot = true;
    // A copy, so what the output is given later does not reach this reader, and nothing points
    // into handles_ when it grows below.
    opened.data = *written;
  } else {
    auto found = files.find(key);
    if (found == files.end()) return kDosFileNotFound;
    if (found->second.directory) return kDosAccessDenied;
  }
  log.push_back("open " + key);
  handles_.push_back(opened);
  *handle = static_cast<FileHandle>(handles_.size() - 1 + 5);
  return kDosOk;
}

DosError VirtualFileSystem::Create(const DosName& name, FileHandle* handle) {
  std::string key(name.view());
  auto found = files.find(key);
  // Refused before the log, the ledger or the files are touched.
  if (found != files.end() && (found->second.read_only || found->second.directory)) {
    return kDosAccessDenied;
  }
  log.push_back("create " + key);
  ledger_.Reserve(kMostOutputs);
  ledger_.SetOutputNames(is_output);
  // Its temporary, a file of the fake's as on the hosts, and its record.
  std::uint8_t random[kTemporaryRandomSize];
  moves.Random(random, sizeof random);
  NewOutput output;
  output.temporary = TemporaryName(key, random, ledger_.Mark());
  // The temporary must stand before StateOf looks at it, or its state would say that nothing
  // exists and carry no node.
  files[output.temporary] = VirtualFile{};
  output.own_directory = InOwnDirectory(key);
  output.made = StateOf(output.temporary);
  // No file has a negative size, so this cannot be taken for the 0 bytes it has now. Close hands
  // the ledger the state with the final size.
  output.made.size = -1;
  output.earlier = StateOf(key);
  // The index the handle gets at the push_back below, so no other handle may be added in between.
  // Written and the searches find the output's data by it.
  output.host_handle = static_cast<int>(handles_.size());
  Handle created;
  created.open = true;
  created.output = true;
  created.name = key;
  created.record = ledger_.Add(output);
  // Without a record nothing would ever move the temporary, so it is taken away again. The
  // "create" line stays in the log.
  if (created.record < 0) {
    files.erase(output.temporary);
    return kDosTooManyOpenFiles;
  }
  handles_.push_back(created);
  *handle = static_cast<FileHandle>(handles_.size() - 1 + 5);
  return kDosOk;
}

// Only asks: nothing is made or logged. `earlier` is set even when the answer is a refusal.
DosError VirtualFileSystem::CanCreate(const DosName& name, EarlierOutput* earlier) {
  auto found = files.find(std::string(name.view()));
  *earlier = found == files.end() ? EarlierOutput::kNone : EarlierOutput::kKeptWhenSame;
  if (found != files.end() && (found->second.read_only || found->second.directory)) {
    return kDosAccessDenied;
  }
  return read_only_directory ? kDosAccessDenied : kDosOk;
}

DosError VirtualFileSystem::Read(FileHandle handle, void* buffer, std::uint32_t size,
                                 std::uint32_t* count) {
  *count = 0;
  Handle* file = Lookup(handle);
  // An output's handle is for writing only; its content is read by opening the name again.
  if (file == nullptr || file->output) return kDosInvalidHandle;
  const std::string& data = file->standard_input ? input
                            : file->snapshot     ? file->data
                                                 : files[file->name].contents;
  // Standard input has one position for all its handles: opening it again goes on where the last
  // read stopped.
  std::size_t& position = file->standard_input ? input_position_ : file->position;
  // At position 8 of 10 bytes a read of 4 gives 2, and the next gives 0 with kDosOk, which is how
  // the end is told. The comparison keeps the subtraction from wrapping below zero.
  std::size_t take = position < data.size() ? data.size() - position : 0;
  if (take > size) take = size;
  if (take > 0) std::memcpy(buffer, data.data() + position, take);
  position += take;
  *count = static_cast<std::uint32_t>(take);
  return kDosOk;
}

DosError VirtualFileSystem::Write(FileHandle handle, const void* buffer, std::uint32_t size,
                                  std::uint32_t* count) {
  *count = 0;
  if (handle == kConsoleHandle) {
    console.append(static_cast<const char*>(buffer), size);
  } else if (handle == kErrorHandle) {
    errors.append(static_cast<const char*>(buffer), size);
  } else {
    Handle* file = Lookup(handle);
    if (file == nullptr || !file->output) return kDosInvalidHandle;
    // The bytes gather in the handle; the temporary stays empty until Close.
    file->data.append(static_cast<const char*>(buffer), size);
  }
  *count = size;
  return kDosOk;
}

DosError VirtualFileSystem::Close(FileHandle handle) {
  Handle* file = Lookup(handle);
  if (file == nullptr) return kDosInvalidHandle;
  // Cleared first, so a second Close of the handle gives kDosInvalidHandle.
  file->open = false;
  if (file->standard_input) return kDosOk;
  log.push_back("close " + file->name);
  if (!file->output) return kDosOk;
  ledger_.StopWriting(file->record);
  const char* temporary = ledger_.TemporaryOf(file->record);
  // The content must be in the temporary before StateOf below, or the ledger would be told a size
  // of 0.
  files[temporary].contents = std::move(file->data);
  const FileState made = StateOf(temporary);
  auto earlier = files.find(file->name);
  // Compares the bytes, so an empty output over an empty earlier file is unchanged as well. Such
  // an output is not added to finished_, and AbandonOpenFiles logs no "drop" for it.
  if (earlier != files.end() && !earlier->second.directory &&
      earlier->second.contents == files[temporary].contents) {
    log.push_back("unchanged " + file->name);
    const FileState kept = StateOf(file->name);
    ledger_.Finish(file->record, made, &kept);
    return kDosOk;
  }
  ledger_.Finish(file->record, made);
  finished_.push_back(file->name);
  return kDosOk;
}

DosError VirtualFileSystem::PutFilesInPlace(DosName* failed) {
  ledger_.SetOutputNames(is_output);
  // On an error finished_ is kept, so a following AbandonOpenFiles still logs those outputs as
  // dropped.
  if (DosError error = ledger_.PutInPlace(".", failed)) return error;
  for (const std::string& name : ledger_.Placed()) log.push_back("in place " + name);
  for (const std::string& name : ledger_.StaleRemoved()) log.push_back("remove " + name);
  finished_.clear();
  return kDosOk;
}

// Looks without going through Call, so unlike Look it takes no call number, cannot be made to fail
// and leaves no line in the log of the moves.
FileState VirtualFileSystem::StateOf(const std::string& name) {
  FileState state;
  auto found = files.find(name);
  if (found == files.end()) return state;
  state.exists = true;
  state.directory = found->second.directory;
  state.regular = !found->second.directory;
  state.links = 1;
  state.volume = 1;
  state.node = moves.NodeOf(&found->second);
  state.size = static_cast<std::int64_t>(found->second.contents.size());
  state.mode = 0644;
  return state;
}

const std::string* VirtualFileSystem::Written(const std::string& name) {
  // The fake knows no directory but the working one, where names have a
  // letter case as on POSIX: another case only where the exact name is free.
  std::string_view last;
  WrittenOutput output;
  bool reached = false;
  if (PendingOutputs::InOwnDirectory(
          name, [](std::string_view) { return false; }, &last)) {
    // With "OUT.TXT" pending, "out.txt" finds it only while no file is named exactly "out.txt".
    reached = ledger_.Reached(last, false, &output) ||
              (files.count(std::string(last)) == 0 && ledger_.Reached(last, true, &output));
  } else {
    reached = ledger_.Reached(name, false, &output);
  }
  if (!reached) return nullptr;
  // While it is written the content is in the handle, as the temporary is still empty; after that
  // it is in the file at output.path. Callers must copy it before either container changes.
  return output.writing ? &handles_[static_cast<std::size_t>(output.host_handle)].data
                        : &files[output.path].contents;
}

DosError VirtualFileSystem::FileSize(FileHandle handle, std::uint64_t* size) {
  Handle* file = Lookup(handle);
  if (file == nullptr) return kDosInvalidHandle;
  *size = file->snapshot ? file->data.size() : files[file->name].contents.size();
  return kDosOk;
}

DirectoryKey VirtualFileSystem::OpenFileKey(FileHandle handle) {
  Handle* file = Lookup(handle);
  if (file == nullptr) return DirectoryKey{};
  // With "L.TXT" given as "A.TXT" in same_file, both names hash "A.TXT" and so compare equal. One
  // step is followed, not a chain. Volume 2 keeps these keys apart from the directories' default
  // volume 1.
  auto alias = same_file.find(file->name);
  const std::string& name = alias == same_file.end() ? file->name : alias->second;
  return DirectoryKey{true, 2, std::hash<std::string>{}(name)};
}

void VirtualFileSystem::AbandonOpenFiles() {
  // The finished outputs are logged and dropped before the open ones, so "drop" lines come ahead
  // of "abandon" lines.
  for (const std::string& finished : finished_) log.push_back("drop " + finished);
  finished_.clear();
  ledger_.DropFinished();
  for (Handle& handle : handles_) {
    if (handle.open && !handle.standard_input) log.push_back("abandon " + handle.name);
    if (handle.open && handle.output) ledger_.Drop(handle.record);
    // The slots stay in the list, so handles from before are refused by Lookup and not given to
    // other files.
    handle.open = false;
  }
  for (Search& search : search_state_) {
    if (search.active) --open_searches;
    search.active = false;
  }
}

bool VirtualFileSystem::GetEnvironment(const char* variable, BoundedText<255>* value) {
  // Cleared first, so a missing variable leaves an empty value. One set to nothing gives the same
  // text but returns true.
  value->Clear();
  auto found = environment.find(variable);
  if (found == environment.end()) return false;
  value->Assign(found->second);
  return true;
}

DosError VirtualFileSystem::FindFirst(const DosName& pattern, SearchRecord* record) {
  // Set before anything can fail, so a record from a failed search can still go to FindNext or
  // FindClose.
  record->search = -1;
  std::string key(pattern.view());
  log.push_back("find " + key);
  auto found = searches.find(key);
  // A pattern with an empty list is another case: the directory exists, and Next reports no more
  // files unless an output is to be shown.
  if (found == searches.end()) return kDosPathNotFound;
  search_state_.push_back(Search{found->second, 0, true, {}});
  ++open_searches;
  record->search = static_cast<int>(search_state_.size() - 1);
  // The directory is its name as the pattern spells it, in upper case.
  const std::size_t cut = key.find_last_of("\\:");
  std::string directory = cut == std::string::npos ? std::string() : key.substr(0, cut + 1);
  for (char& c : directory) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto alias = same_directory.find(directory);
  if (alias != same_directory.end()) directory = alias->second;
  auto given = directory_keys.find(directory);
  record->directory = given != directory_keys.end()
                          ? given->second
                          : DirectoryKey{true, 1, std::hash<std::string>{}(directory)};
  // Needs record->directory, so it comes after the key is found.
  if (SearchesKnownRunsOwnDirectory(this, *record) && shows_pending_outputs) {
    // The working directory shows the outputs not yet in place.
    search_state_.back().overlay = ledger_.Overlay(key, [this](int handle) {
      return static_cast<std::uint64_t>(handles_[static_cast<std::size_t>(handle)].data.size());
    });
  }
  // Even when this finds nothing the search stays active, and open_searches falls only once
  // FindClose is called.
  return Next(record);
}

DosError VirtualFileSystem::Next(SearchRecord* record) {
  if (record->search < 0) return kDosNoMoreFiles;
  Search& search = search_state_[record->search];
  if (!search.active) return kDosNoMoreFiles;
  while (search.next < search.entries.size()) {
    const VirtualEntry& entry = search.entries[search.next++];
    ++entries_read;
    std::uint64_t size = entry.size;
    // An entry with the name of a pending output may be hidden, or shown with the output's size,
    // which Meet puts in `size`. Hidden entries have already counted in entries_read.
    const OverlaidSearch::Entry shown = search.overlay.Meet(entry.name, &size);
    if (shown == OverlaidSearch::Entry::kHidden) continue;
    record->attribute = shown == OverlaidSearch::Entry::kAsOutput ? kAttrArchive : entry.attribute;
    record->size = size;
    record->name.Assign(entry.name);
    return kDosOk;
  }
  // Outputs that met no entry, such as new files, come after the directory's own entries.
  const PendingOutput* output = search.overlay.NextNotShown();
  if (output == nullptr) return kDosNoMoreFiles;
  ShowOutput(*output, record);
  return kDosOk;
}

DosError VirtualFileSystem::FindNext(SearchRecord* record) { return Next(record); }

void VirtualFileSystem::FindClose(SearchRecord* record) {
  // The active flag keeps open_searches right when a copy of the record is closed again, or when
  // AbandonOpenFiles has already ended the search.
  if (record->search >= 0 && search_state_[record->search].active) {
    search_state_[record->search].active = false;
    --open_searches;
  }
  record->search = -1;
}

DirectoryKey VirtualFileSystem::WorkingDirectoryKey() {
  // Its name is the empty directory part, however same_directory spells it.
  auto alias = same_directory.find("");
  const std::string directory = alias == same_directory.end() ? "" : alias->second;
  // The same steps as in FindFirst, alias first and given key second. They must stay alike, or a
  // search without a directory part would no longer match this key.
  auto given = directory_keys.find(directory);
  return given != directory_keys.end() ? given->second
                                       : DirectoryKey{true, 1, std::hash<std::string>{}(directory)};
}

DosError VirtualFileSystem::DescribeName(const DosName& name, HostPathText* host_path) {
  host_path->Clear();
  std::string_view view = name.view();
  // The letter is compared as it stands: "D" in unmapped_drives refuses "D:A.TXT" but not
  // "d:A.TXT". A refused name leaves the host path empty.
  if (view.size() >= 2 && view[1] == ':' && unmapped_drives.find(view[0]) != std::string::npos) {
    return kDosInvalidDrive;
  }
  std::string path = view.empty() ? std::string("standard input") : "/fake/" + std::string(view);
  host_path->Assign(path);
  return kDosOk;
}

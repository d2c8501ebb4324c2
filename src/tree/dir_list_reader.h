#ifndef KROVEVE_TREE_DIR_LIST_READER_H_
#define KROVEVE_TREE_DIR_LIST_READER_H_

#include "common/run_state.h"

// Size of one DIR.LST record in bytes.
inline constexpr int kRecordSize = 96;

// Reads the DIR.LST `path` into state->entry_table and writes its menu tree.
// A list that cannot be opened, is empty or has over 500 records is reported
// on the console and skipped; failing to size, read or close it once opened
// ends the run as a fatal file error.
void ProcessDirList(RunState* state, const Text255& path);

// Fills `entry` from one 96-byte record; `space_levels` picks the level mode.
void DecodeRecord(const char* record, bool space_levels, Entry* entry);

#endif  // KROVEVE_TREE_DIR_LIST_READER_H_

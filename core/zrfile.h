// Whole-file writes that a crash or a kill at any moment leaves as the old
// file or the new one, whole: the content goes into a temporary file in
// the target's folder, which is flushed, synced and renamed over the
// target. Every configuration, calibration, settings and state file is
// written this way (inside the write-enable bracket where there is one).
#pragma once

#include <cstddef>
#include <cstdio>
#include <sys/types.h>

constexpr size_t ZRFILE_PATH_SIZE = 512;

struct ZrAtomicFile {
    FILE* file;  // where the content goes; NULL when nothing is open
    char temp[ZRFILE_PATH_SIZE];
    char target[ZRFILE_PATH_SIZE];
};

// Opens a temporary file beside path (a resolved path) for writing, with
// the given mode bits; 0, or -200 with nothing created.
int zrfile_begin(ZrAtomicFile* f, const char* path, mode_t mode = 0644);
// Flushes, syncs and renames the temporary file over the target (and
// syncs the folder); 0. On any failure, a write that went wrong included,
// the temporary file is removed, the target stays as it was and the
// result is -200.
int zrfile_commit(ZrAtomicFile* f);
// Closes and removes the temporary file; the target stays as it was.
void zrfile_abort(ZrAtomicFile* f);
// The whole content at once: begin, write, commit; 0 or -200.
int zrfile_writeWhole(const char* path, const void* data, size_t length, mode_t mode = 0644);

// Whether a file name (no folder) is a temporary file of these writes.
bool zrfile_isTemporary(const char* name);
// Removes the temporary files a crash left in a folder (a resolved path);
// returns how many went. With a write-enable bracket, call it inside.
int zrfile_removeTemporaries(const char* folder);
// Whether a folder holds any such file (so a caller brackets only when
// there is something to remove).
bool zrfile_hasTemporaries(const char* folder);

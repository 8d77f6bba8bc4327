// The instrument's fixed paths, named once. On the target the root prefix
// is empty; on the host it is the folder named by TOLV_ROOT, so nothing the
// host build runs touches the host's own /velmora, /media/ram, /bin ...
#pragma once

#include <cstddef>

enum TolvPathId {
#define TOLV_PATH(id, path, kind) TOLV_PATH_##id,
#include "platform/instrument_paths.def"
#undef TOLV_PATH
    TOLV_PATH_COUNT
};

// The path as the program uses it (root prefix applied). Stable storage;
// valid until tolv_paths_reset.
const char* tolv_path(TolvPathId id);
// The path as the target spells it.
const char* tolv_logicalPath(TolvPathId id);

// The root prefix ("" when TOLV_ROOT is unset or empty).
const char* tolv_root(void);

// Resolves any absolute logical path (one a client named, say) against the
// root into out; -1 when it does not fit or is not absolute.
int tolv_resolvePath(const char* logical, char* out, size_t size);

// Fills a pattern entry of the table (printf conversions in its logical
// path) with the arguments and resolves the result into out; -1 when it does
// not fit.
int tolv_formatPath(char* out, size_t size, TolvPathId pattern, ...);

// Checks at a host program's start that TOLV_ROOT names an existing folder
// of plain path characters and makes it absolute. Prints why and returns -1
// otherwise; the program then exits non-zero.
int tolv_requireRoot(const char* program);

// Forgets the resolved paths (tests change TOLV_ROOT between cases).
void tolv_paths_reset(void);

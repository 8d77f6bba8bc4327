/*
 * Turns path ids and logical paths into real ones by putting the TOLV_ROOT prefix before the
 * rooted entries of a compiled-in table and leaving system entries as they are. The prefix and
 * each id's joined path are worked out on first use and kept in shared state under one mutex. A
 * program that needs a root calls tolv_requireRoot before it keeps any returned pointer, because
 * that call drops the cached paths.
 */
#include "platform/instrument_paths.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/stat.h>

namespace {
enum Kind { ROOTED, SYSTEM };

struct Entry {
    const char* logical;
    Kind kind;
};

constexpr Entry entries[] = {
#define TOLV_PATH(id, path, kind) {path, kind},
#include "platform/instrument_paths.def"
#undef TOLV_PATH
};
// Ids index both this table and resolved, so the row count must equal the id count.
static_assert(sizeof entries / sizeof entries[0] == TOLV_PATH_COUNT);

std::mutex pathMutex;
char rootPrefix[PATH_MAX];
bool rootRead = false;
char* resolved[TOLV_PATH_COUNT];

void read_root()
{
    if (rootRead)
        return;
    const char* env = getenv("TOLV_ROOT");
    // An unset or empty variable leaves the prefix empty, and rooted paths then equal their
    // logical text.
    rootPrefix[0] = 0;
    if (env && *env) {
        snprintf(rootPrefix, sizeof rootPrefix, "%s", env);
        size_t n = strlen(rootPrefix);
        // The root /a// is cut to /a, so joining /dev gives /a/dev; a lone / is kept.
        while (n > 1 && rootPrefix[n - 1] == '/')
            rootPrefix[--n] = 0;
    }
    rootRead = true;
}

bool plain_path_chars(const char* s)
{
    for (; *s; s++) {
        char c = *s;
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                  c == '.' || c == '_' || c == '-' || c == '+';
        if (!ok)
            return false;
    }
    return true;
}
}  // namespace

const char* tolv_root(void)
{
    std::lock_guard<std::mutex> lock(pathMutex);
    read_root();
    return rootPrefix;
}

const char* tolv_logicalPath(TolvPathId id)
{
    return (id >= 0 && id < TOLV_PATH_COUNT) ? entries[id].logical : "";
}

const char* tolv_path(TolvPathId id)
{
    if (id < 0 || id >= TOLV_PATH_COUNT)
        return "";
    std::lock_guard<std::mutex> lock(pathMutex);
    // Not tolv_root(), which would lock the same non-recursive mutex again.
    read_root();
    if (!resolved[id]) {
        const Entry& e = entries[id];
        const char* prefix = e.kind == ROOTED ? rootPrefix : "";
        size_t n = strlen(prefix) + strlen(e.logical) + 1;
        char* p = static_cast<char*>(malloc(n));
        snprintf(p, n, "%s%s", prefix, e.logical);
        // The pointer handed out stays valid until tolv_paths_reset frees it.
        resolved[id] = p;
    }
    return resolved[id];
}

int tolv_resolvePath(const char* logical, char* out, size_t size)
{
    if (!logical || logical[0] != '/' || !out || size == 0)
        return -1;
    const char* root = tolv_root();
    int n = snprintf(out, size, "%s%s", root, logical);
    // The count excludes the terminator: /r with /dev/x needs 8 characters, so a size of 8 fails
    // and 9 fits.
    if (n < 0 || size_t(n) >= size) {
        out[0] = 0;
        return -1;
    }
    return 0;
}

int tolv_formatPath(char* out, size_t size, TolvPathId pattern, ...)
{
    if (!out || size == 0)
        return -1;
    out[0] = 0;
    if (pattern < 0 || pattern >= TOLV_PATH_COUNT)
        return -1;
    // The pattern is the table's own text, never outside input; the root is
    // added after formatting, so it is never read as a format.
    char logical[PATH_MAX];
    va_list ap;
    va_start(ap, pattern);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // The compiler cannot check these arguments, so they must match the pattern's conversions in
    // type and order.
    int n = vsnprintf(logical, sizeof logical, entries[pattern].logical, ap);
#pragma GCC diagnostic pop
    va_end(ap);
    if (n < 0 || size_t(n) >= sizeof logical)
        return -1;
    if (entries[pattern].kind == SYSTEM) {
        int m = snprintf(out, size, "%s", logical);
        if (m < 0 || size_t(m) >= size) {
            out[0] = 0;
            return -1;
        }
        return 0;
    }
    return tolv_resolvePath(logical, out, size);
}

int tolv_requireRoot(const char* program)
{
    const char* env = getenv("TOLV_ROOT");
    struct stat st;
    if (!env || !*env) {
        fprintf(stderr,
                "%s: TOLV_ROOT is not set. Point it at an instrument root made by tools/sim-root;"
                " the host's own /velmora is never used.\n",
                program);
        return -1;
    }
    if (stat(env, &st) != 0 || !S_ISDIR(st.st_mode)) {
        fprintf(stderr, "%s: TOLV_ROOT=%s is not a directory.\n", program, env);
        return -1;
    }
    char absolute[PATH_MAX];
    if (!realpath(env, absolute)) {
        fprintf(stderr, "%s: TOLV_ROOT=%s cannot be resolved.\n", program, env);
        return -1;
    }
    // The root is pasted into shell command texts: allow no character the
    // shell would read as anything but a path.
    if (!plain_path_chars(absolute)) {
        fprintf(stderr, "%s: TOLV_ROOT=%s holds characters other than letters, digits and /._-+\n",
                program, absolute);
        return -1;
    }
    // Stored only after every check has passed, and before the reset, so the next lookup reads the
    // absolute root and a later change of working directory does not move it.
    setenv("TOLV_ROOT", absolute, 1);
    tolv_paths_reset();
    return 0;
}

void tolv_paths_reset(void)
{
    std::lock_guard<std::mutex> lock(pathMutex);
    for (auto& p : resolved) {
        free(p);
        p = nullptr;
    }
    rootRead = false;
}

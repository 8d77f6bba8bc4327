/*
 * Replaces files whole through a temporary file in the same folder, and finds or removes
 * temporaries left behind. A caller runs zrfile_begin, writes to f->file, then ends with
 * zrfile_commit or zrfile_abort. After either of them, or a failed begin, file is NULL and temp is
 * empty, so another abort does nothing. The name built in zrfile_begin and the test in
 * zrfile_isTemporary must change together.
 */
#include "core/zrfile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// ".<name>.tmp" and the six characters mkstemp puts behind it.
constexpr char TEMP_MARK[] = ".tmp";
constexpr size_t TEMP_RANDOM = 6;

// The folder part of a path ("." for a bare name) into out.
bool folderOf(const char* path, char* out, size_t size)
{
    const char* slash = strrchr(path, '/');
    // A file directly under the root keeps the slash itself: "/a" gives "/", while "/x/a" gives
    // "/x".
    int n = slash ? snprintf(out, size, "%.*s", int(slash == path ? 1 : slash - path), path)
                  : snprintf(out, size, ".");
    return n > 0 && size_t(n) < size;
}

// A rename changes the folder, so it is sure to survive a power loss only once the folder is
// synced too. Failures are ignored because the new file is already in place.
void syncFolder(const char* path)
{
    char folder[ZRFILE_PATH_SIZE];
    if (!folderOf(path, folder, sizeof folder))
        return;
    int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    fsync(fd);
    close(fd);
}

// Counts the matches handed to the callback, including the one at which it returned false to stop.
// A folder that cannot be opened counts as 0.
template <typename Each>
int forEachTemporary(const char* folder, Each each)
{
    DIR* dir = opendir(folder);
    if (!dir)
        return 0;
    int count = 0;
    while (const dirent* entry = readdir(dir)) {
        if (!zrfile_isTemporary(entry->d_name))
            continue;
        count++;
        if (!each(entry->d_name))
            break;
    }
    closedir(dir);
    return count;
}

}  // namespace

int zrfile_begin(ZrAtomicFile* f, const char* path, mode_t mode)
{
    f->file = nullptr;
    f->temp[0] = f->target[0] = 0;
    if (!path || !path[0] || snprintf(f->target, sizeof f->target, "%s", path) >= int(sizeof f->target))
        return -200;
    const char* slash = strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    const int folder = slash ? int(slash - path + 1) : 0;
    // "/x/a" becomes "/x/.a.tmpXXXXXX". It must be the same folder because rename cannot cross
    // file systems.
    const int n = snprintf(f->temp, sizeof f->temp, "%.*s.%s%sXXXXXX", folder, path, name, TEMP_MARK);
    if (!name[0] || n <= 0 || size_t(n) >= sizeof f->temp) {
        f->temp[0] = 0;
        return -200;
    }
    int fd = mkostemp(f->temp, O_CLOEXEC);
    if (fd < 0) {
        f->temp[0] = 0;
        return -200;
    }
    // mkostemp creates the file for its owner only; fchmod sets the wanted bits regardless of the
    // umask.
    fchmod(fd, mode);
    f->file = fdopen(fd, "wb");
    if (!f->file) {
        close(fd);
        unlink(f->temp);
        f->temp[0] = 0;
        return -200;
    }
    return 0;
}

int zrfile_commit(ZrAtomicFile* f)
{
    if (!f->file)
        return -200;
    // The order matters: fflush hands the buffer to the system, ferror catches an earlier failed
    // write, and fsync puts the data on disk before the rename. Otherwise a crash could leave the
    // target's name on incomplete content.
    bool ok = fflush(f->file) == 0 && !ferror(f->file) && fsync(fileno(f->file)) == 0;
    if (fclose(f->file) != 0)
        ok = false;
    f->file = nullptr;
    if (ok && rename(f->temp, f->target) != 0)
        ok = false;
    if (!ok) {
        unlink(f->temp);
        f->temp[0] = 0;
        return -200;
    }
    // The temporary name is gone after the rename; clearing it keeps a later abort from unlinking
    // it.
    f->temp[0] = 0;
    syncFolder(f->target);
    return 0;
}

void zrfile_abort(ZrAtomicFile* f)
{
    if (f->file)
        fclose(f->file);
    f->file = nullptr;
    if (f->temp[0])
        unlink(f->temp);
    f->temp[0] = 0;
}

int zrfile_writeWhole(const char* path, const void* data, size_t length, mode_t mode)
{
    ZrAtomicFile f;
    if (zrfile_begin(&f, path, mode) != 0)
        return -200;
    if (length > 0 && fwrite(data, 1, length, f.file) != length) {
        zrfile_abort(&f);
        return -200;
    }
    return zrfile_commit(&f);
}

bool zrfile_isTemporary(const char* name)
{
    // "." name ".tmp" and six characters of mkstemp's alphabet.
    const size_t n = strlen(name);
    const size_t mark = sizeof TEMP_MARK - 1;
    // The shortest match has 12 characters, such as ".a.tmp" and six more. Testing the length
    // first keeps the offsets below inside the name.
    if (n < 1 + 1 + mark + TEMP_RANDOM || name[0] != '.')
        return false;
    if (memcmp(name + n - TEMP_RANDOM - mark, TEMP_MARK, mark) != 0)
        return false;
    for (size_t i = n - TEMP_RANDOM; i < n; i++)
        if (!((name[i] >= 'A' && name[i] <= 'Z') || (name[i] >= 'a' && name[i] <= 'z') ||
              (name[i] >= '0' && name[i] <= '9')))
            return false;
    return true;
}

bool zrfile_hasTemporaries(const char* folder)
{
    return forEachTemporary(folder, [](const char*) { return false; }) > 0;
}

int zrfile_removeTemporaries(const char* folder)
{
    char path[ZRFILE_PATH_SIZE];
    int removed = 0;
    // Removing while reading a folder may skip names: read again until a
    // pass finds none (or removes none).
    for (;;) {
        int gone = 0;
        const int found = forEachTemporary(folder, [&](const char* name) {
            if (snprintf(path, sizeof path, "%s/%s", folder, name) < int(sizeof path) && unlink(path) == 0)
                gone++;
            return true;
        });
        removed += gone;
        // Stopping when nothing went keeps files that cannot be unlinked from looping forever.
        if (found == 0 || gone == 0)
            return removed;
    }
}

/*
 * Builds a throwaway directory tree for a test and points the path layer at it through TOLV_ROOT.
 * The constructor makes the folder, fills it with tools/sim-root and then sets the variable; the
 * destructor deletes the folder and clears the variable. Both finish with tolv_paths_reset, which
 * has to come after the variable changed.
 */
#include "tests/support/temp_root.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

#include "platform/instrument_paths.h"

namespace {

const char* defaultParent()
{
    const char* parent = getenv("TOLV_TEST_ROOTS");
    if (!parent || !parent[0])
        return "/tmp";
    mkdir(parent, 0700);  // made when missing
    return parent;
}

}  // namespace

TempRoot::TempRoot() : TempRoot(defaultParent()) {}

TempRoot::TempRoot(const char* parent)
{
    std::string tmpl = std::string(parent) + "/tolv-root-XXXXXX";
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    path = tmpl;
    // The single quotes keep a parent with spaces in one shell word; a parent that itself holds a
    // single quote would end the word early.
    std::string cmd = std::string(TOLV_SOURCE_DIR) + "/tools/sim-root '" + path + "' >/dev/null";
    if (system(cmd.c_str()) != 0)
        throw std::runtime_error("tools/sim-root failed");
    setenv("TOLV_ROOT", path.c_str(), 1);
    tolv_paths_reset();
}

TempRoot::~TempRoot()
{
    std::error_code failed;
    std::filesystem::remove_all(path, failed);
    if (failed)
        fprintf(stderr, "could not remove %s\n", path.c_str());
    unsetenv("TOLV_ROOT");
    tolv_paths_reset();
}

std::string TempRoot::at(const std::string& logical) const
{
    // Plain joining, so the logical path must bring its own leading slash.
    return path + logical;
}

std::string TempRoot::read(const std::string& logical) const
{
    std::ifstream in(at(logical), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void TempRoot::write(const std::string& logical, const std::string& contents) const
{
    std::ofstream out(at(logical), std::ios::binary);
    out << contents;
}

bool TempRoot::exists(const std::string& logical) const
{
    struct stat st;
    return stat(at(logical).c_str(), &st) == 0;
}

std::string TempRoot::toolsLog() const
{
    return read("/tools.log");
}

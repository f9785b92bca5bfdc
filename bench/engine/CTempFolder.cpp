/*
 * Ties a uniquely named folder to an object's lifetime.
 */
#include "bench/engine/CTempFolder.h"

#include <stdlib.h>

#include <stdexcept>

CTempFolder::CTempFolder(const std::string& prefix)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + ".XXXXXX")).string();
    // mkdtemp overwrites the X's in place, so pattern becomes the real path.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a folder like " + pattern);
    path_ = pattern;
}

CTempFolder::~CTempFolder()
{
    // With an error_code, a failed removal does not throw from the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

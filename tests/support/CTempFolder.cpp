#include "tests/support/CTempFolder.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

CTempFolder::CTempFolder(const std::string& prefix)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a folder like " + pattern);
    folder_ = pattern;
}

CTempFolder::~CTempFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::string CTempFolder::Path(const std::string& name) const
{
    return (folder_ / name).string();
}

std::string CTempFolder::Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const
{
    return Write(name, std::string(bytes.begin(), bytes.end()));
}

std::string CTempFolder::Write(const std::string& name, const std::string& text) const
{
    const std::string path = Path(name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    return path;
}

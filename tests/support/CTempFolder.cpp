/*
 * Makes a randomly named folder under the system's temporary folder and keeps its path in folder_,
 * from which paths are built and files written. The destructor deletes the tree, so paths handed
 * out are of use only while the object lives.
 */
#include "tests/support/CTempFolder.h"

#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

CTempFolder::CTempFolder(const std::string& prefix)
{
    // As mkdtemp does, on every system: a new folder with a random name, never one that exists.
    std::random_device seed;
    std::mt19937_64 random(seed());
    const std::filesystem::path parent = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate = parent / (prefix + "-" + std::to_string(random() % 1000000000u));
        std::error_code error;
        // A false result without an error means that the directory already exists, so the loop
        // draws another number; an error ends the search at once, since another name would hardly
        // help.
        if (std::filesystem::create_directory(candidate, error)) {
            std::filesystem::permissions(candidate, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::replace, error);
            folder_ = candidate;
            return;
        }
        if (error)
            throw std::runtime_error("cannot make a folder in " + parent.string() + ": " + error.message());
    }
    throw std::runtime_error("cannot make a folder like " + (parent / (prefix + "-N")).string());
}

CTempFolder::~CTempFolder()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::string CTempFolder::Path(const std::string& name) const
{
    return (folder_ / name).string();
}

std::string CTempFolder::Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const
{
    // Goes through the text overload, which keeps zero bytes because it writes by size and not up
    // to a terminator.
    return Write(name, std::string(bytes.begin(), bytes.end()));
}

std::string CTempFolder::Write(const std::string& name, const std::string& text) const
{
    const std::string path = Path(name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    return path;
}

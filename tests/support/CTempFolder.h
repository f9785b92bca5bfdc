// A folder of its own under the system's temporary folder for a test's or a benchmark's files,
// removed with everything in it at the end.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class CTempFolder {
public:
    // prefix: the start of the folder's name. Throws when the folder cannot be made.
    explicit CTempFolder(const std::string& prefix = "varnholt-test");
    ~CTempFolder();
    CTempFolder(const CTempFolder&) = delete;
    CTempFolder& operator=(const CTempFolder&) = delete;

    const std::filesystem::path& Folder() const { return folder_; }
    std::string Path(const std::string& name) const;
    // Writes bytes to the file name in the folder and returns its path.
    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;
    std::string Write(const std::string& name, const std::string& text) const;

private:
    std::filesystem::path folder_;
};

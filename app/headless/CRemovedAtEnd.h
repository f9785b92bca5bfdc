// Removes a file when it goes out of scope, whichever way the work that made it ended.
#pragma once

#include <filesystem>
#include <system_error>
#include <utility>

class CRemovedAtEnd {
public:
    explicit CRemovedAtEnd(std::filesystem::path path) : path_(std::move(path)) {}
    ~CRemovedAtEnd()
    {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    CRemovedAtEnd(const CRemovedAtEnd&) = delete;
    CRemovedAtEnd& operator=(const CRemovedAtEnd&) = delete;

private:
    std::filesystem::path path_;
};

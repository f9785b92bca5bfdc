// A file opened for reading or for writing, over POSIX calls. Every failure throws
// CFileException with the cause number the program shows. Only regular files open: a pipe, a
// device or a socket is refused at once (CFileException::NotRegularFile), without waiting for a
// peer, since reading or writing it could block for ever. The calls are virtual so that a test
// can stand a file that hangs (a network folder that stops answering) in its place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class CFileReplacement;

class CFile {
public:
    enum OpenFlags : unsigned {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeCreate = 0x1000,  // with modeWrite: create, or empty an existing file
        // With modeWrite: the writes go to a new file that replaces path only at Commit (see
        // CFileReplacement); until then path is untouched, and a Close without Commit leaves it so.
        modeReplace = 0x2000,
        // With modeWrite: create path, which must not exist; anything of that name (a file, a
        // link, a folder) fails with CFileException's m_lOsError EEXIST and is left as it was.
        modeCreateNew = 0x4000,
    };

    CFile(const std::string& path, unsigned flags);
    virtual ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // Reads up to count bytes; fewer only at the end of the file, 0 there.
    virtual std::size_t Read(void* buffer, std::size_t count);
    // Writes all count bytes or throws.
    virtual void Write(const void* buffer, std::size_t count);
    virtual std::uint64_t GetLength() const;
    // The next Read starts at offset bytes from the file's start.
    virtual void Seek(std::uint64_t offset);
    const std::string& GetFilePath() const { return path_; }
    // modeReplace: keeps the first length bytes written and puts them in path's place; with
    // length 0 nothing replaces path. Nothing may be written after it.
    virtual void Commit(std::uint64_t length);
    virtual void Close();

private:
    // The platform's open of path into fd_, for every mode but modeReplace; throws on a failure.
    void Open(const std::string& path, unsigned flags);
    // The platform's single calls on fd_: one read or write of at most count bytes (count above
    // 0), returning the bytes moved; 0 from ReadSome is the end of the file. They throw on a
    // failure, as CloseFd does for what the close of fd reports.
    std::size_t ReadSome(char* buffer, std::size_t count);
    std::size_t WriteSome(const char* buffer, std::size_t count);
    void CloseFd(int fd);
    [[noreturn]] void Throw(int error) const;

    std::string path_;
    int fd_ = -1;
    std::unique_ptr<CFileReplacement> replacement_;  // modeReplace: owns fd_
};

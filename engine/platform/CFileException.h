// The error of a file operation, with its cause in the numbering users of the program
// know from its messages ("File could not be opened: 2").
#pragma once

#include <stdexcept>
#include <string>

class CFileException : public std::runtime_error {
public:
    enum Cause {
        none = 0,
        genericException = 1,
        fileNotFound = 2,
        badPath = 3,
        tooManyOpenFiles = 4,
        accessDenied = 5,
        invalidFile = 6,
        removeCurrentDir = 7,
        directoryFull = 8,
        badSeek = 9,
        hardIO = 10,
        sharingViolation = 11,
        lockViolation = 12,
        diskFull = 13,
        endOfFile = 14,
    };

    CFileException(Cause cause, int osError, const std::string& path);
    // The path names a pipe, a device or a socket: reading or writing it could wait for ever.
    static CFileException NotRegularFile(const std::string& path);
    // Another recording, of this or another process, is writing the path's replacement.
    static CFileException Busy(const std::string& path);

    // The cause for a POSIX errno value.
    static Cause CauseFromErrno(int error);
    // The system's words for an errno value; safe on any thread.
    static std::string ErrnoText(int error);

    // What follows the cause number in a message: the file and the cause in words, as
    // "(bank.syx: No such file or directory)". Any thread.
    std::string Detail() const;
    const std::string& Path() const { return path_; }

    Cause m_cause;
    int m_lOsError;  // the errno value that caused it, 0 when none
    bool m_notRegularFile = false;
    bool m_busy = false;

private:
    std::string path_;
};

#include "engine/platform/CFileException.h"

#include <cerrno>
#include <system_error>

CFileException::CFileException(Cause cause, int osError, const std::string& path)
    : std::runtime_error(path + ": " + (osError ? ErrnoText(osError) : "file error")),
      m_cause(cause),
      m_lOsError(osError),
      path_(path)
{
}

std::string CFileException::ErrnoText(int error)
{
    // The standard library's text for errno values; unlike strerror it may be called on any
    // thread (libstdc++ makes it with strerror_r, or strerror_s on Windows).
    return std::generic_category().message(error);
}

std::string CFileException::Detail() const
{
    const char* words = "file error";
    std::string text;
    if (m_lOsError != 0)
        text = ErrnoText(m_lOsError);
    else if (m_notRegularFile)
        words = "not a regular file";
    if (text.empty())
        text = words;
    return "(" + path_ + ": " + text + ")";
}

CFileException CFileException::NotRegularFile(const std::string& path)
{
    CFileException error(invalidFile, 0, path);
    error.m_notRegularFile = true;
    return error;
}

CFileException CFileException::Busy(const std::string& path)
{
    CFileException error(sharingViolation, 0, path);
    error.m_busy = true;
    return error;
}

CFileException::Cause CFileException::CauseFromErrno(int error)
{
    switch (error) {
    case ENOENT:
        return fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return badPath;
    case EMFILE:
    case ENFILE:
        return tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return accessDenied;
    case EIO:
        return hardIO;
    case ENOSPC:
#ifdef EDQUOT  // Windows' C library has no quota error; a full quota there is ENOSPC
    case EDQUOT:
#endif
    case EFBIG:  // a file size limit (RLIMIT_FSIZE) is a full disk to the user
        return diskFull;
    default:
        return genericException;
    }
}

// Windows error codes (GetLastError) in the C library's errno numbering, so that a file error
// on Windows takes the cause and the text it has on Linux (CFileException::CauseFromErrno).
#pragma once

namespace windowserrors {

// EIO for codes without a closer errno value.
int ErrnoFromError(unsigned long error);

}  // namespace windowserrors

#pragma once

// File and folder operations that report "a system error code" report errno
// values; 0 is success and -1 an empty argument (errno values are positive).
// The codes callers compare with, by what they stand for:
//
//   file or folder not found              ENOENT
//   part of the path is not a folder      ENOTDIR
//   access denied                         EACCES or EPERM (as the kernel says)
//   already exists                        EEXIST
//   refused target (relative path, the
//   root, the home folder, a symbolic
//   link, a destination inside the source) EINVAL or ELOOP for a link
//   network path not found                EHOSTDOWN, EHOSTUNREACH
//   network share gone                    ESTALE
//   network unreachable                   ENETDOWN, ENETUNREACH
//
// The last three rows are what IsNetworkPathError recognises.

// Empty path argument of a folder operation.
inline constexpr int kEmptyPathArgument = -1;

// True for the errors that mean a network location cannot be reached.
bool IsNetworkPathError(int error);

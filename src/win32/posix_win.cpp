/*
 * Carries flock, pread and pwrite over to Win32 by turning the descriptor into its handle, passing
 * the position in an OVERLAPPED and reporting a failure as -1 with errno set.
 */
#include "sys/file.h"

#include <windows.h>

#include <cerrno>

namespace {

HANDLE handleOf(int fd)
{
    const auto h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (h == INVALID_HANDLE_VALUE) errno = EBADF;
    return h;
}

OVERLAPPED at(DWORD low, DWORD high)
{
    OVERLAPPED ov{};
    ov.Offset = low;
    ov.OffsetHigh = high;
    return ov;
}

// The locked byte: beyond any file the lock guards.
constexpr DWORD kLockHigh = 0x7FFFFFFF;

} // namespace

extern "C" int flock(int fd, int operation)
{
    const HANDLE h = handleOf(fd);
    if (h == INVALID_HANDLE_VALUE) return -1;
    OVERLAPPED ov = at(0, kLockHigh);
    if (operation & LOCK_UN) {
        // Windows unlocks only the exact range that was locked, so this call and LockFileEx must
        // keep the same ov and length of 1.
        if (UnlockFileEx(h, 0, 1, 0, &ov)) return 0;
        errno = EINVAL;
        return -1;
    }
    // LOCK_SH adds no flag, since LockFileEx locks shared by default; without LOCK_NB the call
    // waits for the holder.
    DWORD flags = (operation & LOCK_EX) ? LOCKFILE_EXCLUSIVE_LOCK : 0;
    if (operation & LOCK_NB) flags |= LOCKFILE_FAIL_IMMEDIATELY;
    if (LockFileEx(h, flags, 0, 1, 0, &ov)) return 0;
    const DWORD err = GetLastError();
    errno = (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING) ? EWOULDBLOCK : EIO;
    return -1;
}

extern "C" ssize_t pread(int fd, void *buf, size_t count, off_t offset)
{
    const HANDLE h = handleOf(fd);
    if (h == INVALID_HANDLE_VALUE) return -1;
    OVERLAPPED ov = at(DWORD(offset), 0);
    DWORD n = 0;
    if (ReadFile(h, buf, DWORD(count), &n, &ov)) return ssize_t(n);
    // ReadFile with an OVERLAPPED reports a start at the end of the file as an error, where pread
    // returns 0 bytes.
    if (GetLastError() == ERROR_HANDLE_EOF) return 0;
    errno = EIO;
    return -1;
}

extern "C" ssize_t pwrite(int fd, const void *buf, size_t count, off_t offset)
{
    const HANDLE h = handleOf(fd);
    if (h == INVALID_HANDLE_VALUE) return -1;
    OVERLAPPED ov = at(DWORD(offset), 0);
    DWORD n = 0;
    if (WriteFile(h, buf, DWORD(count), &n, &ov)) return ssize_t(n);
    errno = EIO;
    return -1;
}

#pragma once
// The POSIX file calls the shared code makes (the workstation lock, its process number), on Win32.
// On the Windows build's include path only: flock() is LockFileEx on the descriptor's handle.

#include <fcntl.h>
#include <io.h>
#include <sys/types.h>
#include <unistd.h>

#ifndef O_CLOEXEC
#define O_CLOEXEC _O_NOINHERIT
#endif
#ifndef O_NOCTTY
#define O_NOCTTY 0
#endif
#ifndef O_NONBLOCK
#define O_NONBLOCK 0
#endif

#define LOCK_SH 1
#define LOCK_EX 2
#define LOCK_NB 4
#define LOCK_UN 8

#ifdef __cplusplus
extern "C" {
#endif

// Locks one byte far past any data, so the holder's process number stays readable by others
// (Windows locks are mandatory: a locked range cannot be read). -1 with errno EWOULDBLOCK when held.
int flock(int fd, int operation);
// Read and write at an offset without moving the descriptor's position.
ssize_t pread(int fd, void *buf, size_t count, off_t offset);
ssize_t pwrite(int fd, const void *buf, size_t count, off_t offset);

#ifdef __cplusplus
}
#endif

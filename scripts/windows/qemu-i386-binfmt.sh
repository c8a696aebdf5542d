#!/usr/bin/env bash
# For a kernel that runs no 32-bit x86 programs (some virtual machines answer "Exec format error" to
# every i386 ELF, Wine's 32-bit loader included): registers qemu-i386-static (Debian's
# qemu-user-static) for them with binfmt_misc, so Wine's 32-bit side runs emulated. Slow (Wine's
# first start of a prefix takes minutes) but enough for the tests. Needs root; undone by
#   echo -1 > /proc/sys/fs/binfmt_misc/qemu-i386
set -euo pipefail
probe="$(mktemp -d)"
trap 'rm -rf "$probe"' EXIT
printf '.globl _start\n_start:\n movl $1,%%eax\n movl $0,%%ebx\n int $0x80\n' >"$probe/p.s"
if as --32 "$probe/p.s" -o "$probe/p.o" 2>/dev/null && ld -m elf_i386 "$probe/p.o" -o "$probe/p" 2>/dev/null &&
  "$probe/p" 2>/dev/null; then
  echo "this machine runs 32-bit programs: nothing to do"
  exit 0
fi
if [ ! -x /usr/bin/qemu-i386-static ]; then
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends \
    qemu-user-static >/dev/null
fi
mountpoint -q /proc/sys/fs/binfmt_misc || mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
if [ ! -e /proc/sys/fs/binfmt_misc/qemu-i386 ]; then
  echo ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386-static:F' \
    >/proc/sys/fs/binfmt_misc/register
fi
"$probe/p" && echo "32-bit programs now run through qemu-i386-static"

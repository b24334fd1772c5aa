#!/usr/bin/python3
"""A FUSE file system over a folder whose names fold case, as FAT, exFAT and
ext4's casefold folders do: a name is found whatever its case, and is made
as it is given. For tests only; it mounts in the background and returns.

Usage: casefold_fs.py FOLDER MOUNTPOINT
"""
import errno
import os
import sys

from fusepy import FUSE, FuseOSError, Operations


class CaseFolding(Operations):
    def __init__(self, root):
        self.root = os.path.realpath(root)

    def _real(self, path):
        # Each component found by its folded name when its own is missing;
        # the kernel follows links itself, so every folder here is real.
        real = self.root
        for part in [p for p in path.split('/') if p]:
            candidate = os.path.join(real, part)
            if not os.path.lexists(candidate):
                try:
                    for name in os.listdir(real):
                        if name.casefold() == part.casefold():
                            candidate = os.path.join(real, name)
                            break
                except OSError:
                    pass
            real = candidate
        return real

    def _call(self, fn, *args):
        try:
            return fn(*args)
        except OSError as e:
            raise FuseOSError(e.errno or errno.EIO)

    def getattr(self, path, fh=None):
        st = self._call(os.lstat, self._real(path))
        return {k: getattr(st, k) for k in ('st_mode', 'st_nlink', 'st_uid', 'st_gid', 'st_size',
                                             'st_atime', 'st_mtime', 'st_ctime', 'st_ino')}

    def readdir(self, path, fh):
        return ['.', '..'] + self._call(os.listdir, self._real(path))

    def readlink(self, path):
        return self._call(os.readlink, self._real(path))

    def mkdir(self, path, mode):
        return self._call(os.mkdir, self._real(path), mode)

    def rmdir(self, path):
        return self._call(os.rmdir, self._real(path))

    def unlink(self, path):
        return self._call(os.unlink, self._real(path))

    def symlink(self, target, source):
        return self._call(os.symlink, source, self._real(target))

    def link(self, target, source):
        return self._call(os.link, self._real(source), self._real(target))

    def rename(self, old, new):
        return self._call(os.rename, self._real(old), self._real(new))

    def chmod(self, path, mode):
        return self._call(os.chmod, self._real(path), mode)

    def chown(self, path, uid, gid):
        return self._call(os.lchown, self._real(path), uid, gid)

    def truncate(self, path, length, fh=None):
        return self._call(os.truncate, self._real(path), length)

    def utimens(self, path, times=None):
        return self._call(lambda: os.utime(self._real(path), times, follow_symlinks=False))

    def open(self, path, flags):
        return self._call(os.open, self._real(path), flags)

    def create(self, path, mode, fi=None):
        return self._call(os.open, self._real(path), os.O_WRONLY | os.O_CREAT | os.O_EXCL, mode)

    def read(self, path, size, offset, fh):
        return self._call(os.pread, fh, size, offset)

    def write(self, path, data, offset, fh):
        return self._call(os.pwrite, fh, data, offset)

    def release(self, path, fh):
        return self._call(os.close, fh)

    def fsync(self, path, datasync, fh):
        return self._call(os.fsync, fh)

    def flush(self, path, fh):
        return 0

    def statfs(self, path):
        st = self._call(os.statvfs, self._real(path))
        return {k: getattr(st, k) for k in ('f_bavail', 'f_bfree', 'f_blocks', 'f_bsize', 'f_favail',
                                             'f_ffree', 'f_files', 'f_flag', 'f_frsize', 'f_namemax')}


if __name__ == '__main__':
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    FUSE(CaseFolding(sys.argv[1]), sys.argv[2], foreground=False, nothreads=True)

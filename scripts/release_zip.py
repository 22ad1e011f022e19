"""Writes release files whose bytes depend on their contents alone: entries in
the order given, each dated at the release's one time (the last commit's),
owned by nobody, mode 0644, compressed at a fixed level. Used by
make_release.py for the archives and by build_wheel.py for the wheels."""
import gzip
import io
import tarfile
import time
import zipfile

FILE_MODE = 0o644
COMPRESS_LEVEL = 9


def write_zip(path, entries, epoch):
    """entries: (name, bytes) pairs, written in this order."""
    # Zip dates are local-time fields with no zone; the UTC date is written,
    # and nothing before 1980 can be.
    date = max(time.gmtime(epoch)[:6], (1980, 1, 1, 0, 0, 0))
    with zipfile.ZipFile(path, "w") as archive:
        for name, data in entries:
            info = zipfile.ZipInfo(name, date_time=date)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 3  # Unix, so that external_attr holds the mode
            info.external_attr = (0o100000 | FILE_MODE) << 16
            archive.writestr(info, data, compresslevel=COMPRESS_LEVEL)


def write_tar_gz(path, entries, epoch):
    """entries: (name, bytes) pairs, written in this order. The gzip header
    carries the same time and no file name."""
    with open(path, "wb") as raw, \
            gzip.GzipFile(filename="", mode="wb", fileobj=raw, mtime=epoch,
                          compresslevel=COMPRESS_LEVEL) as compressed, \
            tarfile.open(fileobj=compressed, mode="w", format=tarfile.USTAR_FORMAT) as archive:
        for name, data in entries:
            info = tarfile.TarInfo(name)
            info.size = len(data)
            info.mtime = epoch
            info.mode = FILE_MODE
            info.uid = info.gid = 0
            info.uname = info.gname = ""
            archive.addfile(info, io.BytesIO(data))

// The read layer behind ce_unzOpen: one view of the archive (a file, or a
// split archive's parts joined: archivefile.h), one 64 KiB block cache, a
// read of the view for every fill. minizip's central-directory walk makes many
// tiny reads and seeks within a few kilobytes; here they cost no system call.
#include "platform/crtfile/zipio.h"

#include <fcntl.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/crtfile/openview.h"

namespace ce::crtfile {
namespace {

class BlockReader {
 public:
  static constexpr size_t kBlock = 64 * 1024;

  explicit BlockReader(std::shared_ptr<const ArchiveView> view) : view_(std::move(view)), block_(kBlock) {}
  BlockReader(const BlockReader&) = delete;
  BlockReader& operator=(const BlockReader&) = delete;

  size_t read(void* buf, size_t size) {
    // minizip reads a directory record a byte or a few bytes at a time;
    // those come straight from the block.
    if (pos_ >= start_ && pos_ - start_ <= filled_ && size <= filled_ - (pos_ - start_)) {
      const unsigned char* from = block_.data() + (pos_ - start_);
      if (size == 1) {
        *static_cast<unsigned char*>(buf) = *from;
      } else {
        std::memcpy(buf, from, size);
      }
      pos_ += size;
      return size;
    }
    return readThrough(static_cast<unsigned char*>(buf), size);
  }

  // Returns 0 on success, -1 for a position before the start of the file
  // or past what an off_t holds. The offset is taken as a signed value, as
  // fseeko takes it: minizip seeks back with SEEK_CUR and a wrapped offset.
  long seek(std::uint64_t offset, int origin) {
    std::int64_t base = 0;
    switch (origin) {
      case ZLIB_FILEFUNC_SEEK_SET:
        break;
      case ZLIB_FILEFUNC_SEEK_CUR:
        base = static_cast<std::int64_t>(pos_);
        break;
      case ZLIB_FILEFUNC_SEEK_END: {
        std::uint64_t size = 0;
        if (!view_->size(&size)) {
          error_ = true;
          return -1;
        }
        base = static_cast<std::int64_t>(size);
        break;
      }
      default:
        return -1;
    }
    std::int64_t target = 0;
    if (__builtin_add_overflow(base, static_cast<std::int64_t>(offset), &target) || target < 0) return -1;
    pos_ = static_cast<std::uint64_t>(target);
    return 0;
  }

  std::uint64_t tell() const { return pos_; }
  bool error() const { return error_; }

 private:
  size_t readThrough(unsigned char* out, size_t size) {
    size_t done = 0;
    while (done < size) {
      if (pos_ >= start_ && pos_ < start_ + filled_) {
        const size_t at = static_cast<size_t>(pos_ - start_);
        const size_t n = std::min(size - done, filled_ - at);
        std::memcpy(out + done, block_.data() + at, n);
        done += n;
        pos_ += n;
        continue;
      }
      if (size - done >= kBlock) {
        // A large read goes straight to the caller's buffer.
        const ssize_t n = pread_all(out + done, size - done, pos_);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
        pos_ += static_cast<std::uint64_t>(n);
        continue;
      }
      if (!fill()) break;
    }
    return done;
  }

  // Loads the block that starts at the current position. False at the end
  // of the file (which may have shrunk) or on a read error.
  bool fill() {
    const ssize_t n = pread_all(block_.data(), kBlock, pos_);
    start_ = pos_;
    filled_ = n > 0 ? static_cast<size_t>(n) : 0;
    return filled_ > 0;
  }

  ssize_t pread_all(unsigned char* buf, size_t size, std::uint64_t at) {
    if (at > static_cast<std::uint64_t>(INT64_MAX) - size) return 0;
    const ssize_t n = view_->pread(buf, size, at);
    if (n < 0) {
      error_ = true;
      return 0;
    }
    return n;
  }

  std::shared_ptr<const ArchiveView> view_;
  std::vector<unsigned char> block_;
  std::uint64_t start_ = 0;  // file offset of block_[0]
  size_t filled_ = 0;        // valid bytes in block_
  std::uint64_t pos_ = 0;
  bool error_ = false;
};

BlockReader* Reader(voidpf stream) {
  return static_cast<BlockReader*>(stream);
}

voidpf ZCALLBACK OpenFile(voidpf, const void* filename, int mode) {
  // Only reading an existing file, as unzOpen asks.
  if (!filename || (mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
  // Only a regular file is an archive (or the parts of one): opened
  // without blocking, so that a FIFO (whose open waits for a writer) or a
  // device is refused at once.
  std::string missing;
  std::shared_ptr<ArchiveView> view = OpenArchiveView(static_cast<const char*>(filename), &missing);
  NoteMissingPart(missing);
  if (!view) return nullptr;
  return std::make_unique<BlockReader>(std::move(view)).release();
}

// OpenDescriptor: the "file name" is a pointer to a descriptor the caller
// opened (ce_OpenArchiveFile's, or a plain file's) and keeps; the reader
// reads a copy of it.
voidpf ZCALLBACK OpenDescriptor(voidpf, const void* filename, int mode) {
  if (!filename || (mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
  const int fd = *static_cast<const int*>(filename);
  if (fd < 0) return nullptr;
  if (std::shared_ptr<ArchiveView> view = ViewOfDescriptor(fd))
    return std::make_unique<BlockReader>(std::move(view)).release();
  FileId id;
  if (!StatFileId(fd, &id)) return nullptr;
  OwnedFd copy(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (copy.get() < 0) return nullptr;
  return std::make_unique<BlockReader>(std::make_shared<ArchiveView>(std::move(copy))).release();
}

uLong ZCALLBACK ReadFile(voidpf, voidpf stream, void* buf, uLong size) {
  return static_cast<uLong>(Reader(stream)->read(buf, size));
}

uLong ZCALLBACK WriteFile(voidpf, voidpf, const void*, uLong) {
  return 0;
}

ZPOS64_T ZCALLBACK TellFile(voidpf, voidpf stream) {
  return Reader(stream)->tell();
}

long ZCALLBACK SeekFile(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  return Reader(stream)->seek(offset, origin);
}

int ZCALLBACK CloseFile(voidpf, voidpf stream) {
  std::unique_ptr<BlockReader> owned(Reader(stream));
  return 0;
}

int ZCALLBACK ErrorFile(voidpf, voidpf stream) {
  return Reader(stream)->error() ? 1 : 0;
}

}  // namespace

void FillZipFileFuncs(zlib_filefunc64_def* def) {
  def->zopen64_file = OpenFile;
  def->zread_file = ReadFile;
  def->zwrite_file = WriteFile;
  def->ztell64_file = TellFile;
  def->zseek64_file = SeekFile;
  def->zclose_file = CloseFile;
  def->zerror_file = ErrorFile;
  def->opaque = nullptr;
}

}  // namespace ce::crtfile

void ce_FillZipFileFuncs(zlib_filefunc64_def* def) {
  ce::crtfile::FillZipFileFuncs(def);
}

unzFile ce_unzOpenDescriptor(int fd) {
  zlib_filefunc64_def def;
  ce::crtfile::FillZipFileFuncs(&def);
  def.zopen64_file = ce::crtfile::OpenDescriptor;
  return unzOpen2_64(&fd, &def);
}

unzFile ce_unzOpen(const char* path) {
  zlib_filefunc64_def def;
  ce::crtfile::FillZipFileFuncs(&def);
  return unzOpen2_64(path, &def);
}

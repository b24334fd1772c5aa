// What the read layer reads an archive from: one regular file, or several
// files shown as one (the parts of a split archive, each after the one
// before), optionally cut at a place and followed by bytes held in memory
// (a central directory written again), a window of another view (an
// archive stored inside another), or bytes a source outside the layer
// gives (an archive compressed inside another, decompressed on demand).
// Nothing on disk is changed. A view is read-only once made, so any number
// of threads read it at once; a source is called one call at a time.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ce::crtfile {

// Owns one descriptor.
class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  OwnedFd(OwnedFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  OwnedFd& operator=(OwnedFd&& other) noexcept;
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd();
  int get() const { return fd_; }

 private:
  int fd_ = -1;
};

// Opens a regular file for reading, without blocking (a FIFO or a device
// is refused at once). Invalid (-1) when it cannot.
OwnedFd OpenRegularFile(const std::string& path);

// What tells a file from another and from its own earlier state.
struct FileId {
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  std::uint64_t size = 0;
  std::int64_t mtimeNs = 0;
  bool operator==(const FileId&) const = default;
};
bool StatFileId(int fd, FileId* id);
bool StatFileId(const std::string& path, FileId* id);

// pread until n bytes or the end; -1 on an error with nothing read.
ssize_t PreadFull(int fd, void* buf, std::size_t n, std::uint64_t at);

// What gives a source view's bytes: up to n at `at` into buf, fewer only at
// the end, -1 when they cannot be had.
struct ViewSource {
  long long (*read)(void* context, void* buf, std::size_t n, unsigned long long at) = nullptr;
  void* context = nullptr;
};

class ArchiveView {
 public:
  // A plain file: its size is asked at every look, so a file that grows or
  // shrinks is seen as it is now.
  explicit ArchiveView(OwnedFd fd);
  // `length` bytes of another view from `offset` (an archive stored whole
  // inside another, read in place).
  ArchiveView(std::shared_ptr<const ArchiveView> base, std::uint64_t offset, std::uint64_t length);
  // `length` bytes that a source gives, one call at a time.
  ArchiveView(ViewSource source, std::uint64_t length);
  // Files one after the other, cut at dataEnd, then tail.
  ArchiveView(std::vector<OwnedFd> parts, std::vector<std::uint64_t> sizes, std::uint64_t dataEnd,
              std::vector<unsigned char> tail);

  // Up to n bytes at `at`: fewer only at the end or where a part is
  // shorter than it was; -1 on a read error.
  ssize_t pread(void* buf, std::size_t n, std::uint64_t at) const;
  // The view's size now; false when it cannot be told.
  bool size(std::uint64_t* out) const;
  bool joined() const { return !plain_; }
  // A new descriptor of the first file (close-on-exec), or -1.
  int duplicateFirst() const;
  // Joined files only, before the view is shared: cut at dataEnd (within
  // the files), then tail.
  void cut(std::uint64_t dataEnd, std::vector<unsigned char> tail);
  // A source view's source is let go: once this returns it is never called
  // again, and every read fails.
  void detach();

 private:
  ssize_t readSource(void* buf, std::size_t n, std::uint64_t at) const;
  bool plain_;
  std::shared_ptr<const ArchiveView> base_;  // a window's view, else null
  std::uint64_t offset_ = 0;                 // where the window starts in it
  std::vector<OwnedFd> parts_;
  std::vector<std::uint64_t> bases_;  // where each part starts in the view, and the end of the last
  std::uint64_t dataEnd_ = 0;
  std::vector<unsigned char> tail_;
  mutable std::mutex sourceLock_;  // a source view's: one call at a time, and detach
  ViewSource source_;
  bool sourced_ = false;
};

// Reads the whole view range into out: false unless every byte came.
bool ReadExactly(const ArchiveView& view, void* out, std::size_t n, std::uint64_t at);

}  // namespace ce::crtfile

/*
 * Reads bytes at an offset from one of four kinds of view: a plain file, a window of another view,
 * a source's callback, or files joined with a tail kept in memory. pread picks the kind from
 * plain_, sourced_ and base_, which the constructors set, and a window passes the call on to its
 * base. Offsets are the view's own, and dataEnd_ bounds the file, window or source bytes of all
 * but the plain kind. sourceLock_ guards source_ alone, so file reads run side by side.
 */
#include "platform/crtfile/archiveview.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace ce::crtfile {

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

OwnedFd::~OwnedFd() {
  if (fd_ >= 0) ::close(fd_);
}

OwnedFd OpenRegularFile(const std::string& path) {
  OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st {};
  // Checked on the open descriptor, so the answer is about the file that will be read even if the
  // path changes meanwhile. A refused descriptor is closed as fd goes out of scope.
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return OwnedFd();
  return fd;
}

namespace {
FileId IdOf(const struct stat& st) {
  FileId id;
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  id.size = static_cast<std::uint64_t>(st.st_size);
  id.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return id;
}
}  // namespace

bool StatFileId(int fd, FileId* id) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  *id = IdOf(st);
  return true;
}

bool StatFileId(const std::string& path, FileId* id) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  *id = IdOf(st);
  return true;
}

ssize_t PreadFull(int fd, void* buf, std::size_t n, std::uint64_t at) {
  if (at > static_cast<std::uint64_t>(INT64_MAX) - n) return -1;
  std::size_t done = 0;
  while (done < n) {
    const ssize_t got = ::pread(fd, static_cast<unsigned char*>(buf) + done, n - done, static_cast<off_t>(at + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? static_cast<ssize_t>(done) : -1;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

ArchiveView::ArchiveView(OwnedFd fd) : plain_(true) {
  parts_.push_back(std::move(fd));
}

ArchiveView::ArchiveView(std::shared_ptr<const ArchiveView> base, std::uint64_t offset, std::uint64_t length)
    : plain_(false), base_(std::move(base)), offset_(offset), dataEnd_(length) {}

ArchiveView::ArchiveView(ViewSource source, std::uint64_t length)
    : plain_(false), dataEnd_(length), source_(source), sourced_(true) {}

ArchiveView::ArchiveView(std::vector<OwnedFd> parts, std::vector<std::uint64_t> sizes, std::uint64_t dataEnd,
                         std::vector<unsigned char> tail)
    : plain_(false), parts_(std::move(parts)), tail_(std::move(tail)) {
  // Sizes 100 and 50 give bases_ 0, 100, 150: one more than the parts, so that bases_[i + 1] is
  // where part i ends.
  std::uint64_t at = 0;
  for (std::uint64_t size : sizes) {
    bases_.push_back(at);
    at += size;
  }
  bases_.push_back(at);
  dataEnd_ = std::min(dataEnd, at);
}

ssize_t ArchiveView::pread(void* buf, std::size_t n, std::uint64_t at) const {
  if (plain_) return PreadFull(parts_[0].get(), buf, n, at);
  if (sourced_) return readSource(buf, n, at);
  if (base_) {
    // Nothing past the window's end, whatever follows it in the outer view.
    if (at >= dataEnd_) return 0;
    return base_->pread(buf, static_cast<std::size_t>(std::min<std::uint64_t>(n, dataEnd_ - at)), offset_ + at);
  }
  unsigned char* out = static_cast<unsigned char*>(buf);
  std::size_t done = 0;
  // With bases_ 0, 100, 150, dataEnd_ 120 and a tail of 30 bytes, a read of 20 bytes at 110 takes
  // 10 from offset 10 of the second part and 10 from the tail's start.
  while (done < n && at < dataEnd_) {
    // The part that holds `at`: the last whose start is at or before it.
    const std::size_t i =
        static_cast<std::size_t>(std::upper_bound(bases_.begin(), bases_.end() - 1, at) - bases_.begin()) - 1;
    const std::uint64_t partEnd = std::min(bases_[i + 1], dataEnd_);
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(n - done, partEnd - at));
    const ssize_t got = PreadFull(parts_[i].get(), out + done, want, at - bases_[i]);
    if (got < 0) return done > 0 ? static_cast<ssize_t>(done) : -1;
    done += static_cast<std::size_t>(got);
    at += static_cast<std::uint64_t>(got);
    // Going on would put the next part's bytes, or the tail's, where the lost ones belong.
    if (static_cast<std::size_t>(got) < want) return static_cast<ssize_t>(done);  // a part got shorter
  }
  if (done < n && at >= dataEnd_ && at - dataEnd_ < tail_.size()) {
    const std::size_t from = static_cast<std::size_t>(at - dataEnd_);
    const std::size_t take = std::min(n - done, tail_.size() - from);
    std::memcpy(out + done, tail_.data() + from, take);
    done += take;
  }
  return static_cast<ssize_t>(done);
}

ssize_t ArchiveView::readSource(void* buf, std::size_t n, std::uint64_t at) const {
  if (at >= dataEnd_) return 0;
  n = static_cast<std::size_t>(std::min<std::uint64_t>(n, dataEnd_ - at));
  // Held for the whole loop, so no other read and no detach comes between the calls that make up
  // one read.
  std::lock_guard<std::mutex> lock(sourceLock_);
  if (source_.read == nullptr) return -1;
  std::size_t done = 0;
  while (done < n) {
    const long long got = source_.read(source_.context, static_cast<unsigned char*>(buf) + done, n - done, at + done);
    if (got < 0) return done > 0 ? static_cast<ssize_t>(done) : -1;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

void ArchiveView::detach() {
  // Waits for a read in progress. From then on readSource finds a null read and makes no call, so
  // the context is no longer used once this returns.
  std::lock_guard<std::mutex> lock(sourceLock_);
  source_ = ViewSource();
}

int ArchiveView::duplicateFirst() const {
  // A source has no file: a descriptor of its own stands for it, every
  // read of which comes here.
  if (sourced_) return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (base_) return base_->duplicateFirst();
  // The copy shares its file position with the original, which does not matter to pread, as it is
  // given its own offset.
  return ::fcntl(parts_[0].get(), F_DUPFD_CLOEXEC, 0);
}

void ArchiveView::cut(std::uint64_t dataEnd, std::vector<unsigned char> tail) {
  if (base_ || sourced_) return;
  // bases_ stays as it was, so parts are still found the same way. A plain view has no bases_ to
  // take the end from, so this is not for one.
  dataEnd_ = std::min(dataEnd, bases_.back());
  tail_ = std::move(tail);
}

bool ArchiveView::size(std::uint64_t* out) const {
  if (!plain_) {
    *out = dataEnd_ + tail_.size();
    return true;
  }
  struct stat st {};
  if (::fstat(parts_[0].get(), &st) != 0) return false;
  *out = static_cast<std::uint64_t>(st.st_size);
  return true;
}

bool ReadExactly(const ArchiveView& view, void* out, std::size_t n, std::uint64_t at) {
  // A short read counts as a failure, and out may then be partly filled.
  return view.pread(out, n, at) == static_cast<ssize_t>(n);
}

}  // namespace ce::crtfile

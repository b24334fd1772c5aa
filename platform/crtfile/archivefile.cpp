/*
 * Turns a path into an ArchiveView and lets C callers read that view through an ordinary
 * descriptor number. OpenArchiveView tries the nested names first, then the recovered archive,
 * then a split set, and last a plain file. ce_OpenArchiveFile registers a view that is not plain
 * in g_descriptors, where ViewOfDescriptor finds it until ce_CloseArchiveFile. Recovery runs as
 * scan, drop, finish and forget over the one g_recovery. Views are shared pointers, so one in use
 * outlives its removal from a table.
 */
#include "platform/crtfile/archivefile.h"

#include "platform/crtfile/openview.h"

#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "platform/crtfile/cutscan.h"
#include "platform/crtfile/splitset.h"

namespace ce::crtfile {
namespace {

// Descriptors that stand for a joined view: each a duplicate of its first
// part's, so that no other open file gets its number while it is open.
std::shared_mutex g_descriptorsLock;
std::map<int, std::shared_ptr<ArchiveView>> g_descriptors;
std::atomic<int> g_joinedOpen{0};  // how many: none, and reads skip the look-up

// The split set opened last, kept for the opens that follow (the listing
// opens the archive once per slice of its directory): its parts' ids say
// whether it is still the same.
std::mutex g_cacheLock;
std::vector<FileId> g_cachedIds;
std::shared_ptr<ArchiveView> g_cachedView;

// The cut archive under recovery.
struct Recovery {
  std::string path;
  FileId id;
  std::vector<FoundEntry> entries;
  // One flag per entry. A drop clears the flag and leaves entries as it is, so an index still
  // means the same entry after the directory is written again.
  std::vector<bool> keep;
  std::shared_ptr<ArchiveView> view;
};
std::mutex g_recoveryLock;
Recovery g_recovery;

// Archives stored inside others, by the paths that stand for them.
std::mutex g_nestedLock;
std::map<std::string, std::shared_ptr<ArchiveView>> g_nested;

thread_local std::string t_missing;
thread_local bool t_hasMissing = false;

// The id is taken from the path again at each open, so a file replaced, grown or rewritten since
// the scan does not get the old directory.
std::shared_ptr<ArchiveView> RecoveredView(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_recoveryLock);
  if (!g_recovery.view) return nullptr;
  FileId id;
  if (!StatFileId(path, &id) || !(id == g_recovery.id)) return nullptr;
  return g_recovery.view;
}

// The caller holds g_recoveryLock. The id is checked on the very descriptor the view will read,
// because the entries' offsets hold only for the file that was scanned.
std::shared_ptr<ArchiveView> BuildRecoveredView() {
  OwnedFd fd = OpenRegularFile(g_recovery.path);
  FileId id;
  if (fd.get() < 0 || !StatFileId(fd.get(), &id) || !(id == g_recovery.id)) return nullptr;
  return ViewWithDirectory(std::move(fd), id.size, g_recovery.entries, g_recovery.keep);
}

}  // namespace

std::shared_ptr<ArchiveView> OpenArchiveView(const std::string& path, std::string* missing) {
  missing->clear();
  {
    std::lock_guard<std::mutex> lock(g_nestedLock);
    const auto it = g_nested.find(path);
    if (it != g_nested.end()) return it->second;
  }
  if (auto recovered = RecoveredView(path)) return recovered;
  const SplitSet set = FindSplitSet(path);
  if (set.isSet && set.missing.empty()) {
    std::vector<FileId> ids;
    for (const std::string& part : set.parts) {
      FileId id;
      if (!StatFileId(part, &id)) break;
      ids.push_back(id);
    }
    {
      std::lock_guard<std::mutex> lock(g_cacheLock);
      if (g_cachedView && ids == g_cachedIds) return g_cachedView;
    }
    auto view = OpenSplitView(set, missing);
    if (view) {
      std::lock_guard<std::mutex> lock(g_cacheLock);
      g_cachedIds = std::move(ids);
      g_cachedView = view;
      return view;
    }
    return nullptr;
  }
  if (set.isSet) {
    *missing = set.missing;
    return nullptr;
  }
  OwnedFd fd = OpenRegularFile(path);
  if (fd.get() < 0) return nullptr;
  return std::make_shared<ArchiveView>(std::move(fd));
}

std::shared_ptr<ArchiveView> ViewOfDescriptor(int fd) {
  if (g_joinedOpen.load(std::memory_order_acquire) == 0) return nullptr;
  // The pointer is copied under the lock, so the view stays alive for a read that runs while
  // another thread closes the descriptor.
  std::shared_lock<std::shared_mutex> lock(g_descriptorsLock);
  const auto it = g_descriptors.find(fd);
  return it == g_descriptors.end() ? nullptr : it->second;
}

void NoteMissingPart(const std::string& missing) {
  t_hasMissing = !missing.empty();
  t_missing = missing;
}

}  // namespace ce::crtfile

using namespace ce::crtfile;

int ce_OpenArchiveFile(const char* path) {
  if (path == nullptr) return -1;
  std::string missing;
  std::shared_ptr<ArchiveView> view = OpenArchiveView(path, &missing);
  NoteMissingPart(missing);
  if (!view) return -1;
  const int fd = view->duplicateFirst();
  // A plain file's descriptor is read by pread alone.
  if (fd < 0 || !view->joined()) return fd;
  std::unique_lock<std::shared_mutex> lock(g_descriptorsLock);
  g_descriptors[fd] = std::move(view);
  g_joinedOpen.fetch_add(1, std::memory_order_release);
  return fd;
}

ssize_t ce_ReadArchiveAt(int fd, void* buf, size_t cb, unsigned long long at) {
  if (auto view = ViewOfDescriptor(fd)) return view->pread(buf, cb, at);
  return PreadFull(fd, buf, cb, at);
}

int ce_ArchiveFileSize(int fd, unsigned long long* pcb) {
  std::uint64_t size = 0;
  if (auto view = ViewOfDescriptor(fd)) {
    if (!view->size(&size)) return -1;
  } else {
    FileId id;
    if (!StatFileId(fd, &id)) return -1;
    size = id.size;
  }
  *pcb = size;
  return 0;
}

void ce_CloseArchiveFile(int fd) {
  if (fd < 0) return;
  {
    std::unique_lock<std::shared_mutex> lock(g_descriptorsLock);
    // Removed before the close: once closed, the number can go to another open at once, and
    // erasing afterwards would drop that open's view.
    if (g_descriptors.erase(fd) > 0) g_joinedOpen.fetch_sub(1, std::memory_order_release);
  }
  ::close(fd);
}

const char* ce_MissingArchivePart(void) {
  // The pointer is into this thread's own string and holds until the next open noted on this
  // thread.
  return t_hasMissing ? t_missing.c_str() : nullptr;
}

long ce_RecoverArchive(const char* path) {
  if (path == nullptr) return -1;
  OwnedFd fd = OpenRegularFile(path);
  FileId id;
  if (fd.get() < 0 || !StatFileId(fd.get(), &id)) return -1;
  ArchiveView file(std::move(fd));
  std::vector<FoundEntry> entries = ScanLocalHeaders(file);
  std::lock_guard<std::mutex> lock(g_recoveryLock);
  g_recovery.path = path;
  g_recovery.id = id;
  // Moving the vector keeps its elements where they are. Copying it would leave values.name and
  // values.extra pointing into the source's buffers.
  g_recovery.entries = std::move(entries);
  g_recovery.keep.assign(g_recovery.entries.size(), true);
  g_recovery.view = BuildRecoveredView();
  if (!g_recovery.view) {
    g_recovery = Recovery();
    return -1;
  }
  return static_cast<long>(g_recovery.entries.size());
}

void ce_DropRecoveredEntry(unsigned long index) {
  std::lock_guard<std::mutex> lock(g_recoveryLock);
  if (index < g_recovery.keep.size()) g_recovery.keep[index] = false;
}

long ce_FinishRecoveredArchive(void) {
  std::lock_guard<std::mutex> lock(g_recoveryLock);
  if (!g_recovery.view) return -1;
  // Views already handed out keep the directory they were built with; later opens get this one.
  // Five entries with two dropped give 3.
  g_recovery.view = BuildRecoveredView();
  long kept = 0;
  for (bool keep : g_recovery.keep) kept += keep ? 1 : 0;
  return g_recovery.view ? kept : -1;
}

void ce_ForgetRecoveredArchive(void) {
  std::lock_guard<std::mutex> lock(g_recoveryLock);
  g_recovery = Recovery();
}

int ce_OpenNestedArchive(const char* outer, unsigned long long offset, unsigned long long length,
                         const char* inner) {
  if (outer == nullptr || inner == nullptr) return -1;
  std::string missing;
  // Called before g_nestedLock is taken, as OpenArchiveView locks it too. The outer path may
  // itself be a nested name.
  std::shared_ptr<ArchiveView> base = OpenArchiveView(outer, &missing);
  std::uint64_t size = 0;
  // Compared by subtraction so that offset + length cannot overflow: with size 1000 and offset
  // 900, a length of 200 is more than the 100 bytes left and gives -1. The offset test comes
  // first, or size - offset could wrap.
  if (!base || !base->size(&size) || offset > size || length > size - offset) return -1;
  auto window = std::make_shared<ArchiveView>(std::move(base), offset, length);
  std::lock_guard<std::mutex> lock(g_nestedLock);
  g_nested[inner] = std::move(window);
  return 0;
}

int ce_OpenSourceArchive(const char* inner, unsigned long long cbSize, CE_ARCHIVEREADPROC pfnRead,
                         void* pvContext) {
  if (inner == nullptr || pfnRead == nullptr) return -1;
  ViewSource source;
  source.read = pfnRead;
  source.context = pvContext;
  auto view = std::make_shared<ArchiveView>(source, cbSize);
  std::lock_guard<std::mutex> lock(g_nestedLock);
  auto& slot = g_nested[inner];
  // A source view that had this name stops reading here, even with descriptors open on it. detach
  // waits for a source call in progress while g_nestedLock is held, so a source must not open or
  // forget archives by path from inside its read.
  if (slot) slot->detach();
  slot = std::move(view);
  return 0;
}

// A source's view may outlive its name (a descriptor still open on it, a
// window over it): it is detached, so that its source is never called
// after it was forgotten.
void ce_ForgetNestedArchive(const char* inner) {
  if (inner == nullptr) return;
  std::lock_guard<std::mutex> lock(g_nestedLock);
  const auto it = g_nested.find(inner);
  if (it == g_nested.end()) return;
  // For a window this changes nothing: its reads go to its base, which keeps its source.
  it->second->detach();
  g_nested.erase(it);
}

void ce_ForgetNestedArchives(void) {
  std::lock_guard<std::mutex> lock(g_nestedLock);
  for (auto& [path, view] : g_nested) view->detach();
  g_nested.clear();
}

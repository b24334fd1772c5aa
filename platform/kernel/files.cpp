// FindFirstFileW, FindNextFileW, FindClose and GetFileAttributesW over the
// host file system. FindFirstFileW reads the folder's matching entries at
// once and stats them (a large folder on a few threads); the handle then
// gives them one by one, as the folder was when the search began.
#include "platform/kernel/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/text/convert.h"
#include "platform/text/crt.h"

namespace ce::kernel {
namespace {

// Find handles keep clear of the other kernel handles.
constexpr std::uint32_t kFirstFindHandle = 0x40000000;

// One entry of a folder, as found and stat()ed when the search began.
struct Entry {
  std::string name;
  std::u16string wide;
  mode_t mode = 0;
  off_t size = 0;
  timespec ctime{}, atime{}, mtime{};
};

struct Search {
  std::vector<Entry> entries;
  size_t next = 0;
};

struct Searches {
  std::mutex mutex;
  std::map<std::uint32_t, Search> open;
  std::uint32_t next = kFirstFindHandle;
};

Searches& S() {
  static Searches s;
  return s;
}

using text::Narrow;

char16_t Fold(char16_t c) {
  return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

// '*' matches any run of units, '?' one unit; other units match themselves
// without regard to ASCII case. Iterative, with one point to go back to.
bool Matches(const char16_t* name, const char16_t* pattern) {
  const char16_t* star = nullptr;
  const char16_t* resume = nullptr;
  while (*name) {
    if (*pattern == u'*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == u'?' || (*pattern && Fold(*pattern) == Fold(*name))) {
      ++pattern;
      ++name;
    } else if (star) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == u'*') ++pattern;
  return *pattern == 0;
}

bool HasWildcard(const std::u16string& s) {
  return s.find_first_of(u"*?") != std::u16string::npos;
}

std::uint64_t FileTimeOf(const timespec& t) {
  // 100-nanosecond units since 1601-01-01.
  constexpr std::int64_t kUnixEpoch = 11644473600LL;
  const std::int64_t ticks = (static_cast<std::int64_t>(t.tv_sec) + kUnixEpoch) * 10000000 + t.tv_nsec / 100;
  return ticks < 0 ? 0 : static_cast<std::uint64_t>(ticks);
}

void SetTime(FILETIME& out, const timespec& t) {
  const std::uint64_t v = FileTimeOf(t);
  out.dwLowDateTime = static_cast<DWORD>(v);
  out.dwHighDateTime = static_cast<DWORD>(v >> 32);
}

DWORD AttributesOf(mode_t mode, const char* name) {
  DWORD a = 0;
  if (S_ISDIR(mode))
    a |= FILE_ATTRIBUTE_DIRECTORY;
  else if (S_ISREG(mode))
    a |= FILE_ATTRIBUTE_ARCHIVE;
  else
    a |= FILE_ATTRIBUTE_SYSTEM;
  if (name[0] == '.') a |= FILE_ATTRIBUTE_HIDDEN;
  if (!(mode & S_IWUSR)) a |= FILE_ATTRIBUTE_READONLY;
  return a;
}

// Stats one entry in the folder `dirFd`: a link tells what it points to, a
// dangling one what it is.
void StatEntry(int dirFd, Entry& e) {
  struct stat st {};
  if (::fstatat(dirFd, e.name.c_str(), &st, 0) != 0 &&
      ::fstatat(dirFd, e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    st = {};
  e.mode = st.st_mode;
  e.size = S_ISREG(st.st_mode) ? st.st_size : 0;
  e.ctime = st.st_ctim;
  e.atime = st.st_atim;
  e.mtime = st.st_mtim;
}

// Stats every entry; a large folder is shared out among a few threads, as
// the host's stat of each entry is most of the cost of reading it.
void StatEntries(int dirFd, std::vector<Entry>& entries) {
  constexpr size_t kPerThread = 4096;
  const size_t threads = std::min<size_t>(
      {std::max(1u, std::thread::hardware_concurrency()), 8, (entries.size() + kPerThread - 1) / kPerThread});
  if (threads <= 1) {
    for (Entry& e : entries) StatEntry(dirFd, e);
    return;
  }
  std::vector<std::jthread> workers;
  const size_t share = (entries.size() + threads - 1) / threads;
  for (size_t t = 0; t < threads; ++t) {
    const size_t from = t * share, to = std::min(entries.size(), from + share);
    workers.emplace_back([&entries, dirFd, from, to] {
      for (size_t i = from; i < to; ++i) StatEntry(dirFd, entries[i]);
    });
  }
}

void Fill(const Entry& e, WIN32_FIND_DATAW* data) {
  std::copy(e.wide.begin(), e.wide.end(), data->cFileName);
  data->cFileName[e.wide.size()] = 0;
  data->dwFileAttributes = AttributesOf(e.mode, e.name.c_str());
  data->dwOID = 0;
  SetTime(data->ftCreationTime, e.ctime);
  SetTime(data->ftLastAccessTime, e.atime);
  SetTime(data->ftLastWriteTime, e.mtime);
  const auto size = static_cast<std::uint64_t>(e.size);
  data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(size);
}

// The entries of `folder` that match `pattern`, stat()ed; false with errno
// when the folder cannot be read.
bool ReadFolder(const std::string& folder, const std::u16string& pattern, std::vector<Entry>& out) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return false;
  const bool any = pattern == u"*";
  WCHAR wide[MAX_PATH];
  for (;;) {
    errno = 0;
    const dirent* d = ::readdir(dir);
    if (!d) break;
    const char* name = d->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    // A name that does not fit cFileName whole is never given cut.
    const size_t units = mbstowcs(wide, name, MAX_PATH);
    if (units >= MAX_PATH) continue;
    if (!any && !Matches(wide, pattern.c_str())) continue;
    Entry e;
    e.name = name;
    e.wide.assign(wide, units);
    out.push_back(std::move(e));
  }
  const int readError = errno;
  StatEntries(::dirfd(dir), out);
  ::closedir(dir);
  errno = readError;
  return readError == 0 || !out.empty();
}

DWORD ErrorOf(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return ERROR_ACCESS_DENIED;
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return ERROR_PATH_NOT_FOUND;
    default:
      return ERROR_GEN_FAILURE;
  }
}

HANDLE AddSearch(Search search) {
  Searches& s = S();
  std::lock_guard guard(s.mutex);
  while (s.open.count(s.next) || s.next < kFirstFindHandle)
    s.next = s.next < kFirstFindHandle ? kFirstFindHandle : s.next + 4;
  const std::uint32_t value = s.next;
  s.next += 4;
  s.open.emplace(value, std::move(search));
  return HANDLE(value);
}

}  // namespace
}  // namespace ce::kernel

HANDLE FindFirstFileW(LPCWSTR fileName, LPWIN32_FIND_DATAW findData) {
  using namespace ce::kernel;
  if (!fileName || !findData || !fileName[0]) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const std::u16string wide(fileName);
  const size_t slash = wide.rfind(u'/');
  const std::u16string folder(slash == std::u16string::npos ? std::u16string_view(u".")
                              : slash == 0                  ? std::u16string_view(u"/")
                                                            : std::u16string_view(wide).substr(0, slash));
  const std::u16string last = slash == std::u16string::npos ? wide : wide.substr(slash + 1);

  const std::string narrowFolder = Narrow(folder.c_str());
  Search search;
  if (!HasWildcard(last)) {
    // One file: its own entry, stat()ed through its folder so that a link
    // reports its target.
    struct stat st {};
    if (last.empty() || ::stat(Narrow(fileName).c_str(), &st) != 0) {
      SetLastError(last.empty() || errno == ENOENT ? ERROR_FILE_NOT_FOUND : ErrorOf(errno));
      return INVALID_HANDLE_VALUE;
    }
    Entry e;
    e.name = Narrow(last.c_str());
    e.wide = last;
    if (e.wide.size() >= MAX_PATH) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return INVALID_HANDLE_VALUE;
    }
    const int dirFd = ::open(narrowFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
      StatEntry(dirFd, e);
      ::close(dirFd);
    }
    search.entries.push_back(std::move(e));
  } else if (!ReadFolder(narrowFolder, last, search.entries)) {
    SetLastError(ErrorOf(errno));
    return INVALID_HANDLE_VALUE;
  }
  if (search.entries.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  Fill(search.entries[0], findData);
  search.next = 1;
  return AddSearch(std::move(search));
}

BOOL FindNextFileW(HANDLE findFile, LPWIN32_FIND_DATAW findData) {
  using namespace ce::kernel;
  if (!findData) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Searches& s = S();
  std::lock_guard guard(s.mutex);
  auto it = s.open.find(findFile.value());
  if (it == s.open.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  Search& search = it->second;
  if (search.next >= search.entries.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  Fill(search.entries[search.next++], findData);
  return TRUE;
}

BOOL FindClose(HANDLE findFile) {
  using namespace ce::kernel;
  Searches& s = S();
  std::lock_guard guard(s.mutex);
  if (s.open.erase(findFile.value()) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

DWORD GetFileAttributesW(LPCWSTR fileName) {
  using namespace ce::kernel;
  if (!fileName || !fileName[0]) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_FILE_ATTRIBUTES;
  }
  const std::string path = Narrow(fileName);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : ErrorOf(errno));
    return INVALID_FILE_ATTRIBUTES;
  }
  const size_t slash = path.rfind('/');
  const char* name = slash == std::string::npos ? path.c_str() : path.c_str() + slash + 1;
  return AttributesOf(st.st_mode, name);
}

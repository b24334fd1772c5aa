// FindFirstFileW, FindNextFileW, FindClose and GetFileAttributesW over the
// host file system: a find handle is an open directory stream and the
// pattern of names it matches. Each match is stat()ed for its attributes,
// size and times.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/kernel/files.h"
#include "platform/kernel/kernel.h"
#include "platform/text/crt.h"

namespace ce::kernel {
namespace {

// Find handles keep clear of the other kernel handles.
constexpr std::uint32_t kFirstFindHandle = 0x40000000;

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

struct Search {
  std::unique_ptr<DIR, DirCloser> dir;  // null once a single-file search has given its file
  std::u16string pattern;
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

std::string Narrow(LPCWSTR text) {
  const size_t n = wcstombs(nullptr, text, 0);
  std::string out(n, '\0');
  wcstombs(out.data(), text, n + 1);
  return out;
}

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

DWORD AttributesOf(const struct stat& st, const char* name) {
  DWORD a = 0;
  if (S_ISDIR(st.st_mode))
    a |= FILE_ATTRIBUTE_DIRECTORY;
  else if (S_ISREG(st.st_mode))
    a |= FILE_ATTRIBUTE_ARCHIVE;
  else
    a |= FILE_ATTRIBUTE_SYSTEM;
  if (name[0] == '.') a |= FILE_ATTRIBUTE_HIDDEN;
  if (!(st.st_mode & S_IWUSR)) a |= FILE_ATTRIBUTE_READONLY;
  return a;
}

// Fills `data` for the file `name` in the folder `dirFd`, its name already
// in data->cFileName when `named`; false when the name does not fit
// cFileName whole.
bool Fill(int dirFd, const char* name, WIN32_FIND_DATAW* data, bool named = false) {
  struct stat st{};
  // A link tells what it points to; a dangling one tells what it is.
  if (::fstatat(dirFd, name, &st, 0) != 0 && ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) st = {};
  if (!named && mbstowcs(data->cFileName, name, MAX_PATH) >= MAX_PATH) return false;
  data->dwFileAttributes = AttributesOf(st, name);
  data->dwOID = 0;
  SetTime(data->ftCreationTime, st.st_ctim);
  SetTime(data->ftLastAccessTime, st.st_atim);
  SetTime(data->ftLastWriteTime, st.st_mtim);
  const auto size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
  data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(size);
  return true;
}

// The next entry of the search that matches its pattern.
bool NextMatch(Search& s, WIN32_FIND_DATAW* data) {
  if (!s.dir) return false;
  const int fd = ::dirfd(s.dir.get());
  const bool any = s.pattern == u"*";
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(s.dir.get());
    if (!e) return false;
    const char* name = e->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    if (mbstowcs(data->cFileName, name, MAX_PATH) >= MAX_PATH) continue;
    if (!any && !Matches(data->cFileName, s.pattern.c_str())) continue;
    if (Fill(fd, name, data, true)) return true;
  }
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
  while (s.open.count(s.next) || s.next < kFirstFindHandle) s.next = s.next < kFirstFindHandle ? kFirstFindHandle : s.next + 4;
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
                              : slash == 0                   ? std::u16string_view(u"/")
                                                             : std::u16string_view(wide).substr(0, slash));
  const std::u16string last = slash == std::u16string::npos ? wide : wide.substr(slash + 1);

  if (!HasWildcard(last)) {
    // One file: its own entry, found through its folder so that a link
    // reports its target and the name comes back as stored.
    const std::string path = Narrow(fileName);
    struct stat st{};
    if (last.empty() || ::stat(path.c_str(), &st) != 0) {
      if (last.empty() || errno == ENOENT) {
        SetLastError(ERROR_FILE_NOT_FOUND);
      } else {
        SetLastError(ErrorOf(errno));
      }
      return INVALID_HANDLE_VALUE;
    }
    const std::string narrowFolder = Narrow(folder.c_str());
    const int dirFd = ::open(narrowFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool filled = dirFd >= 0 && Fill(dirFd, Narrow(last.c_str()).c_str(), findData);
    if (dirFd >= 0) ::close(dirFd);
    if (!filled) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return INVALID_HANDLE_VALUE;
    }
    return AddSearch(Search{});
  }

  Search search;
  search.pattern = last;
  search.dir.reset(::opendir(Narrow(folder.c_str()).c_str()));
  if (!search.dir) {
    SetLastError(ErrorOf(errno));
    return INVALID_HANDLE_VALUE;
  }
  if (!NextMatch(search, findData)) {
    SetLastError(errno ? ErrorOf(errno) : ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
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
  if (!NextMatch(it->second, findData)) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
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
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) {
    SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : ErrorOf(errno));
    return INVALID_FILE_ATTRIBUTES;
  }
  const size_t slash = path.rfind('/');
  const char* name = slash == std::string::npos ? path.c_str() : path.c_str() + slash + 1;
  return AttributesOf(st, name);
}

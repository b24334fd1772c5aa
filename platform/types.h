// Base types of the emulated Windows CE platform: integers, UTF-16 text,
// handles and the message parameter types. Our own declarations, written to
// the sizes the device uses (32-bit handles, 16-bit WCHAR).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

typedef std::int32_t BOOL;
typedef std::uint8_t BYTE;
typedef std::uint16_t WORD;
typedef std::uint32_t DWORD;
typedef std::uint32_t UINT;
typedef std::int32_t INT;
typedef std::int32_t LONG;
typedef std::uint32_t ULONG;
typedef std::int16_t SHORT;
typedef std::uint16_t USHORT;
typedef std::uint32_t COLORREF;
typedef std::int32_t HRESULT;
typedef std::uintptr_t UINT_PTR;
typedef std::intptr_t INT_PTR;
typedef std::uintptr_t ULONG_PTR;
typedef std::intptr_t LONG_PTR;
typedef std::uintptr_t DWORD_PTR;
typedef DWORD_PTR* PDWORD_PTR;
typedef std::uintptr_t WPARAM;
typedef std::intptr_t LPARAM;
typedef std::intptr_t LRESULT;
typedef WORD ATOM;
typedef DWORD REGSAM;
typedef void VOID;
typedef void* LPVOID;
typedef void* PVOID;
typedef const void* LPCVOID;
typedef BYTE* LPBYTE;
typedef const BYTE* LPCBYTE;
typedef DWORD* LPDWORD;
typedef BOOL* LPBOOL;

// One UTF-16 code unit. wchar_t is 32 bits on Linux, so the device's wide
// text is char16_t here and literals are written u"..." or TEXT("...").
typedef char16_t WCHAR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef WCHAR TCHAR;
typedef LPWSTR LPTSTR;
typedef LPCWSTR LPCTSTR;
typedef char CHAR;
typedef char* LPSTR;
typedef const char* LPCSTR;

#define TEXT(s) u##s
#define _T(s) u##s

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// A handle is a 32-bit value, not a pointer, so that structures keep the
// device's sizes and window handles can name windows of other processes.
// Bit 0 of every handle the platform hands out is clear. Each kind is its
// own type; NULL, 0 and nullptr all make the null handle.
template <class Tag>
class Handle {
 public:
  constexpr Handle() = default;
  constexpr Handle(std::nullptr_t) {}
  template <class I, std::enable_if_t<std::is_integral_v<I> || std::is_enum_v<I>, int> = 0>
  constexpr explicit Handle(I v) : value_(static_cast<std::uint32_t>(v)) {}
  template <class P>
  explicit Handle(P* p) : value_(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p))) {}
  template <class OtherTag>
  constexpr explicit Handle(Handle<OtherTag> other) : value_(other.value()) {}

  constexpr std::uint32_t value() const { return value_; }
  constexpr explicit operator bool() const { return value_ != 0; }
  template <class I, std::enable_if_t<std::is_integral_v<I>, int> = 0>
  constexpr explicit operator I() const {
    return static_cast<I>(value_);
  }

  friend constexpr bool operator==(Handle a, Handle b) { return a.value_ == b.value_; }
  friend constexpr bool operator!=(Handle a, Handle b) { return a.value_ != b.value_; }
  friend constexpr bool operator<(Handle a, Handle b) { return a.value_ < b.value_; }

 private:
  std::uint32_t value_ = 0;
};

struct HwndTag;
struct HinstanceTag;
struct HfontTag;
struct HiconTag;
struct HmenuTag;
struct HkeyTag;
struct HandleTag;
struct HbrushTag;
struct HgdiobjTag;
struct HrsrcTag;
struct HdcTag;

typedef Handle<HwndTag> HWND;
typedef Handle<HinstanceTag> HINSTANCE;
typedef HINSTANCE HMODULE;
typedef Handle<HfontTag> HFONT;
typedef Handle<HiconTag> HICON;
typedef HICON HCURSOR;
typedef Handle<HmenuTag> HMENU;
typedef Handle<HkeyTag> HKEY;
typedef HKEY* PHKEY;
typedef Handle<HandleTag> HANDLE;
typedef Handle<HbrushTag> HBRUSH;
typedef Handle<HgdiobjTag> HGDIOBJ;
typedef Handle<HrsrcTag> HRSRC;
typedef Handle<HdcTag> HDC;
// LoadResource hands out the data itself, so this one is a pointer.
typedef void* HGLOBAL;

static_assert(sizeof(HWND) == 4 && std::is_trivially_copyable_v<HWND>);

struct POINT {
  LONG x;
  LONG y;
};

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
typedef RECT* LPRECT;

#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))
#define MAKELONG(a, b) \
  ((LONG)(((WORD)(((DWORD_PTR)(a)) & 0xffff)) | ((DWORD)((WORD)(((DWORD_PTR)(b)) & 0xffff))) << 16))
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))
#define MAKEINTRESOURCEW(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEW
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)

#define S_OK ((HRESULT)0)
#define E_FAIL ((HRESULT)0x80004005)
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)

#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_NO_MORE_FILES 18L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_INVALID_DATA 13L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_MORE_DATA 234L
#define ERROR_CLASS_ALREADY_EXISTS 1410L
#define ERROR_CANNOT_FIND_WND_CLASS 1407L
#define ERROR_INVALID_WINDOW_HANDLE 1400L
#define ERROR_RESOURCE_DATA_NOT_FOUND 1812L
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L
#define ERROR_BADDB 1009L
#define ERROR_KEY_DELETED 1018L
#define ERROR_GEN_FAILURE 31L
#define ERROR_TIMEOUT 1460L

// Fills a platform structure with zeros (its handles become null).
#define ZeroMemory(dest, length) memset(static_cast<void*>(dest), 0, (length))

#define MAX_PATH 260
#define INFINITE 0xFFFFFFFFu

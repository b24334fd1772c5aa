// A growable array of plain values in its own memory mapping, for the list
// view's rows and text pool. It grows by remapping (mremap), which moves
// pages instead of copying them, and the room it keeps ahead is address
// space that costs no memory until written: so a fill of ten million rows
// never holds two copies of an array, nor a doubled capacity, at once.
// Left out: anything but trivially copyable values.
#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

namespace ce::controls {

template <class T>
class MappedArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  MappedArray() = default;
  ~MappedArray() { release(); }
  MappedArray(MappedArray&& other) noexcept { swap(other); }
  MappedArray& operator=(MappedArray&& other) noexcept {
    swap(other);
    return *this;
  }
  MappedArray(const MappedArray&) = delete;
  MappedArray& operator=(const MappedArray&) = delete;

  void swap(MappedArray& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(bytes_, other.bytes_);
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  // The memory the values take, in whole pages: the room mapped ahead and
  // never written costs nothing.
  size_t residentBytes() const { return (size_ * sizeof(T) + kPage - 1) / kPage * kPage; }

  // Room for `n` values without a remap; false when the memory is not
  // there.
  bool reserve(size_t n) {
    if (n > kMaxBytes / sizeof(T)) return false;
    const size_t want = n * sizeof(T);
    if (want <= bytes_) return true;
    size_t bytes = std::max(bytes_ * 2, kMinBytes);
    while (bytes < want) bytes *= 2;
    void* p = data_ ? mremap(data_, bytes_, bytes, MREMAP_MAYMOVE)
                    : mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return false;
    data_ = static_cast<T*>(p);
    bytes_ = bytes;
    return true;
  }

  bool append(const T* values, size_t n) {
    if (n == 0) return true;  // an empty array has no memory to name
    if (n > kMaxBytes / sizeof(T) - size_ || !reserve(size_ + n)) return false;
    std::memcpy(static_cast<void*>(data_ + size_), values, n * sizeof(T));
    size_ += n;
    return true;
  }
  bool push_back(const T& value) { return append(&value, 1); }

  // `n` copies of `value` before index `at`.
  bool insert(size_t at, size_t n, const T& value) {
    if (n == 0) return true;
    if (n > kMaxBytes / sizeof(T) - size_ || !reserve(size_ + n)) return false;
    std::memmove(static_cast<void*>(data_ + at + n), data_ + at, (size_ - at) * sizeof(T));
    std::fill_n(data_ + at, n, value);
    size_ += n;
    return true;
  }

  void erase(size_t at, size_t n) {
    if (n == 0) return;
    std::memmove(static_cast<void*>(data_ + at), data_ + at + n, (size_ - at - n) * sizeof(T));
    size_ -= n;
  }

  // Empties the array and gives its memory back.
  void release() {
    if (data_) munmap(data_, bytes_);
    data_ = nullptr;
    size_ = 0;
    bytes_ = 0;
  }

 private:
  static constexpr size_t kPage = 4096;
  static constexpr size_t kMinBytes = 64 * 1024;
  static constexpr size_t kMaxBytes = size_t(1) << 40;

  T* data_ = nullptr;
  size_t size_ = 0;
  size_t bytes_ = 0;  // mapped
};

}  // namespace ce::controls

// HeapBlock: an array from malloc that realloc may resize where it stands, released with
// free when the block goes. The growing buffers (the decoded stream's, the index's points,
// the entry table) and the workers' slots are such blocks: realloc lets a large block
// grow in place (Linux remaps rather than copies) instead of holding the old and the new
// side by side.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <type_traits>

namespace gzfmt::platform {

template <typename T>
class HeapBlock {
  static_assert(std::is_trivially_copyable_v<T>, "realloc moves the items as bytes");

 public:
  T* get() const { return items_.get(); }
  // Releases the block; with a pointer, takes that block from malloc over instead.
  void reset(T* adopted = nullptr) { items_.reset(adopted); }
  // Makes the block hold count items (at least one), keeping the ones it held up to the
  // smaller size. False, with the block as it was, when there is no memory.
  bool Resize(size_t count) {
    void* resized = std::realloc(items_.get(), count * sizeof(T));
    if (resized == nullptr)
      return false;
    static_cast<void>(items_.release());
    items_.reset(static_cast<T*>(resized));
    return true;
  }

 private:
  struct Free {
    void operator()(T* items) const { std::free(items); }
  };
  std::unique_ptr<T, Free> items_;
};

}  // namespace gzfmt::platform

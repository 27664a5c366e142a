// PathBuffer: a path that a tree walk extends by a name as it goes down and cuts back as
// it comes up, in a fixed buffer, so that the walk needs no heap and cannot throw.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace gzfmt::platform {

class PathBuffer {
 public:
  PathBuffer() = default;
  PathBuffer(const PathBuffer&) = delete;
  PathBuffer& operator=(const PathBuffer&) = delete;

  // Starts over with text; false, leaving the buffer empty, when it does not fit.
  bool Assign(std::string_view text) {
    length_ = 0;
    text_[0] = '\0';
    return Append(text);
  }
  // Appends separator and name; false, with nothing changed, when that does not fit.
  bool Push(char separator, std::string_view name) {
    if (length_ + 1 + name.size() >= kCapacity)
      return false;
    text_[length_++] = separator;
    return Append(name);
  }
  // Goes back to a length that Length() gave earlier.
  void Cut(size_t length) {
    length_ = length;
    text_[length_] = '\0';
  }

  size_t Length() const { return length_; }
  const char* c_str() const { return text_; }
  char Last() const { return length_ == 0 ? '\0' : text_[length_ - 1]; }

  // Room for the longest path either system takes, its zero included.
  static constexpr size_t kCapacity = 4096;

 private:
  bool Append(std::string_view text) {
    if (length_ + text.size() >= kCapacity)
      return false;
    std::memcpy(text_ + length_, text.data(), text.size());
    length_ += text.size();
    text_[length_] = '\0';
    return true;
  }

  char text_[kCapacity] = {};
  size_t length_ = 0;
};

}  // namespace gzfmt::platform

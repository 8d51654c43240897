#pragma once
// Room for a block's worth of values, grown as needed and never filled in: a decoder writes
// every value before it reads it.

#include <cstddef>
#include <memory>

namespace orvalis::bz2 {

template <typename T>
class Scratch {
 public:
  T* Reserve(size_t size) {
    if (size > size_) {
      data_ = std::make_unique_for_overwrite<T[]>(size);
      size_ = size;
    }
    return data_.get();
  }
  T* Data() const { return data_.get(); }

 private:
  std::unique_ptr<T[]> data_;
  size_t size_ = 0;
};

}  // namespace orvalis::bz2

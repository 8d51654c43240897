#pragma once
// A list of texts shared between the main thread, which refills it, and a worker, which reads
// single entries; one lock guards both.

#include <mutex>
#include <string>
#include <vector>

namespace orvalis::platform {

class LockedTextList {
 public:
  LockedTextList() = default;
  explicit LockedTextList(std::vector<std::u16string> texts) : texts_(std::move(texts)) {}

  // Replaces every entry under the lock.
  void Assign(std::vector<std::u16string> texts);
  // Entry `index`, read under the lock. Throws std::out_of_range "List index out of bounds (i)"
  // for an index the list does not hold.
  std::u16string At(int index) const;
  int Count() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::u16string> texts_;
};

}  // namespace orvalis::platform

/*
 * Takes the lock for each access and hands entries out as copies, so a text from At stays valid
 * after Assign; since a Count may be outdated by then, At checks the index itself.
 */
#include "platform/text_list.h"

#include <stdexcept>

namespace orvalis::platform {

void LockedTextList::Assign(std::vector<std::u16string> texts) {
  std::lock_guard lock(mutex_);
  texts_ = std::move(texts);
}

std::u16string LockedTextList::At(int index) const {
  std::lock_guard lock(mutex_);
  if (index < 0 || static_cast<size_t>(index) >= texts_.size()) {
    throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
  }
  return texts_[static_cast<size_t>(index)];
}

int LockedTextList::Count() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(texts_.size());
}

}  // namespace orvalis::platform

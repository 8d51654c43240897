#pragma once
// One launcher per installation folder. The first to start claims the folder; a later one finds
// it claimed, calls the first forward and ends. The claim goes with its process, however it ends.

#include <functional>
#include <memory>
#include <string>

namespace orvalis::platform {

class SingleInstance {
 public:
  // Claims `folder` for this process. When another launcher of this user holds it, that one is
  // called (its `onCalled` runs on its main loop) and AnotherCalled() is true. A holder of
  // another user is not called: this process goes on without the claim.
  SingleInstance(const std::string& folder, std::function<void()> onCalled);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  bool AnotherCalled() const { return anotherCalled_; }

 private:
  bool anotherCalled_ = false;
  // The claim held and the watch for calls: a listening socket served by the main loop on
  // Linux, a named mutex and event on Windows.
  struct Claim;
  std::unique_ptr<Claim> claim_;
};

}  // namespace orvalis::platform

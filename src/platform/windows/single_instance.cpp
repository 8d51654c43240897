#include "platform/single_instance.h"

#include <windows.h>

#include "platform/main_thread.h"
#include "platform/sha1.h"
#include "platform/text.h"
#include "platform/windows/system_text.h"

namespace orvalis::platform {
namespace {

// The folder's names in this session's namespace: a digest of its path, case folded as Windows
// compares paths. The system frees them when their last holder ends.
std::wstring Name(const std::string& folder, const char* what) {
  std::string path = folder;
  for (char& c : path) c = AsciiLower(c);
  const Sha1Digest digest = Sha1(path.data(), path.size());
  std::string hex;
  for (const uint8_t byte : digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return windows::Wide(std::string("Local\\orvalis-launcher-") + what + "-" + hex);
}

}  // namespace

struct SingleInstance::Claim {
  HANDLE mutex = nullptr;
  HANDLE call = nullptr;
  HANDLE wait = nullptr;
  std::function<void()> onCalled;
  ~Claim() {
    if (wait != nullptr) UnregisterWaitEx(wait, INVALID_HANDLE_VALUE);
    if (call != nullptr) CloseHandle(call);
    if (mutex != nullptr) CloseHandle(mutex);
  }
};

SingleInstance::SingleInstance(const std::string& folder, std::function<void()> onCalled) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, Name(folder, "claim").c_str());
  if (mutex == nullptr) return;  // another user's claim: this process goes on without one
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    // The call is an event the holder waits on.
    HANDLE call = OpenEventW(EVENT_MODIFY_STATE, FALSE, Name(folder, "call").c_str());
    if (call == nullptr) return;
    anotherCalled_ = SetEvent(call) != 0;
    CloseHandle(call);
    return;
  }
  auto claim = std::make_unique<Claim>();
  claim->mutex = mutex;
  claim->onCalled = std::move(onCalled);
  claim->call = CreateEventW(nullptr, FALSE, FALSE, Name(folder, "call").c_str());
  if (claim->call == nullptr || !RegisterWaitForSingleObject(
                                    &claim->wait, claim->call,
                                    [](void* self, BOOLEAN) {
                                      // A pool thread hands the call to the main loop.
                                      Queue([self] { static_cast<Claim*>(self)->onCalled(); });
                                    },
                                    claim.get(), INFINITE, WT_EXECUTEDEFAULT)) {
    claim->wait = nullptr;
  }
  claim_ = std::move(claim);
}

SingleInstance::~SingleInstance() = default;

}  // namespace orvalis::platform

#include "platform/single_instance.h"

#include <glib-unix.h>
#include <glib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

namespace orvalis::platform {
namespace {

// The folder's meeting point: a socket in the abstract namespace, named by the user and a digest
// of the folder's path. It needs no file, and the system frees it when its holder ends.
sockaddr_un Address(const std::string& folder, socklen_t& length) {
  gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, folder.c_str(), -1);
  const std::string name = "orvalis-launcher-" + std::to_string(::getuid()) + "-" + digest;
  g_free(digest);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  return address;
}

// The process at the other end of a connected socket runs as this process's user.
bool PeerIsThisUser(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

}  // namespace

struct SingleInstance::Claim {
  int listener = -1;
  unsigned source = 0;
  std::function<void()> onCalled;
  ~Claim() {
    if (source != 0) g_source_remove(source);
    if (listener >= 0) ::close(listener);
  }
};

SingleInstance::SingleInstance(const std::string& folder, std::function<void()> onCalled) {
  socklen_t length = 0;
  const sockaddr_un address = Address(folder, length);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
      ::listen(fd, 4) == 0) {
    claim_ = std::make_unique<Claim>();
    claim_->listener = fd;
    claim_->onCalled = std::move(onCalled);
    claim_->source = g_unix_fd_add(
        fd, G_IO_IN,
        [](int listener, GIOCondition, gpointer claim) -> gboolean {
          const int caller = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
          if (caller < 0) return G_SOURCE_CONTINUE;
          // Anyone may reach the name; only a launcher of this user is heard.
          const bool heard = PeerIsThisUser(caller);
          ::close(caller);
          if (heard) static_cast<Claim*>(claim)->onCalled();
          return G_SOURCE_CONTINUE;
        },
        claim_.get());
    return;
  }
  // Claimed already: the holder is called, when it is this user's.
  ::close(fd);
  const int caller = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (caller < 0) return;
  // The connection is the call: the holder may take it and let go before anything is sent.
  anotherCalled_ = ::connect(caller, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
                   PeerIsThisUser(caller);
  ::close(caller);
}

SingleInstance::~SingleInstance() = default;

}  // namespace orvalis::platform

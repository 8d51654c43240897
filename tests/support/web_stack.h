#pragma once
// Real web servers on loopback for the tests that need an operator's stack: nginx serving a
// published web root with PHP-FPM running its download.php, and Apache Traffic Server caching
// in front of it with the configuration the repository ships (server/trafficserver/). Each
// lives in a folder of its own, with its own configuration and logs, and stops with its object.

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvalis::test {

// A loopback port no program listens on at the moment of asking.
int FreePort();
// Whether a program accepts connections on the loopback `port`.
bool Accepts(int port);

// A server program started in the background, its output in a log file; ended (SIGKILL: none of
// them has anything to keep) when the object goes.
class ServerProcess {
 public:
  // Starts `argv` (its first element searched on PATH) with `extraEnvironment` ("NAME=value")
  // added, and waits until `ready` holds; throws std::runtime_error naming `log` when the
  // program ended or was not ready within 20 s.
  ServerProcess(const std::vector<std::string>& argv, const std::string& log,
                const std::function<bool()>& ready,
                const std::vector<std::string>& extraEnvironment = {});
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

 private:
  pid_t pid_ = -1;
};

// One request as the origin logged it.
struct LoggedRequest {
  std::string method, path;
  int status = 0;
  long long bodyBytes = 0;
  std::string range;  // the Range header asked for, "" without one
};

// How the origin serves the web root.
struct OriginOptions {
  // nginx's max_ranges: 0 answers every Range request with the whole file (200).
  bool ranges = true;
  // The named tree (not the list and its signature) with an hour's lifetime instead of
  // one kept but asked again each time: what an operator who set one would see a cache serve
  // after a publication.
  bool namedTreeCached = false;
  // Bytes per second for each reply under o/; 0: as fast as it goes.
  long objectRate = 0;
};

// nginx serving `webRoot` (followed through its link at each request) on a loopback port, with
// the headers of the shipped example and download.php run by PHP-FPM; every request is logged.
class NginxOrigin {
 public:
  NginxOrigin(const std::string& webRoot, const std::string& folder, OriginOptions options = {});
  std::string Address() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  int Port() const { return port_; }
  // Every request the origin answered so far, in the order it logged them.
  std::vector<LoggedRequest> Requests() const;

 private:
  std::string folder_;
  int port_ = 0;
  std::unique_ptr<ServerProcess> php_, nginx_;
};

// Apache Traffic Server as a reverse proxy with a cache, configured by server/trafficserver/
// for `origin`, on a loopback port of its own.
class TrafficServerCache {
 public:
  TrafficServerCache(const NginxOrigin& origin, const std::string& folder);
  std::string Address() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  int port_ = 0;
  std::unique_ptr<ServerProcess> server_;
};

}  // namespace orvalis::test

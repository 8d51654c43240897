#pragma once
// An update server on loopback for tests: serves files.xml, .bz2 objects and the batch
// endpoint, and misbehaves on purpose where a test asks it to.

// The installed library is built with TLS; its header only declares the TLS server when asked.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvalis::test {

// How the server answers for one object, alone (GET) or inside a batch reply (POST).
enum class Behaviour {
  Normal,
  Html404,        // GET: a 404 page; batch: the page in place of the stream
  Missing,        // the text "Missing <name>" in place of the stream; a batch reply ends there
  MissingOnce,    // Missing for the first request that asks for it, Normal afterwards
  Corrupt,        // one byte inside the stream changed
  CutOff,         // the connection closes halfway through the announced length
  Truncated,      // a complete reply that holds only the first half of the stream
  TrailingBytes,  // the stream followed by bytes that are no stream
  Trickle,        // sent a few bytes at a time with pauses
  Stall,          // GET: the first half, then nothing until ReleaseStalls; then the connection
                  // closes
  Endless,        // GET: the content, then the same bytes again and again until the client
                  // stops reading
};

struct Request {
  std::string method;
  std::string path;
  std::string userAgent;
  std::vector<std::string> batchNames;  // POST: the names the batch asked for
};

class TestServer {
 public:
  TestServer();
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
  // Serves HTTPS with the certificate and key in these PEM files (the Linux build's tests).
  TestServer(const std::string& certificateFile, const std::string& keyFile);
#endif
  ~TestServer();

  // "http://127.0.0.1:<port>/" (or https)
  std::string Address() const;

  // Serves `content` at `path` (no leading "/"), e.g. "files.xml" or "system/a.dat.bz2".
  void Put(const std::string& path, std::string content);
  void SetBehaviour(const std::string& path, Behaviour behaviour);
  // Answers files.xml with this body and HTTP status.
  void SetList(std::string body, int status = 200);

  // Makes every later answer for files.xml wait this long first (a slow server).
  void SetListDelay(std::chrono::milliseconds delay) { listDelayMs_ = delay.count(); }

  // Ends every stalled reply (and makes later ones end at once): their connections close.
  void ReleaseStalls();

  std::vector<Request> Requests() const;
  void ClearRequests();

 private:
  std::string Reply(const std::string& name, Behaviour behaviour, const std::string& content,
                    bool& endReply);
  void ServeObject(const httplib::Request& req, httplib::Response& res);
  void ServeBatch(const httplib::Request& req, httplib::Response& res);
  void Record(Request request);
  Behaviour BehaviourFor(const std::string& path);

  void Listen();

  std::unique_ptr<httplib::Server> server_;
  std::string scheme_ = "http";
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> objects_;
  std::map<std::string, Behaviour> behaviours_;
  std::vector<Request> requests_;
  int listStatus_ = 200;
  std::atomic<bool> stallsReleased_{false};
  std::atomic<int64_t> listDelayMs_{0};
};

// Decodes %XX escapes (and nothing else).
std::string PercentDecode(const std::string& text);

}  // namespace orvalis::test

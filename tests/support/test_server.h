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
  Html404,         // GET: a 404 page; batch: the page in place of the stream
  Missing,         // the text "Missing <name>" in place of the stream; a batch reply ends there
  MissingOnce,     // Missing for the first request that asks for it, Normal afterwards
  Corrupt,         // one byte inside the stream changed
  CutOff,          // the connection closes halfway through the announced length
  Truncated,       // a complete reply that holds only the first half of the stream
  TrailingBytes,   // the stream followed by bytes that are no stream
  Trickle,         // sent a few bytes at a time with pauses
  Crawl,           // GET: two bytes a second, until the client gives up
  Stall,           // GET: the first half, then nothing until ReleaseStalls; then the connection
                   // closes
  Endless,         // GET: the content, then the same bytes again and again until the client
                   // stops reading
  Unavailable,     // GET, or a batch that asks for it: 503 with no body (a server restarting)
  RangeRefused,    // a GET with Range: 416 with no body; a GET of all of it: Normal
  RangeElsewhere,  // a GET with Range: 206 with as many bytes from the object's start, as its
                   // Content-Range says
  RangeCorrupt,    // a GET with Range: the part with one byte inside it changed
};

struct Request {
  std::string method;
  std::string path;
  std::string userAgent;
  std::vector<std::string> batchNames;  // POST: the names the batch asked for
  std::string range;                    // GET: the Range header, if any
  std::string ifNoneMatch;              // GET: the If-None-Match header, if any
  std::string cacheControl;             // GET: the Cache-Control header, if any
};

// How many of the next requests for an object are broken, and where: the reply ends (the
// connection closes, or it sends nothing more for `hold`) when it reaches byte `at` of the
// object (counted from the object's start, whatever part was asked for).
struct Break {
  size_t at = 0;
  int times = 1;
  bool stall = false;  // send nothing more for `hold` instead of closing at once
  std::chrono::milliseconds hold{0};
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

  // Breaks the next requests for `path` (GET, or the batch replies that carry it) as `cut` says.
  void SetBreak(const std::string& path, Break cut);
  // Objects carry an ETag (their MD5) and a Last-Modified date (of their last Put); off: neither.
  void SetValidators(bool on) { validators_ = on; }
  // The list carries an ETag (its MD5), and a GET of it with that If-None-Match gets 304 with no
  // body, as a web server answers; off (the default): neither.
  void SetListValidators(bool on) { listValidators_ = on; }
  // Each GET of `path` (the list too) takes the next of `contents`; the last one stays.
  void PutSequence(const std::string& path, std::vector<std::string> contents);
  // A GET with "Range: bytes=N-" or "bytes=N-M" (and an If-Range that still holds) gets 206 and
  // the object from byte N (to byte M); off: the whole object with 200, as a server without
  // ranges answers.
  void SetRangeSupport(bool on) { ranges_ = on; }
  // Body bytes sent for `path` (GET) since it was last Put or counted from zero.
  int64_t BytesSent(const std::string& path) const;
  void ResetBytesSent();

  std::vector<Request> Requests() const;
  void ClearRequests();

 private:
  std::string Reply(const std::string& name, Behaviour behaviour, const std::string& content,
                    bool& endReply);
  void ServeObject(const httplib::Request& req, httplib::Response& res);
  void ServeBatch(const httplib::Request& req, httplib::Response& res);
  void Record(Request request);
  Behaviour BehaviourFor(const std::string& path);
  // Takes one of the breaks set for `path`, if any are left.
  bool TakeBreak(const std::string& path, Break* cut);
  // Sends content[start, end) through a content provider, broken as `cut` says (when given).
  void Provide(httplib::Response& res, const std::string& path, std::string content, size_t start,
               const Break* cut);
  // The part [*start, *end) of an object of `size` that a Range header asks for; false when it
  // asks for none this server serves.
  static bool ParseRange(const std::string& range, size_t size, size_t* start, size_t* end);
  void CountSent(const std::string& path, size_t bytes);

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
  std::map<std::string, Break> breaks_;
  std::map<std::string, int> generations_;  // Puts of each path, for its Last-Modified
  std::map<std::string, int64_t> sent_;
  std::atomic<bool> validators_{true};
  std::atomic<bool> listValidators_{false};
  std::map<std::string, std::vector<std::string>> sequences_;  // what the next GETs take, reversed
  std::atomic<bool> ranges_{true};
  std::atomic<bool> stallsReleased_{false};
  std::atomic<int64_t> listDelayMs_{0};
};

// Decodes %XX escapes (and nothing else).
std::string PercentDecode(const std::string& text);

}  // namespace orvalis::test

/*
 * Serves objects held in memory over HTTP on loopback, from a thread the constructor starts and
 * the destructor joins. Tests fill the maps through the setters; a request is logged, its object
 * and behaviour are looked up, and a pending break or the behaviour then shapes the reply. The
 * maps, the log and the byte counts share one mutex, which is not held while a body is being sent,
 * and the simple switches are atomics. The helpers that lock it must be called without it, since
 * it is not recursive.
 */
#include "test_server.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "fixtures.h"

namespace orvalis::test {
namespace {

// Empty parts are kept: "a*b" gives two parts, "a*" gives "a" and an empty one, and an empty text
// gives one empty part.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1) {
    parts.push_back(text.substr(start, at - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

// The Last-Modified date of the `generation`th Put of an object.
std::string LastModified(int generation) {
  // Each Put moves the date by one second, so generation 61 reads 10:01:01. The dates repeat after
  // 3600 Puts.
  char text[64];
  std::snprintf(text, sizeof text, "Tue, 15 Dec 2026 10:%02d:%02d GMT", generation / 60 % 60,
                generation % 60);
  return text;
}

}  // namespace

std::string PercentDecode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // An escape needs two characters after the "%": "%2A" becomes "*", while a "%2" at the very
    // end is copied as it stands.
    if (text[i] == '%' && i + 2 < text.size()) {
      out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

TestServer::TestServer() : server_(std::make_unique<httplib::Server>()) { Listen(); }

#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
TestServer::TestServer(const std::string& certificateFile, const std::string& keyFile)
    : server_(std::make_unique<httplib::SSLServer>(certificateFile.c_str(), keyFile.c_str())),
      scheme_("https") {
  // The TLS server's constructor does not throw on a bad certificate or key; is_valid is where it
  // shows, so it is asked before binding.
  if (!server_->is_valid()) throw std::runtime_error("test server: unusable certificate");
  Listen();
}
#endif

void TestServer::Listen() {
  server_->Get(R"(/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
    ServeObject(req, res);
  });
  server_->Post("/download.php", [this](const httplib::Request& req, httplib::Response& res) {
    ServeBatch(req, res);
  });
  // Binding here rather than on the thread means the port is known to Address, and a failure can
  // throw, before the constructor returns.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("test server: cannot bind to loopback");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // Stopping a server that has not entered its loop yet would leave the loop running.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestServer::~TestServer() {
  // A stalled reply may hold its worker for up to its whole hold time, and joining the thread
  // waits for the workers, so the stalls must be released first.
  ReleaseStalls();
  server_->stop();
  thread_.join();
}

void TestServer::ReleaseStalls() { stallsReleased_ = true; }

std::string TestServer::Address() const {
  return scheme_ + "://127.0.0.1:" + std::to_string(port_) + "/";
}

void TestServer::Put(const std::string& path, std::string content) {
  std::lock_guard lock(mutex_);
  objects_[path] = std::move(content);
  ++generations_[path];
  sent_[path] = 0;
}

void TestServer::PutSequence(const std::string& path, std::vector<std::string> contents) {
  std::lock_guard lock(mutex_);
  // Reversed, the next content sits at the back, where ServeObject can take it with a cheap
  // pop_back.
  std::reverse(contents.begin(), contents.end());
  sequences_[path] = std::move(contents);
}

void TestServer::SetBreak(const std::string& path, Break cut) {
  std::lock_guard lock(mutex_);
  breaks_[path] = cut;
}

bool TestServer::TakeBreak(const std::string& path, Break* cut) {
  std::lock_guard lock(mutex_);
  const auto found = breaks_.find(path);
  // A used-up break stays in the map with times at 0 and is passed over until SetBreak replaces
  // it.
  if (found == breaks_.end() || found->second.times <= 0) return false;
  --found->second.times;
  *cut = found->second;
  return true;
}

int64_t TestServer::BytesSent(const std::string& path) const {
  std::lock_guard lock(mutex_);
  const auto found = sent_.find(path);
  return found == sent_.end() ? 0 : found->second;
}

void TestServer::ResetBytesSent() {
  std::lock_guard lock(mutex_);
  sent_.clear();
}

void TestServer::CountSent(const std::string& path, size_t bytes) {
  std::lock_guard lock(mutex_);
  sent_[path] += static_cast<int64_t>(bytes);
}

void TestServer::Provide(httplib::Response& res, const std::string& path, std::string content,
                         size_t start, const Break* cut) {
  // The library calls the provider after the handler has returned, so the bytes are shared with
  // the lambda instead of living on the handler's stack.
  const auto bytes = std::make_shared<const std::string>(std::move(content));
  // The cut is clamped to what is being sent. With 1000 bytes, start 400 and a cut at 700, the
  // reply announces 600 bytes and sends 300; a cut at 200 becomes 400, so no body byte goes out.
  const size_t end =
      cut != nullptr ? std::min(std::max(cut->at, start), bytes->size()) : bytes->size();
  const bool stall = cut != nullptr && cut->stall;
  const auto hold = cut != nullptr ? cut->hold : std::chrono::milliseconds(0);
  res.set_content_provider(
      bytes->size() - start, "application/octet-stream",
      [this, path, bytes, start, end, stall, hold](size_t offset, size_t, httplib::DataSink& sink) {
        // The library's offset counts from the start of this reply, so start is added to get the
        // position in the object.
        const size_t at = start + offset;
        if (at < end) {
          const size_t n = std::min<size_t>(end - at, 65536);
          if (!sink.write(bytes->data() + at, n)) return false;
          // Counted only after a successful write, so a piece refused because the client hung up
          // is left out.
          CountSent(path, n);
          return true;
        }
        const auto until = std::chrono::steady_clock::now() + hold;
        // The wait is cut into short sleeps so that ReleaseStalls takes effect within about 10 ms.
        // A break without stall skips it and closes at once.
        while (stall && !stallsReleased_ && std::chrono::steady_clock::now() < until) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Ends the reply before its announced length: the connection closes.
        return false;
      });
}

void TestServer::SetBehaviour(const std::string& path, Behaviour behaviour) {
  std::lock_guard lock(mutex_);
  behaviours_[path] = behaviour;
}

void TestServer::SetList(std::string body, int status) {
  std::lock_guard lock(mutex_);
  // The list is an ordinary entry in objects_, so a later Put or PutSequence for "files.xml"
  // replaces the body but leaves this status in force.
  objects_["files.xml"] = std::move(body);
  listStatus_ = status;
}

std::vector<Request> TestServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void TestServer::ClearRequests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

void TestServer::Record(Request request) {
  std::lock_guard lock(mutex_);
  requests_.push_back(std::move(request));
}

Behaviour TestServer::BehaviourFor(const std::string& path) {
  std::lock_guard lock(mutex_);
  const auto found = behaviours_.find(path);
  if (found == behaviours_.end()) return Behaviour::Normal;
  const Behaviour behaviour = found->second;
  if (behaviour == Behaviour::MissingOnce) {
    // Changed under the same lock as the lookup, so of two simultaneous requests just one is told
    // the object is missing.
    found->second = Behaviour::Normal;
    return Behaviour::Missing;
  }
  return behaviour;
}

// Builds the body for one object, for a GET and a batch alike. endReply is only ever set to true
// here, so the caller must start it at false; it tells ServeBatch to add nothing more. Behaviours
// without a case, such as Trickle in a batch, yield the intact content.
std::string TestServer::Reply(const std::string& name, Behaviour behaviour,
                              const std::string& content, bool& endReply) {
  switch (behaviour) {
    case Behaviour::Missing:
    case Behaviour::MissingOnce:
      endReply = true;
      return "Missing " + name;
    case Behaviour::Html404:
      endReply = true;
      return "<html><body><h1>404 Not Found</h1></body></html>";
    case Behaviour::Corrupt: {
      std::string damaged = content;
      // XOR with a non-zero value is certain to change the byte, and the length stays the same.
      damaged[damaged.size() / 2] ^= 0x55;
      return damaged;
    }
    case Behaviour::Truncated:
      endReply = true;
      return content.substr(0, content.size() / 2);
    case Behaviour::TrailingBytes:
      return content + "trailing garbage";
    default:
      return content;
  }
}

void TestServer::ServeObject(const httplib::Request& req, httplib::Response& res) {
  const std::string path = req.path.substr(1);
  const std::string range = req.get_header_value("Range");
  // This server answers ranges itself, or ignores them: the library must not cut the body again.
  const_cast<httplib::Request&>(req)
      .ranges.clear();  // NOLINT(cppcoreguidelines-pro-type-const-cast)
  // Logged before the lookup, so requests that end in a 404 show up in Requests too.
  Record({"GET",
          req.path,
          req.get_header_value("User-Agent"),
          {},
          range,
          req.get_header_value("If-None-Match"),
          req.get_header_value("Cache-Control")});
  std::string content;
  int listStatus = 200;
  int generation = 0;
  {
    std::lock_guard lock(mutex_);
    const auto sequence = sequences_.find(path);
    if (sequence != sequences_.end() && !sequence->second.empty()) {
      // The content taken is stored as the object itself, so batches see it as well. A sequence of
      // A, B, C answers successive GETs with A, B, C, C, because the last one is not popped.
      objects_[path] = sequence->second.back();
      if (sequence->second.size() > 1) sequence->second.pop_back();
    }
    const auto found = objects_.find(path);
    if (found == objects_.end()) {
      res.status = 404;
      res.set_content("<html><body><h1>404 Not Found</h1></body></html>", "text/html");
      return;
    }
    content = found->second;
    listStatus = listStatus_;
    generation = generations_[path];
  }
  // BehaviourFor takes the mutex itself, so the block above has to release it first.
  const Behaviour behaviour = BehaviourFor(path);
  if (behaviour == Behaviour::Endless) {
    std::string repeated;
    while (repeated.size() < (size_t{1} << 20)) repeated += content;
    // Chunked, because there is no length to announce. The provider never signals an end, so the
    // reply lasts until a write fails.
    res.set_chunked_content_provider("application/octet-stream",
                                     [repeated](size_t, httplib::DataSink& sink) {
                                       return sink.write(repeated.data(), repeated.size());
                                     });
    return;
  }
  if (behaviour == Behaviour::Crawl) {
    res.set_content_provider(content.size(), "application/octet-stream",
                             [content](size_t offset, size_t, httplib::DataSink& sink) {
                               std::this_thread::sleep_for(std::chrono::milliseconds(500));
                               return sink.write(content.data() + offset, 1);
                             });
    return;
  }
  // The list leaves here, before the breaks and the other behaviours: of those, only Endless and
  // Crawl, handled above, can change how it is sent.
  if (path == "files.xml") {
    std::this_thread::sleep_for(std::chrono::milliseconds(listDelayMs_.load()));
    // A list set to an error status goes out with its body and no ETag, so it cannot turn into a
    // 304.
    if (listValidators_ && listStatus == 200) {
      const std::string etag = "\"" + Md5Hex(content) + "\"";
      res.set_header("ETag", etag);
      if (req.get_header_value("If-None-Match") == etag) {
        res.status = 304;
        return;
      }
    }
    res.status = listStatus;
    res.set_content(content, "text/xml");
    return;
  }
  if (behaviour == Behaviour::Unavailable ||
      (behaviour == Behaviour::RangeRefused && !range.empty())) {
    res.status = behaviour == Behaviour::Unavailable ? 503 : 416;
    return;
  }
  if (behaviour == Behaviour::Html404) {
    res.status = 404;
    res.set_content("<html><body><h1>404 Not Found</h1></body></html>", "text/html");
    return;
  }
  // Computed before any damage is done to the content, so a corrupted reply still carries the ETag
  // of the intact object.
  const std::string etag = "\"" + Md5Hex(content) + "\"";
  const std::string modified = LastModified(generation);
  if (validators_) {
    res.set_header("ETag", etag);
    res.set_header("Last-Modified", modified);
  }
  size_t start = 0;
  size_t end = content.size();
  if (ranges_ && ParseRange(range, content.size(), &start, &end)) {
    const std::string condition = req.get_header_value("If-Range");
    // A range without If-Range is simply served. If the condition matches neither validator, the
    // client's part belongs to other content, so the offsets are reset and the whole object goes
    // out with 200.
    if (condition.empty() || (validators_ && (condition == etag || condition == modified))) {
      if (start >= content.size()) {
        res.status = 416;
        return;
      }
      res.status = 206;
      if (behaviour == Behaviour::RangeElsewhere) {
        // For "bytes=600-" of 1000 bytes this gives 0 to 400, announced as "bytes 0-399/1000": the
        // right length from the wrong place.
        end -= start;
        start = 0;
      } else if (behaviour == Behaviour::RangeCorrupt) {
        content[start + (end - start) / 2] ^= 0x55;
      }
      res.set_header("Content-Range", "bytes " + std::to_string(start) + "-" +
                                          std::to_string(end - 1) + "/" +
                                          std::to_string(content.size()));
      // Only the tail is dropped, and only after Content-Range has used the full size. The bytes
      // before start stay, so positions still count from the object's start; Provide or the erase
      // below skips them.
      content.resize(end);
    } else {
      start = 0;
      end = content.size();
    }
  }
  Break cut;
  // A break goes before the behaviours below. Requests answered earlier, with a 404, 416 or 503,
  // do not use one up.
  if (TakeBreak(path, &cut)) {
    Provide(res, path, std::move(content), start, &cut);
    return;
  }
  if (behaviour == Behaviour::CutOff || behaviour == Behaviour::Stall) {
    cut.at = content.size() / 2;
    cut.stall = behaviour == Behaviour::Stall;
    // Long enough to outlast a test, so in practice ReleaseStalls or the destructor ends the
    // stall. CutOff ignores it, as stall is false.
    cut.hold = std::chrono::hours(24);
    Provide(res, path, std::move(content), start, &cut);
    return;
  }
  if (behaviour == Behaviour::Trickle) {
    res.set_content_provider(content.size(), "application/octet-stream",
                             [content](size_t offset, size_t, httplib::DataSink& sink) {
                               // Pieces of 3 to 7 bytes, here 3, 6, 7, 4 and so on, split the
                               // stream at uneven places; the min keeps the last one inside the
                               // content.
                               const size_t piece =
                                   std::min<size_t>(3 + offset % 5, content.size() - offset);
                               std::this_thread::sleep_for(std::chrono::milliseconds(1));
                               sink.write(content.data() + offset, piece);
                               return true;
                             });
    return;
  }
  bool endReply = false;
  std::string body = Reply(path, behaviour, content, endReply);
  body.erase(0, std::min(start, body.size()));
  // Counted when the body is handed to the library, not when it has reached the client.
  CountSent(path, body.size());
  res.set_content(body, "application/octet-stream");
}

// The header's last byte is inclusive and *end is not: "bytes=100-199" gives [100, 200). The
// suffix form "bytes=-500" is declined. A start at or past the size still returns true, so that
// the caller can answer 416.
bool TestServer::ParseRange(const std::string& range, size_t size, size_t* start, size_t* end) {
  if (range.size() < 8 || range.compare(0, 6, "bytes=") != 0) return false;
  const size_t dash = range.find('-', 6);
  if (dash == std::string::npos || dash == 6) return false;
  *start = std::stoull(range.substr(6, dash - 6));
  *end = size;
  if (dash + 1 < range.size()) {
    *end = std::min<size_t>(std::stoull(range.substr(dash + 1)) + 1, size);
    if (*end <= *start && *start < size) return false;
  }
  return true;
}

void TestServer::ServeBatch(const httplib::Request& req, httplib::Response& res) {
  Request record{"POST", req.path, req.get_header_value("User-Agent"), {}, {}, {}, {}};
  const std::string prefix = "files=";
  if (req.body.compare(0, prefix.size(), prefix) != 0) {
    res.status = 400;
    res.set_content("no files field", "text/plain");
    Record(record);
    return;
  }
  // The field is undone in the reverse of how it was packed: percent escapes, then bzip2, then the
  // names between "*".
  record.batchNames = Split(Bunzip2(PercentDecode(req.body.substr(prefix.size()))), '*');
  Record(record);
  std::string reply;
  // A break set for one of the objects cuts the reply inside that object's stream.
  bool broken = false;
  size_t brokenAt = 0;
  Break cut;
  for (const std::string& name : record.batchNames) {
    std::string content;
    std::string path = name;
    // Names may come with backslashes while objects are stored with "/": "system\a.dat.bz2" finds
    // "system/a.dat.bz2". The reply and the log keep the name as it was asked for.
    std::replace(path.begin(), path.end(), '\\', '/');
    {
      std::lock_guard lock(mutex_);
      const auto found = objects_.find(path);
      if (found == objects_.end()) {
        reply += "Missing " + name;
        // The streams gathered so far are still sent, followed by this text; names after the
        // missing one are not looked at.
        break;
      }
      content = found->second;
    }
    const Behaviour behaviour = BehaviourFor(path);
    if (behaviour == Behaviour::Unavailable) {
      res.status = 503;
      return;
    }
    bool endReply = false;
    if (!broken && TakeBreak(path, &cut)) {
      broken = true;
      // Turns a position in the object into one in the whole reply: with 300 bytes gathered and a
      // cut at 50, the break falls at 350. Only the first break found is taken; those of later
      // objects remain for other requests.
      brokenAt = reply.size() + cut.at;
    }
    reply += Reply(name, behaviour, content, endReply);
    if (endReply) break;
  }
  if (broken) {
    cut.at = brokenAt;
    // The reply is built in full first, so its whole length is announced before the cut. The bytes
    // are counted under "download.php", not under the objects' paths.
    Provide(res, "download.php", std::move(reply), 0, &cut);
    return;
  }
  res.set_content(reply, "application/octet-stream");
}

}  // namespace orvalis::test

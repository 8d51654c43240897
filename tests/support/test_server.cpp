#include "test_server.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "fixtures.h"

namespace orvalis::test {
namespace {

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1) {
    parts.push_back(text.substr(start, at - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

}  // namespace

std::string PercentDecode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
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
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("test server: cannot bind to loopback");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // Stopping a server that has not entered its loop yet would leave the loop running.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestServer::~TestServer() {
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
}

void TestServer::SetBehaviour(const std::string& path, Behaviour behaviour) {
  std::lock_guard lock(mutex_);
  behaviours_[path] = behaviour;
}

void TestServer::SetList(std::string body, int status) {
  std::lock_guard lock(mutex_);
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
    found->second = Behaviour::Normal;
    return Behaviour::Missing;
  }
  return behaviour;
}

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
  Record({"GET", req.path, req.get_header_value("User-Agent"), {}});
  std::string content;
  int listStatus = 200;
  {
    std::lock_guard lock(mutex_);
    const auto found = objects_.find(path);
    if (found == objects_.end()) {
      res.status = 404;
      res.set_content("<html><body><h1>404 Not Found</h1></body></html>", "text/html");
      return;
    }
    content = found->second;
    listStatus = listStatus_;
  }
  const Behaviour behaviour = BehaviourFor(path);
  if (behaviour == Behaviour::Endless) {
    std::string repeated;
    while (repeated.size() < (size_t{1} << 20)) repeated += content;
    res.set_chunked_content_provider("application/octet-stream",
                                     [repeated](size_t, httplib::DataSink& sink) {
                                       return sink.write(repeated.data(), repeated.size());
                                     });
    return;
  }
  if (path == "files.xml") {
    std::this_thread::sleep_for(std::chrono::milliseconds(listDelayMs_.load()));
    res.status = listStatus;
    res.set_content(content, "text/xml");
    return;
  }
  if (behaviour == Behaviour::Html404) {
    res.status = 404;
    res.set_content("<html><body><h1>404 Not Found</h1></body></html>", "text/html");
    return;
  }
  if (behaviour == Behaviour::CutOff) {
    res.set_content_provider(content.size(), "application/octet-stream",
                             [content](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset >= content.size() / 2) return false;
                               sink.write(content.data() + offset, content.size() / 2 - offset);
                               return true;
                             });
    return;
  }
  if (behaviour == Behaviour::Stall) {
    res.set_content_provider(content.size(), "application/octet-stream",
                             [this, content](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset < content.size() / 2) {
                                 sink.write(content.data() + offset, content.size() / 2 - offset);
                                 return true;
                               }
                               while (!stallsReleased_) {
                                 std::this_thread::sleep_for(std::chrono::milliseconds(10));
                               }
                               return false;
                             });
    return;
  }
  if (behaviour == Behaviour::Trickle) {
    res.set_content_provider(content.size(), "application/octet-stream",
                             [content](size_t offset, size_t, httplib::DataSink& sink) {
                               const size_t piece =
                                   std::min<size_t>(3 + offset % 5, content.size() - offset);
                               std::this_thread::sleep_for(std::chrono::milliseconds(1));
                               sink.write(content.data() + offset, piece);
                               return true;
                             });
    return;
  }
  bool endReply = false;
  res.set_content(Reply(path, behaviour, content, endReply), "application/octet-stream");
}

void TestServer::ServeBatch(const httplib::Request& req, httplib::Response& res) {
  Request record{"POST", req.path, req.get_header_value("User-Agent"), {}};
  const std::string prefix = "files=";
  if (req.body.compare(0, prefix.size(), prefix) != 0) {
    res.status = 400;
    res.set_content("no files field", "text/plain");
    Record(record);
    return;
  }
  record.batchNames = Split(Bunzip2(PercentDecode(req.body.substr(prefix.size()))), '*');
  Record(record);
  std::string reply;
  for (const std::string& name : record.batchNames) {
    std::string content;
    std::string path = name;
    std::replace(path.begin(), path.end(), '\\', '/');
    {
      std::lock_guard lock(mutex_);
      const auto found = objects_.find(path);
      if (found == objects_.end()) {
        reply += "Missing " + name;
        break;
      }
      content = found->second;
    }
    bool endReply = false;
    reply += Reply(name, BehaviourFor(path), content, endReply);
    if (endReply) break;
  }
  res.set_content(reply, "application/octet-stream");
}

}  // namespace orvalis::test

/*
 * Runs nginx, PHP-FPM and Traffic Server as child processes on loopback, from configuration
 * written into a folder per instance. The NginxOrigin and TrafficServerCache constructors write
 * that configuration, then give ServerProcess a command line and a readiness check; it spawns the
 * program and blocks until the check holds. OnFreePort wraps the writing and the start together,
 * because the port is part of the configuration. The origin has to exist before the cache, whose
 * files contain the origin's port. NginxOrigin::Requests later parses the access log in the format
 * that NginxConfiguration sets.
 */
#include "web_stack.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "fixtures.h"

// POSIX leaves this declaration to the program. ServerProcess copies the entries so that a child
// inherits the test's environment.
extern char** environ;

namespace orvalis::test {
namespace {

namespace fs = std::filesystem;

// Port 0 is a valid argument: FreePort binds to it to let the system choose. Both fields are in
// network byte order, hence htonl and htons.
sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  return address;
}

// The first program among `names` in the folders of PATH and the system's sbin folders.
std::string FindProgram(const std::vector<std::string>& names) {
  std::vector<std::string> folders;
  // An unset PATH becomes an empty text, since a string cannot be built from a null pointer.
  std::istringstream path(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "");
  for (std::string folder; std::getline(path, folder, ':');) folders.push_back(folder);
  // Appended last, so a program on PATH wins. Servers often live in sbin folders, which an
  // ordinary user's PATH may lack.
  folders.insert(folders.end(), {"/usr/sbin", "/usr/local/sbin", "/usr/bin"});
  // Names are the outer loop, so an earlier name found in any folder beats a later one: a plain
  // php-fpm in /usr/bin is preferred to a php-fpm8.2 in the first folder of PATH.
  for (const std::string& name : names) {
    for (const std::string& folder : folders) {
      // With an error code, a missing or unreadable folder is passed over instead of ending the
      // search with an exception.
      std::error_code error;
      if (!fs::is_directory(folder, error)) continue;
      for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string file = entry.path().filename().string();
        // "php-fpm*" stands for php-fpm8.2 and its kin.
        const bool matches =
            name.back() == '*' ? file.rfind(name.substr(0, name.size() - 1), 0) == 0 : file == name;
        if (matches && ::access(entry.path().c_str(), X_OK) == 0) return entry.path().string();
      }
    }
  }
  throw std::runtime_error("no " + names.front() + " program found (see scripts/install-deps)");
}

// What the origin says caches may do with what it serves.
constexpr const char* kImmutable = "public, max-age=31536000, immutable";
// A cache may keep the reply but has to ask the origin before each reuse; `etag on` lets the
// origin confirm it without sending the body again.
constexpr const char* kRevalidate = "max-age=0, must-revalidate";
constexpr const char* kAnHour = "public, max-age=3600";

std::string NginxConfiguration(const std::string& webRoot, const std::string& folder, int port,
                               const OriginOptions& options) {
  std::ostringstream c;
  // Without daemon and master mode nginx is a single foreground process, so the pid that
  // ServerProcess holds is the one serving, and killing it leaves no worker behind. Requests
  // depends on the order of the fields in log_format; the range comes last, in quotes, so that it
  // can be read as the rest of the line.
  c << "daemon off;\nmaster_process off;\npid " << folder << "/nginx.pid;\n"
    << "error_log " << folder << "/nginx-error.log warn;\n"
    << "events { worker_connections 256; }\nhttp {\n"
    << "  log_format requests '$request_method $uri $status $body_bytes_sent \"$http_range\"';\n"
    << "  access_log " << folder << "/access.log requests;\n";
  // nginx's built-in temporary folders may not be writable for the user running the tests, so each
  // is moved into the instance's folder.
  for (const char* temporary : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
    c << "  " << temporary << "_temp_path " << folder << "/" << temporary << ";\n";
  }
  // Of the static files only .xml matches gzip_types, so the list is compressed in transit while
  // .bz2 objects go out as they are. `gzip_proxied any` extends this to requests that arrive
  // through a proxy such as the cache.
  c << "  types { application/octet-stream bz2; text/xml xml; }\n"
    << "  default_type application/octet-stream;\n  sendfile on;\n"
    << "  server {\n    listen 127.0.0.1:" << port << ";\n    root " << webRoot << ";\n"
    << "    etag on;\n    gzip on;\n    gzip_types text/xml;\n    gzip_vary on;\n    gzip_proxied "
       "any;\n";
  if (!options.ranges) c << "    max_ranges 0;\n";
  const char* named = options.namedTreeCached ? kAnHour : kRevalidate;
  // `always` puts the header on error replies too; nginx would otherwise add it to certain
  // successful and redirect statuses only.
  c << "    location / { add_header Cache-Control \"" << named << "\" always; }\n";
  // An exact location wins over the prefix `/`, so the list and its signature are asked for again
  // even when the rest of the named tree gets an hour.
  for (const char* list : {"/files.xml", "/files.xml.sig"}) {
    c << "    location = " << list << " { add_header Cache-Control \"" << kRevalidate
      << "\" always; }\n";
  }
  // 31536000 s is 365 days, during which a cache need not ask again. The block stays open until
  // the optional rate limit is written, so the limit applies to o/ alone.
  c << "    location /o/ { add_header Cache-Control \"" << kImmutable << "\" always;";
  if (options.objectRate > 0) c << " limit_rate " << options.objectRate << ";";
  // The exact location wins over the `\.php$` pattern, so download.php is the one script that runs
  // and other .php paths answer 404. $realpath_root resolves a linked web root, so PHP gets the
  // real folder's path. A temporary file size of 0 keeps nginx from spooling replies to disk.
  c << " }\n"
    << "    location = /download.php {\n      client_max_body_size 4m;\n"
    << "      include /etc/nginx/fastcgi_params;\n"
    << "      fastcgi_pass unix:" << folder << "/php-fpm.sock;\n"
    << "      fastcgi_param SCRIPT_FILENAME $realpath_root/download.php;\n"
    << "      fastcgi_max_temp_file_size 0;\n    }\n"
    << "    location ~ \\.php$ { return 404; }\n"
    << "    location ~ (/\\.orvalis-publish|\\.publishing)$ { return 404; }\n"
    << "  }\n}\n";
  return c.str();
}

// The listen path has to equal the fastcgi_pass socket in NginxConfiguration. `daemonize = no`
// keeps the program a direct child that ServerProcess can wait for.
std::string PhpFpmConfiguration(const std::string& folder) {
  return "[global]\npid = " + folder + "/php-fpm.pid\nerror_log = " + folder +
         "/php-fpm.log\ndaemonize = no\n[origin]\nlisten = " + folder +
         "/php-fpm.sock\npm = static\npm.max_children = 2\n";
}

// The search resumes behind the inserted text, so `to` may contain `from`: replacing "a" by "aa"
// in "aa" gives "aaaa" and ends. `from` must not be empty, as an empty text is found at every
// position.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Writes the instance's configuration under `folder`/etc: each file is the shipped one of its
// name (server/trafficserver/) followed by the instance's own (tests/support/trafficserver/:
// its port, its folders, no change of user), with the example addresses made this instance's
// and its origin's. Returns the runroot file.
std::string WriteTrafficServerInstance(const std::string& folder, int port, int originPort) {
  const std::string etc = folder + "/etc";
  for (const char* sub : {"/etc", "/cache", "/log", "/run"}) fs::create_directories(folder + sub);
  // The union of both folders' names: a file present in just one of them is still written, and one
  // present in both is written once.
  std::set<std::string> names;
  for (const char* from : {TRAFFIC_SERVER_CONFIGURATION, TRAFFIC_SERVER_INSTANCE}) {
    for (const auto& entry : fs::directory_iterator(from)) names.insert(entry.path().filename());
  }
  const auto part = [](const char* from, const std::string& name) {
    const std::string path = std::string(from) + "/" + name;
    return fs::exists(path) ? ReadFile(path) : std::string();
  };
  for (const std::string& name : names) {
    std::string text =
        part(TRAFFIC_SERVER_CONFIGURATION, name) + part(TRAFFIC_SERVER_INSTANCE, name);
    // The /orvalis/ folder is replaced together with the host, because the test servers answer at
    // the root of their address.
    text = Replaced(text, "https://cdn.example.org/orvalis/",
                    "http://127.0.0.1:" + std::to_string(port) + "/");
    text = Replaced(text, "https://updates.example.org/orvalis/",
                    "http://127.0.0.1:" + std::to_string(originPort) + "/");
    text = Replaced(Replaced(text, "@PORT@", std::to_string(port)), "@FOLDER@", folder);
    WriteFile(etc + "/" + name, text);
  }
  return etc + "/runroot.yaml";
}

// Starts a server on a free port; `start` writes its configuration for the port and starts it.
// A port taken between the asking and the start makes it try another.
template <typename Start>
int OnFreePort(const Start& start) {
  // Every std::runtime_error from `start` counts as a failed attempt, whatever its cause; the
  // third goes to the caller. Each attempt asks for a new port.
  for (int attempt = 1;; ++attempt) {
    const int port = FreePort();
    try {
      start(port);
      return port;
    } catch (const std::runtime_error&) {
      if (attempt == 3) throw;
    }
  }
}

}  // namespace

// Binding to port 0 makes the system pick a port, which getsockname then reads back. The socket is
// closed before returning so that the server can bind the port itself.
int FreePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = Loopback(0);
  ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(s);
  return ntohs(address.sin_port);
}

bool Accepts(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in address = Loopback(port);
  const bool ok = ::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(s);
  return ok;
}

// A constructor that throws gets no destructor call, so each failing path here has to reap the
// child itself.
ServerProcess::ServerProcess(const std::vector<std::string>& argv, const std::string& log,
                             const std::function<bool()>& ready,
                             const std::vector<std::string>& extraEnvironment) {
  std::vector<char*> environment;
  for (char** e = environ; *e != nullptr; ++e) environment.push_back(*e);
  // The pointers are borrowed from the caller's strings, which outlive the spawn call; the spawn
  // does not modify them.
  for (const std::string& e : extraEnvironment) environment.push_back(const_cast<char*>(e.c_str()));
  environment.push_back(nullptr);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child performs these in order: output is opened first, then copied to descriptor 2, so
  // both streams share one log. Appending keeps the output of an earlier attempt.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // posix_spawnp returns its error number instead of setting errno, which is why strerror gets the
  // result.
  const int spawned =
      ::posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environment.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(spawned));
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!ready()) {
    // When the child has ended, this waitpid also reaps it, so the kill with signal 0 below finds
    // no such process. After a timeout the child still exists and has to be killed and reaped.
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_ || std::chrono::steady_clock::now() > deadline) {
      const bool ended = ::kill(pid_, 0) != 0;
      if (!ended) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
      }
      pid_ = -1;
      throw std::runtime_error(argv[0] + (ended ? " ended" : " was not ready in 20 s") + "; see " +
                               log);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

ServerProcess::~ServerProcess() {
  // A pid of -1 would make kill signal every process this user may signal, and 0 the whole process
  // group.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

NginxOrigin::NginxOrigin(const std::string& webRoot, const std::string& folder,
                         OriginOptions options)
    : folder_(folder) {
  fs::create_directories(folder);
  const std::string socket = folder + "/php-fpm.sock";
  WriteFile(folder + "/php-fpm.conf", PhpFpmConfiguration(folder));
  std::vector<std::string> php = {FindProgram({"php-fpm", "php-fpm*"}), "-F", "-y",
                                  folder + "/php-fpm.conf"};
  if (::geteuid() == 0) php.push_back("-R");  // the test's own files, as whoever runs it
  // PHP-FPM starts first and counts as ready once its socket file exists, so nginx has something
  // to pass requests to from its first moment.
  php_ = std::make_unique<ServerProcess>(php, folder + "/php-fpm.out",
                                         [&] { return fs::exists(socket); });
  const std::string nginx = FindProgram({"nginx"});
  port_ = OnFreePort([&](int port) {
    WriteFile(folder + "/nginx.conf", NginxConfiguration(webRoot, folder, port, options));
    // -e names the error log nginx uses before it has read its configuration; the built-in path
    // may not be writable.
    nginx_ = std::make_unique<ServerProcess>(
        std::vector<std::string>{nginx, "-c", folder + "/nginx.conf", "-p", folder, "-e",
                                 folder + "/nginx-error.log"},
        folder + "/nginx.out", [port] { return Accepts(port); });
  });
}

std::vector<LoggedRequest> NginxOrigin::Requests() const {
  std::vector<LoggedRequest> requests;
  std::istringstream lines(ReadFile(folder_ + "/access.log"));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    LoggedRequest r;
    std::string range;
    fields >> r.method >> r.path >> r.status >> r.bodyBytes;
    std::getline(fields >> std::ws, range);
    // nginx logs a missing header as "-". Otherwise the two quotes are cut off: "bytes=0-99" with
    // its quotes has 12 characters, and the 10 from index 1 remain.
    r.range = range.size() >= 2 && range != "\"-\"" ? range.substr(1, range.size() - 2) : "";
    requests.push_back(r);
  }
  return requests;
}

TrafficServerCache::TrafficServerCache(const NginxOrigin& origin, const std::string& folder) {
  const std::string diagnostics = folder + "/log/diags.log";
  port_ = OnFreePort([&](int port) {
    // An old diags.log could already hold "cache enabled" and make the readiness check pass too
    // early, so each attempt starts from nothing. Whatever the caller kept in `folder` is lost.
    fs::remove_all(folder);
    const std::string runroot = WriteTrafficServerInstance(folder, port, origin.Port());
    // Ready once the cache is (requests before that would pass it by) and the port listens.
    server_ = std::make_unique<ServerProcess>(
        std::vector<std::string>{FindProgram({"traffic_server"}), "--run-root=" + runroot},
        folder + "/traffic_server.out", [&, port] {
          return fs::exists(diagnostics) &&
                 ReadFile(diagnostics).find("cache enabled") != std::string::npos && Accepts(port);
        });
  });
}

}  // namespace orvalis::test

"""The servers the engine is measured against: nginx with PHP-FPM behind it on loopback, as an
operator would run them, and a proxy that adds a round trip to every request. The servers run
as an unprivileged user; when the benchmark itself runs as root they are started as nobody."""

import asyncio
import glob
import os
import pwd
import shutil
import subprocess
import threading
import time

from .common import ROOT, Work, accepts, free_port

NGINX_CONF = """
daemon off;
master_process on;
worker_processes 1;
pid {work}/nginx.pid;
error_log {work}/nginx-error.log warn;
events {{ worker_connections 256; }}
http {{
  log_format bytes '$uri $status $body_bytes_sent "$http_range"';
  {access_log}
  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000;
  client_body_temp_path {work}/body;
  fastcgi_temp_path {work}/fastcgi;
  proxy_temp_path {work}/proxy;
  uwsgi_temp_path {work}/uwsgi;
  scgi_temp_path {work}/scgi;
  types {{ application/octet-stream bz2; text/xml xml; }}
  server {{
    listen 127.0.0.1:{port};
    root {web};
    etag on;
    {limit}
    # The shipped example's headers: what lies under o/ never changes, the rest is asked again.
    location / {{ add_header Cache-Control "max-age=0, must-revalidate" always; }}
    location ~ ^/(.*/)?o/ {{ add_header Cache-Control "public, max-age=31536000, immutable" always; }}
    location ~ /download\\.php$ {{
      client_max_body_size 16m;
      include /etc/nginx/fastcgi_params;
      fastcgi_pass unix:{work}/php-fpm.sock;
      fastcgi_param SCRIPT_FILENAME $realpath_root$fastcgi_script_name;
      fastcgi_buffer_size 64k;
      fastcgi_buffers 64 64k;
      fastcgi_busy_buffers_size 128k;
      fastcgi_max_temp_file_size 0;
    }}
  }}
}}
"""

PHP_FPM_CONF = """
[global]
pid = {work}/php-fpm.pid
error_log = {work}/php-fpm.log
daemonize = no
[bench]
listen = {work}/php-fpm.sock
pm = static
pm.max_children = 2
"""

UNPRIVILEGED = "nobody"


def find_php_fpm():
    """The PHP-FPM program, whatever PHP version the machine has ("php-fpm8.2" on Debian 12)."""
    found = shutil.which("php-fpm")
    if found:
        return found
    folders = os.environ.get("PATH", "").split(os.pathsep) + ["/usr/sbin", "/usr/local/sbin"]
    for folder in folders:
        candidates = sorted(glob.glob(os.path.join(folder, "php-fpm[0-9]*")))
        if candidates:
            return candidates[-1]
    raise RuntimeError("no PHP-FPM program found (install php-fpm)")


def unprivileged(command, folder):
    """`command` as the unprivileged user when we are root, with `folder` made its own."""
    if os.geteuid() != 0:
        return command
    user = pwd.getpwnam(UNPRIVILEGED)
    for dirpath, dirnames, filenames in os.walk(folder):
        os.chown(dirpath, user.pw_uid, user.pw_gid)
        for name in filenames:
            os.chown(os.path.join(dirpath, name), user.pw_uid, user.pw_gid)
    return ["setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}", "--clear-groups",
            "--reset-env", *command]


class WebServer:
    """nginx serving `web` on a loopback port (optionally rate-limited) with PHP-FPM behind;
    with `access_log`, each request's path, status, body bytes sent and Range header go to
    `self.access_log`."""

    def __init__(self, web, name, limit_rate=None, access_log=False):
        self.dir = Work.path / "servers" / name
        shutil.rmtree(self.dir, ignore_errors=True)
        self.dir.mkdir(parents=True)
        self.port = free_port()
        (self.dir / "php-fpm.conf").write_text(PHP_FPM_CONF.format(work=self.dir))
        limit = f"limit_rate {limit_rate};" if limit_rate else ""
        self.access_log = self.dir / "access.log"
        log = f"access_log {self.access_log} bytes;" if access_log else "access_log off;"
        (self.dir / "nginx.conf").write_text(
            NGINX_CONF.format(work=self.dir, port=self.port, web=web, limit=limit, access_log=log))
        php = unprivileged([find_php_fpm(), "-F", "-y", str(self.dir / "php-fpm.conf")], self.dir)
        nginx = unprivileged([shutil.which("nginx") or "/usr/sbin/nginx", "-c", str(self.dir / "nginx.conf"), "-p", str(self.dir),
                              "-e", str(self.dir / "nginx-error.log")], self.dir)
        self.php = subprocess.Popen(php, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.nginx = subprocess.Popen(nginx, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 10
        while time.time() < deadline:
            if (self.dir / "php-fpm.sock").exists() and accepts(self.port):
                return
            time.sleep(0.05)
        self.stop()
        raise RuntimeError("nginx or php-fpm did not start; see " + str(self.dir))

    @property
    def url(self):
        return f"http://127.0.0.1:{self.port}/"

    def logged_lines(self):
        """How many requests the access log holds so far."""
        return len(self.access_log.read_text().splitlines()) if self.access_log.exists() else 0

    def bytes_sent(self, since, prefix, suffixes):
        """Body bytes sent, after the first `since` logged requests, for paths that start with
        `prefix` and end with one of `suffixes`."""
        time.sleep(0.2)  # nginx logs a request once its connection is done with it
        fields = [line.split() for line in self.access_log.read_text().splitlines()[since:]]
        return sum(int(f[2]) for f in fields if f[0].startswith(prefix) and f[0].endswith(suffixes))

    def stop(self):
        for p in (self.nginx, self.php):
            p.terminate()
            p.wait()


class DelayProxy:
    """A TCP proxy on loopback that holds every chunk from the client for `delay` seconds
    before passing it on: each request pays one added round trip, as on a real network."""

    def __init__(self, upstream_port, delay):
        self.upstream_port, self.delay = upstream_port, delay
        self.port = free_port()
        self.loop = asyncio.new_event_loop()
        self.ready = threading.Event()
        threading.Thread(target=self._serve, daemon=True).start()
        self.ready.wait()

    def _serve(self):
        asyncio.set_event_loop(self.loop)

        async def pipe(reader, writer, delay):
            try:
                while data := await reader.read(65536):
                    if delay:
                        await asyncio.sleep(delay)
                    writer.write(data)
                    await writer.drain()
            except (ConnectionError, asyncio.CancelledError):
                pass
            finally:
                writer.close()

        async def handle(client_reader, client_writer):
            up_reader, up_writer = await asyncio.open_connection("127.0.0.1", self.upstream_port)
            await asyncio.gather(pipe(client_reader, up_writer, self.delay),
                                 pipe(up_reader, client_writer, 0))

        async def main():
            server = await asyncio.start_server(handle, "127.0.0.1", self.port)
            self.ready.set()
            async with server:
                await server.serve_forever()

        self.loop.run_until_complete(main())

    @property
    def url(self):
        return f"http://127.0.0.1:{self.port}/"


# The shipped cache configuration, and what makes it one instance on loopback (shared with the
# tests' web_stack): each file of the instance's etc/ is the shipped file of that name followed
# by the instance's, with @PORT@, @FOLDER@ and the example addresses replaced.
TRAFFIC_SERVER_CONFIGURATION = ROOT / "server" / "trafficserver"
TRAFFIC_SERVER_INSTANCE = ROOT / "tests" / "support" / "trafficserver"


class TrafficServer:
    """Apache Traffic Server in front of `origin` (a WebServer), with the configuration of
    server/trafficserver/ and an empty cache of its own."""

    def __init__(self, origin, name):
        self.dir = Work.path / "servers" / name
        shutil.rmtree(self.dir, ignore_errors=True)
        etc = self.dir / "etc"
        for sub in ("etc", "cache", "log", "run"):
            (self.dir / sub).mkdir(parents=True)
        self.port = free_port()
        parts = (TRAFFIC_SERVER_CONFIGURATION, TRAFFIC_SERVER_INSTANCE)
        for name in sorted({p.name for folder in parts for p in folder.iterdir()}):
            text = "".join((f / name).read_text() for f in parts if (f / name).exists())
            text = (text.replace("https://cdn.example.org/orvalis/", self.url)
                    .replace("https://updates.example.org/orvalis/", origin.url)
                    .replace("@PORT@", str(self.port)).replace("@FOLDER@", str(self.dir)))
            (etc / name).write_text(text)
        d = self.dir
        program = shutil.which("traffic_server") or "/usr/bin/traffic_server"
        self.process = subprocess.Popen([program, f"--run-root={etc / 'runroot.yaml'}"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        diagnostics = d / "log" / "diags.log"
        deadline = time.time() + 20
        while time.time() < deadline:
            # Ready once its cache is (requests before that would pass it by) and it listens.
            if (diagnostics.exists() and "cache enabled" in diagnostics.read_text()
                    and accepts(self.port)):
                return
            time.sleep(0.05)
        self.stop()
        raise RuntimeError("traffic_server did not start; see " + str(d))

    @property
    def url(self):
        return f"http://127.0.0.1:{self.port}/"

    def stop(self):
        self.process.kill()
        self.process.wait()

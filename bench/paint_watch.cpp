// paint_watch: how long a program takes from its start until its windows are on the screen.
//
//   paint_watch COUNT PROGRAM [ARGUMENTS...]
//
// Starts PROGRAM and watches the display: once COUNT top-level windows have been drawn into
// (the first damage each reports), prints the seconds since the start, ends the
// program with SIGTERM and exits 0. Exits 1 when the program ends first or nothing shows
// within 30 seconds.

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>

// Input-only windows cannot be watched, and a window may be gone before it is: neither matters.
int IgnoreError(Display*, XErrorEvent*) { return 0; }

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: paint_watch COUNT PROGRAM [ARGUMENTS...]\n");
    return 2;
  }
  const size_t wanted = std::strtoul(argv[1], nullptr, 10);
  Display* display = XOpenDisplay(nullptr);
  int damageEvent = 0, damageError = 0;
  if (display == nullptr || !XDamageQueryExtension(display, &damageEvent, &damageError)) {
    std::fprintf(stderr, "paint_watch: no display with the damage extension\n");
    return 1;
  }
  XSetErrorHandler(IgnoreError);
  const Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  // Drawing anywhere on the screen is reported on the root window, rectangle by rectangle.
  XDamageCreate(display, root, XDamageReportRawRectangles);
  XSync(display, False);

  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    execvp(argv[2], argv + 2);
    std::perror(argv[2]);
    _exit(127);
  }
  // The mapped top-level windows and where they are; and those drawn into since their mapping.
  std::map<Window, XRectangle> mapped;
  std::map<Window, bool> drawn;
  const int fd = ConnectionNumber(display);
  while (drawn.size() < wanted) {
    if (waitpid(child, nullptr, WNOHANG) == child) {
      std::fprintf(stderr, "paint_watch: %s ended before its windows showed\n", argv[2]);
      return 1;
    }
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(30)) {
      std::fprintf(stderr, "paint_watch: %zu of %zu windows drawn after 30 s\n", drawn.size(),
                   wanted);
      kill(child, SIGKILL);
      return 1;
    }
    if (XPending(display) == 0) {
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(fd, &readable);
      timeval wait{0, 10'000};
      select(fd + 1, &readable, nullptr, nullptr, &wait);
      continue;
    }
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == MapNotify && event.xmap.event == root) {
      XWindowAttributes attributes;
      if (XGetWindowAttributes(display, event.xmap.window, &attributes) &&
          attributes.c_class == InputOutput) {
        mapped[event.xmap.window] = {static_cast<short>(attributes.x),
                                     static_cast<short>(attributes.y),
                                     static_cast<unsigned short>(attributes.width),
                                     static_cast<unsigned short>(attributes.height)};
      }
    } else if (event.type == damageEvent + XDamageNotify) {
      const XRectangle& area = reinterpret_cast<XDamageNotifyEvent*>(&event)->area;
      for (const auto& [window, place] : mapped) {
        if (area.x < place.x + place.width && place.x < area.x + area.width &&
            area.y < place.y + place.height && place.y < area.y + area.height) {
          drawn[window] = true;
        }
      }
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.4f\n", seconds);
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  return 0;
}

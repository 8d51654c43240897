// The main of test programs that need a display: without one, the program runs itself again
// under xvfb-run, so that `scripts/test` stays the one command. Listing the tests needs none.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  bool listing = false;
  for (int i = 1; i < argc; ++i)
    listing = listing || std::strstr(argv[i], "--gtest_list") != nullptr;
  const char* display = std::getenv("DISPLAY");
  if (!listing && (display == nullptr || *display == '\0')) {
    std::vector<char*> again = {const_cast<char*>("xvfb-run"), const_cast<char*>("-a"),
                                const_cast<char*>("-s"),
                                const_cast<char*>("-screen 0 1600x1200x24")};
    for (int i = 0; i < argc; ++i) again.push_back(argv[i]);
    again.push_back(nullptr);
    ::execvp("xvfb-run", again.data());
    std::perror("xvfb-run");
    return 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  if (!listing) {
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(&argc, &argv)) {
      std::fprintf(stderr, "no display could be opened\n");
      return 1;
    }
  }
  return RUN_ALL_TESTS();
}

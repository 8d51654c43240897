/*
 * Checks the platform layer one piece at a time: text tables, program header recognition, UTF
 * conversion, threads, process spawning and fonts registered for this process alone. The thread
 * tests first bind the test's own thread as the main one, then start a worker whose posted calls
 * run only while the test serves them or waits for it. Some tests touch process-wide state, such
 * as the post notifier, the termination request and fontconfig's application fonts. The spawning
 * test therefore blocks its signals in a thread of its own.
 */
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "platform/executable_format.h"
#include "platform/files.h"
#include "platform/main_thread.h"
#include "platform/private_font.h"
#include "platform/process.h"
#include "platform/string_table.h"
#include "platform/text.h"
#include "platform/text_list.h"
#include "platform/thread.h"
#include "test_data.h"

namespace orvalis::platform {
namespace {

TEST(StringTable, CarriesBothLanguageBlocksOfThirtyTwoTexts) {
  const StringTable& table = BuiltInStringTable();
  const auto english = LoadTextBlock(table, 0);
  const auto russian = LoadTextBlock(table, 100);
  ASSERT_EQ(english.size(), 32u);
  ASSERT_EQ(russian.size(), 32u);
  EXPECT_EQ(english[0], u"Cambria|Cambria");
  EXPECT_EQ(english[4], u"Downloading ");
  EXPECT_EQ(english[7], u"All files are up to date, You may start the game");
  EXPECT_EQ(english[16],
            u"FILE IN USE!\n\nYour game is running or file is being used by a different "
            u"application. Please close the game first and try again!");
  EXPECT_EQ(russian[4], u"Загружаем ");
  EXPECT_EQ(russian[8], u"Загружаем апдейт лист");
  EXPECT_EQ(english[18], u"Updating the launcher…");
  EXPECT_EQ(russian[18], u"Обновление лаунчера…");
  // Sentences are glued from fragments that carry their own spaces: "Resuming " + "big.dat" + " at
  // " + "1.2 GB". A table entry that loses a leading or trailing space fails here.
  EXPECT_EQ(english[19] + u"big.dat" + english[20] + u"1.2 GB", u"Resuming big.dat at 1.2 GB");
  EXPECT_EQ(english[21] + u"8" + english[23] + u": big.dat (2/5)",
            u"Download interrupted, trying again in 8 s: big.dat (2/5)");
  EXPECT_EQ(russian[24] + u"12" + russian[23], u"Нет данных от сервера уже 12 с");
  EXPECT_EQ(u"1 " + russian[25] + russian[27] + u"32 " + russian[25], u"1 МБ из 32 МБ");
  EXPECT_EQ(russian[30], u"Не удалось запустить игру");
  EXPECT_EQ(english[31] + u"big.dat", u"Patching big.dat");
  EXPECT_EQ(russian[31] + u"big.dat", u"Применяем патч к big.dat");
  // A base identifier with no entries gives an empty block, not an exception.
  EXPECT_TRUE(LoadTextBlock(table, 200).empty());
}

TEST(ExecutableFormat, NamesTheSystemAndProcessorOfAProgramHeader) {
  using test::ProgramHeader;
  // An ELF machine without a name of its own is shown by its decimal number: 0x28 is 40, hence
  // "linux-40". Cut 19 bytes long, an ELF header keeps only the first of the two machine bytes at
  // offset 18. In the "PE beyond" row, 2 + 0x3A bytes reach offset 0x3C, where the position of the
  // PE header is read, and that points far past the end.
  const struct {
    std::string header;
    std::optional<std::string> system;
  } rows[] = {
      {ProgramHeader("elf", 0x3E), "linux-x86_64"},
      {ProgramHeader("elf", 0xB7), "linux-arm64"},
      {ProgramHeader("elf", 0x03), "linux-x86"},
      {ProgramHeader("elf", 0x28), "linux-40"},
      {ProgramHeader("pe", 0x8664), "windows-x86_64"},
      {ProgramHeader("pe", 0x014C), "windows-x86"},
      {ProgramHeader("pe", 0xAA64), "windows-arm64"},
      {ProgramHeader("elf", 0x3E).substr(0, 19), std::nullopt},             // cut short
      {ProgramHeader("pe", 0x8664).substr(0, 0x44), std::nullopt},          // no machine
      {"MZ" + std::string(0x3A, '\0') + "\xff\xff\xff\x7f", std::nullopt},  // PE beyond
      {[] {
         std::string bigEndian = ProgramHeader("elf", 0x3E);
         // Byte 5 of an ELF header is its byte order, and 2 means big-endian, so the machine field
         // can't be read as little-endian.
         bigEndian[5] = 2;
         return bigEndian;
       }(),
       std::nullopt},
      {"#!/bin/sh\nexec wine launcher.exe\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(ExecutableSystem(row.header), row.system) << row.system.value_or("none");
  }
#ifdef _WIN32
  EXPECT_EQ(ThisProgramSystem(), "windows-x86_64");
#else
  EXPECT_EQ(ThisProgramSystem(), "linux-x86_64");
#endif
}

TEST(StringTable, BlockEndsAtFirstEmptyOrMissingIdentifier) {
  // Identifier 1 is present but empty, so the block from 0 ends there and never reaches "c" at 2.
  // The block from 5 ends because 6 is missing; its text also shows that a doubled backslash
  // becomes one and \n becomes a line break.
  const StringTable table = ParseStringTable("0\ta\n1\t\n2\tc\n5\tx\\\\y\\n\n");
  EXPECT_EQ(LoadTextBlock(table, 0), std::vector<std::u16string>{u"a"});
  EXPECT_EQ(LoadTextBlock(table, 5), std::vector<std::u16string>{u"x\\y\n"});
  EXPECT_THROW(ParseStringTable("7 no tab\n"), std::runtime_error);
  // An identifier given twice is an error; neither text silently wins.
  EXPECT_THROW(ParseStringTable("1\ta\n1\tb\n"), std::runtime_error);
}

TEST(Text, Utf8RoundTripAndReplacementOfBadBytes) {
  const std::u16string wide = u"Проверка \U0001F600 x";
  EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(wide)), wide);
  // The literal is split because a hex escape would otherwise take the following b as another
  // digit.
  EXPECT_EQ(Utf8ToUtf16("a\xFF"
                        "b"),
            u"a\uFFFDb");
  // Half of a surrogate pair has no UTF-8 form, so it becomes U+FFFD, whose bytes are EF BF BD.
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
  // ASCII runs between other units, a pair and a lone low surrogate.
  EXPECT_EQ(Utf16ToUtf8(u"ab\u0416c\U0001F600d"),
            "ab\xD0\x96"
            "c\xF0\x9F\x98\x80"
            "d");
  EXPECT_EQ(Utf16ToUtf8(u"a" + std::u16string(1, char16_t(0xDC00)) + u"b"),
            "a\xEF\xBF\xBD"
            "b");
}

TEST(TextList, OutOfRangeIndexRaisesListIndexError) {
  LockedTextList list({u"a"});
  EXPECT_EQ(list.At(0), u"a");
  EXPECT_THROW(list.At(1), std::out_of_range);
}

class Worker : public TThread {
 public:
  // The thread must end here, while this class's members still exist: Execute and the calls it
  // posts use them through this.
  ~Worker() override { StopAndWait(); }
  std::atomic<int> synchronized{0};
  std::atomic<int> queued{0};
  // Needs no atomic: the test reads it only after WaitFor.
  bool sawStop = false;

 protected:
  void Execute() override {
    for (int i = 0; i < 100; ++i) {
      Synchronize([this] {
        EXPECT_TRUE(IsMainThread());
        ++synchronized;
      });
      Queue([this] { ++queued; });
    }
    while (!Terminated()) std::this_thread::yield();
    sawStop = true;
  }
};

TEST(Thread, WaitForServesCallsOfTheWorkerOnTheMainThread) {
  BindMainThread();
  Worker worker;
  worker.Start();
  while (worker.synchronized < 100) ServePendingCalls();
  worker.Terminate();
  worker.WaitFor();
  // The loop above ends with the hundredth synchronized call, but the worker posts its last queued
  // call after that one, so it may still be pending.
  ServePendingCalls();
  EXPECT_EQ(worker.queued, 100);
  EXPECT_TRUE(worker.sawStop);
}

TEST(Thread, DestroyingARunningThreadAsksItToStopAndWaits) {
  BindMainThread();
  // A thread that runs until it is asked to stop, and says when it has seen the request.
  struct Runner : TThread {
    explicit Runner(std::atomic<bool>& stopped) : stopped(stopped) {}
    ~Runner() override { StopAndWait(); }
    // Refers to a flag outside the object, so the test can read it once the Runner is gone.
    std::atomic<bool>& stopped;
    std::atomic<bool> running{false};
    void Execute() override {
      running = true;
      while (!Terminated()) std::this_thread::yield();
      // Still alive when the destructor returns only if it was not waited for.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      stopped = true;
    }
  };
  std::atomic<bool> stopped{false};
  auto runner = std::make_unique<Runner>(stopped);
  runner->Start();
  while (!runner->running) std::this_thread::yield();
  runner.reset();
  EXPECT_TRUE(stopped);
}

TEST(Thread, SynchronizeRethrowsInTheCaller) {
  BindMainThread();
  struct Thrower : TThread {
    ~Thrower() override { StopAndWait(); }
    bool caught = false;
    void Execute() override {
      try {
        Synchronize([] { throw std::runtime_error("boom"); });
      } catch (const std::runtime_error&) {
        caught = true;
      }
    }
  } thrower;
  thrower.Start();
  // The main thread does nothing but wait, so this wait has to run the posted call, and the
  // exception it throws must travel back to the worker.
  thrower.WaitFor();
  EXPECT_TRUE(thrower.caught);
}

// A queued call that fails must not take the calls behind it along: a worker may be waiting for
// one of them.
TEST(MainThread, ACallThatThrowsLeavesTheCallsBehindItToRun) {
  BindMainThread();
  struct Poster : TThread {
    ~Poster() override { StopAndWait(); }
    bool synchronized = false;
    void Execute() override {
      Queue([] { throw std::runtime_error("a failing call"); });
      Synchronize([this] { synchronized = true; });
    }
  } poster;
  poster.Start();
  int failures = 0;
  while (!poster.Finished()) {
    try {
      // The queued call's exception leaves through here. The loop then serves again, since the
      // worker is still blocked in Synchronize behind it.
      ServeUntil([&] { return poster.Finished(); });
    } catch (const std::runtime_error&) {
      ++failures;
    }
  }
  poster.WaitFor();
  EXPECT_EQ(failures, 1);
  EXPECT_TRUE(poster.synchronized);
}

// A toolkit's main loop learns of a wake-up (a request to end) through the post notifier.
TEST(MainThread, AWakeUpReachesThePostNotifier) {
  BindMainThread();
  int notified = 0;
  SetPostNotifier([&] { ++notified; });
  RequestTerminate();
  // The notifier captures a local by reference, so it must be cleared before the test returns.
  SetPostNotifier(nullptr);
  EXPECT_EQ(notified, 1);
  EXPECT_TRUE(TerminateRequested());
}

// The family and file that fontconfig picks for the face `face`.
std::pair<std::string, std::string> Match(const std::string& face) {
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(face.c_str()));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  // Fontconfig expects both substitutions before a match. The match is the nearest font, not
  // necessarily one with the requested name.
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcChar8* family = nullptr;
  FcChar8* file = nullptr;
  std::pair<std::string, std::string> found;
  if (match != nullptr && FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch &&
      FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
    // Both strings belong to the match, so they are copied before it is destroyed.
    found = {reinterpret_cast<char*>(family), reinterpret_cast<char*>(file)};
  }
  if (match != nullptr) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return found;
}

TEST(Process, ASpawnedProgramStartsWithNoSignalBlocked) {
  // Whatever the spawning thread blocks (a library's thread, say), the game must be stoppable.
  char folder[] = "/tmp/orvalis-spawn-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  // The mask is set in a short-lived thread, so the test's main thread keeps its own.
  std::thread([&] {
    sigset_t terminating;
    sigemptyset(&terminating);
    sigaddset(&terminating, SIGTERM);
    sigaddset(&terminating, SIGINT);
    pthread_sigmask(SIG_BLOCK, &terminating, nullptr);
    // cp copies its own status (a shell would clear its mask itself).
    ASSERT_EQ(SpawnDetached({"/bin/cp", "/proc/self/status", "status.part"}, folder), 0);
  }).join();
  const std::string part = std::string(folder) + "/status.part";
  std::string status;
  // The program runs detached, so its file is polled for up to 1000 × 10 ms, about ten seconds.
  for (int i = 0; i < 1000 && status.find("SigBlk") == std::string::npos; ++i) {
    ::usleep(10'000);
    if (::access(part.c_str(), F_OK) == 0) status = ReadWholeFile(part);
  }
  // Each signal is one bit, number n at bit n - 1. An inherited mask with SIGINT (2) and SIGTERM
  // (15) would read 0000000000004002.
  EXPECT_NE(status.find("SigBlk:\t0000000000000000\n"), std::string::npos) << status;
  std::filesystem::remove_all(folder);
}

TEST(PrivateFont, AFaceNameResolvesToTheRegisteredBytes) {
  const std::string bytes = ReadWholeFile(LAUNCHER_FONT);
  // A face that nothing on the machine names: only the registration can make it resolve.
  const std::string face = "Orvalis Test Face & Co";
  // Guards the test itself: if the fallback font were already the launcher's family, the match
  // after registration would prove nothing.
  EXPECT_NE(Match(face).first, LAUNCHER_FONT_FAMILY);
  ASSERT_TRUE(AddPrivateFont(bytes, face));
  EXPECT_EQ(Match(face).first, LAUNCHER_FONT_FAMILY);
  // The process's own fonts hold the bytes (the machine may also have the family installed).
  FcFontSet* own = FcConfigGetFonts(nullptr, FcSetApplication);
  ASSERT_NE(own, nullptr);
  ASSERT_EQ(own->nfont, 1);
  FcChar8* file = nullptr;
  ASSERT_EQ(FcPatternGetString(own->fonts[0], FC_FILE, 0, &file), FcResultMatch);
  // A search from position 0 alone makes this a prefix test: the font is reached through an open
  // descriptor of this process, not a file on disk with a name of its own.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(file)).rfind("/proc/self/fd/", 0), 0u);

  EXPECT_FALSE(AddPrivateFont("these bytes are no font", "Broken Face"));
}

}  // namespace
}  // namespace orvalis::platform

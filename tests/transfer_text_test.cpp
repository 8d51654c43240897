/*
 * Checks what a user is told about a transfer: sizes, speeds, request addresses, status lines,
 * exit codes and the reasons given for a slow server. The first tests call the text functions
 * directly; Display and Taskbar then record UiState's calls in one shared list, so that their
 * order can be compared. The ListProgress tests feed an idle job's transfer code by hand and read
 * the outcome from its sink, moving lastTick back instead of waiting. RequestWatch takes its times
 * as arguments, so steps many seconds apart run at once.
 */
#include <gtest/gtest.h>

#include <optional>

#include "exit_codes.h"
#include "fixtures.h"
#include "platform/process.h"
#include "shell/job_ending.h"
#include "terminal_sink.h"
#include "update/downloader_thread.h"
#include "update/http_request.h"
#include "update/list_request.h"
#include "update/path_warning.h"
#include "update/progress.h"
#include "update/request_watch.h"
#include "update/ui_sink.h"

namespace orvalis::update {
namespace {

using test::Utf8;

// Each amount picks its own unit, and GB starts just above 1'000'000'000: that exact number is
// still "1000 MB", one byte more is "1.0 GB". The percentage is cut, not rounded: 999'999'999 of
// 2'000'000'000 is 49.99…, shown as 49%. It may pass 100, and a total of 0 gives 0% instead of a
// division by zero.
TEST(ProgressTexts, FileSizeText) {
  struct Case {
    int64_t received, total;
    const char* text;
  } cases[] = {
      {412'000'000, 1'300'000'000, "412 MB of 1.3 GB (31%)"},
      {999'999'999, 2'000'000'000, "1000 MB of 2.0 GB (49%)"},
      {1'000'000'001, 2'000'000'000, "1.0 GB of 2.0 GB (50%)"},
      {1'000'000'000, 1'000'000'000, "1000 MB of 1000 MB (100%)"},
      {150, 100, "0 MB of 0 MB (150%)"},
      {0, 0, "0 MB of 0 MB (0%)"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8(FileSizeText(c.received, c.total)), c.text);
  // In the player's language.
  const SizeWords russian{u"МБ", u"ГБ", u" из "};
  // The words replace the units and the "of"; the decimal point and the percentage keep their
  // form. 1 of 32 is 3.125%, cut to 3%.
  EXPECT_EQ(Utf8(FileSizeText(1'000'000, 32'000'000, russian)), "1 МБ из 32 МБ (3%)");
  EXPECT_EQ(Utf8(FileSizeText(1'500'000'000, 2'000'000'000, russian)), "1.5 ГБ из 2.0 ГБ (75%)");
}

// The unit is chosen before rounding: 999.6 is below 1000, so it stays in bytes and rounds to
// "1000 B/s", while 1000 itself is "1 KB/s". Only MB/s carries a decimal.
TEST(ProgressTexts, SpeedText) {
  struct Case {
    double speed;
    const char* text;
  } cases[] = {
      {0, "0 B/s"},          {999.4, "999 B/s"},      {999.6, "1000 B/s"},       {1000, "1 KB/s"},
      {999'499, "999 KB/s"}, {1'000'000, "1.0 MB/s"}, {12'345'678, "12.3 MB/s"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8(SpeedText(c.speed)), c.text) << c.speed;
}

// Unlike FileSizeText this shows a decimal for MB and no percentage. 1'250'000 lies exactly
// between 1.2 and 1.3 and is expected as 1.2, so a change of rounding shows up here.
TEST(ProgressTexts, ListSizeText) {
  EXPECT_EQ(Utf8(ListSizeText(1'250'000, 3'400'000)), "1.2 MB of 3.4 MB");
  EXPECT_EQ(Utf8(ListSizeText(0, 0)), "0.0 MB of 0.0 MB");
  EXPECT_EQ(Utf8(ListSizeText(1'250'000, 3'400'000, {u"МБ", u"ГБ", u" из "})), "1.2 МБ из 3.4 МБ");
}

TEST(RequestAddresses, FollowTheirFourForms) {
  const std::u16string address = u"https://up.example/game/";
  test::RecordingPresenter boxes;
  test::PresenterDisplay display;
  const filelist::TooLongHandler warning = TooLongWarning(display.display);
  EXPECT_EQ(ListUrl(address), "https://up.example/game/files.xml");
  EXPECT_EQ(BatchUrl(address), "https://up.example/game/download.php");
  // In a file's address "\" becomes "/" and stays a separator, while the names between are
  // escaped.
  EXPECT_EQ(LargeFileUrl(address, u"system\\My File.dat", warning),
            "https://up.example/game/system/My%20File.dat.bz2");
  // Letters outside ASCII are escaped as their UTF-8 bytes, so "Ж" becomes %D0%96; "~", "_", "-"
  // and "." pass unchanged.
  EXPECT_EQ(LargeFileUrl(address, u"data\\Жук~_-.x", warning),
            "https://up.example/game/data/%D0%96%D1%83%D0%BA~_-.x.bz2");
  // The launcher's path is escaped as a whole, so its separator turns into %2F where a large file
  // keeps "/".
  EXPECT_EQ(LauncherUrl(address, u"bin\\Orvalis Launcher"),
            "https://up.example/game/bin%2FOrvalis%20Launcher.bz2");
  // Escaping works byte by byte and does not need valid UTF-8: \xff alone becomes %FF.
  EXPECT_EQ(Escape(std::string("a+b*\x01\xff", 6)), "a%2Bb%2A%01%FF");
}

// Writes each call down as a line of text, in the order received. Button changes are left out, and
// a message box is recorded by its caption alone.
class Display final : public UiSink {
 public:
  std::vector<std::string> calls;
  // Kept besides the record because the sink is also read: the taskbar's value is formed from the
  // total bar's position and maximum.
  int64_t position = 0, max = 0;
  void SetTransferLinesVisible(bool v) override { calls.push_back("lines " + std::to_string(v)); }
  void SetFileBarPosition(int64_t v) override { calls.push_back("filepos " + std::to_string(v)); }
  void SetFileBarMax(int64_t v) override { calls.push_back("filemax " + std::to_string(v)); }
  void SetTotalBarPosition(int64_t v) override {
    position = v;
    calls.push_back("totalpos " + std::to_string(v));
  }
  void SetTotalBarMax(int64_t v) override {
    max = v;
    calls.push_back("totalmax " + std::to_string(v));
  }
  int64_t TotalBarPosition() const override { return position; }
  int64_t TotalBarMax() const override { return max; }
  void SetStatusIndex(int32_t v) override { calls.push_back("index " + std::to_string(v)); }
  void SetStatusText(const std::u16string& v) override { calls.push_back("status " + Utf8(v)); }
  void SetSizeText(const std::u16string& v) override { calls.push_back("size " + Utf8(v)); }
  void SetSpeedText(const std::u16string& v) override { calls.push_back("speed " + Utf8(v)); }
  void SetButtonsEnabled(bool) override {}
  void ShowMessage(const platform::MessageBoxRequest& request) override {
    calls.push_back("box " + Utf8(request.caption));
  }
};

// Writes into the display's own list, so the record shows where a taskbar call falls between the
// display calls. The list is held by reference and has to outlive this object. State changes are
// not recorded.
class Taskbar final : public TaskbarProgress {
 public:
  std::vector<std::string>& calls;
  explicit Taskbar(std::vector<std::string>& calls) : calls(calls) {}
  void SetState(State) override {}
  void SetValue(int64_t position, int64_t max) override {
    calls.push_back("taskbar " + std::to_string(position) + "/" + std::to_string(max));
  }
};

TEST(UiState, AppliesPendingChangesOnceInTheFixedOrder) {
  Display display;
  Taskbar taskbar(display.calls);
  // Set directly, so it leaves no line in the record; it plays the maximum from before the pending
  // changes.
  display.max = 50;
  UiState ui;
  // The setters run in another order than the expected calls: the speed is set first and shown
  // last. Setting the status twice before applying keeps the last value, so "first" is not shown.
  ui.speedText.Set(u"1 B/s");
  ui.statusText.Set(u"first");
  ui.statusText.Set(u"second");
  ui.totalMax.Set(100);
  ui.totalPosition.Set(7);
  ui.statusIndex.Set(-4);
  ui.fileMax.Set(3);
  ui.transferLinesVisible.Set(true);
  ui.ApplyTo(display, &taskbar);
  // The taskbar sees the old maximum: the position is set before the maximum.
  EXPECT_EQ(display.calls,
            (std::vector<std::string>{"lines 1", "filemax 3", "totalpos 7", "taskbar 7/50",
                                      "totalmax 100", "index -4", "status second", "speed 1 B/s"}));
  // Applying uses up the pending changes, so a second round makes no call. A null taskbar is
  // accepted.
  display.calls.clear();
  ui.ApplyTo(display, nullptr);
  EXPECT_TRUE(display.calls.empty());
}

}  // namespace
}  // namespace orvalis::update

namespace orvalis::update {
namespace {

// The same calls go to both kinds of output. The repeated status and the empty one must print
// nothing, and without a terminal the two distinct statuses are the entire output, with no trace
// of bar, size or speed.
TEST(TerminalSink, PrintsEachNewStatusOnceAndDrawsProgressOnlyOnATerminal) {
  for (const bool interactive : {false, true}) {
    // A temporary file is no terminal, so the sink is told through its argument which kind to act
    // as.
    std::FILE* out = std::tmpfile();
    TerminalSink sink(out, interactive);
    sink.SetStatusText(u"Checking files, please wait...");
    sink.SetStatusText(u"Checking files, please wait...");
    sink.SetStatusText(u"");
    sink.SetTransferLinesVisible(true);
    sink.SetTotalBarMax(200);
    sink.SetSizeText(u"1 MB of 2 MB (50%)");
    sink.SetTotalBarPosition(100);
    sink.SetSpeedText(u"3.0 MB/s");
    sink.SetStatusText(u"Download complete, You may start the game");
    std::rewind(out);
    // The buffer is filled from the file and then cut to the number of bytes read, so no zero
    // bytes take part in the comparison.
    std::string printed(4096, '\0');
    printed.resize(std::fread(printed.data(), 1, printed.size(), out));
    std::fclose(out);
    if (!interactive) {
      EXPECT_EQ(printed,
                "Checking files, please wait...\nDownload complete, You may start the game\n");
    } else {
      // Position 100 of 200 is 50%, which fills 15 of the bar's 30 cells.
      EXPECT_NE(printed.find("[###############---------------]  50%  1 MB of 2 MB (50%)  3.0 MB/s"),
                std::string::npos);
      // The carriage return and the erase sequence clear the progress line, so the status replaces
      // it instead of following it.
      EXPECT_NE(printed.find("\r\033[KDownload complete"), std::string::npos);
    }
  }
}

// How each way a job ends is told: the headless tool's exit code, and whether the launcher
// ends at once (with which code) or stays.
TEST(JobEndings, EachProgramMapsTheOutcomeToItsOwnEnding) {
  using Kind = JobOutcome::Kind;
  using Failure = JobOutcome::Failure;
  // A check alone is no verdict: with findings the tool returns 6, without them 0.
  JobOutcome notUpToDate = JobOutcome::Of(Kind::Checked);
  notUpToDate.findings = {"missing: a.txt"};
  // For the launcher std::nullopt means it stays open, which differs from ending with code 0: a
  // failed download ends the launcher with 0 while the tool returns 3.
  const struct {
    JobOutcome outcome;
    int tool;
    std::optional<int> launcher;
  } cases[] = {
      {JobOutcome::Of(Kind::Updated), 0, std::nullopt},
      {JobOutcome::Of(Kind::UpToDate), 0, std::nullopt},
      {JobOutcome::Of(Kind::Checked), 0, std::nullopt},
      {notUpToDate, 6, std::nullopt},
      {JobOutcome::FailedBy(Failure::ListRequest), 3, std::nullopt},
      {JobOutcome::FailedBy(Failure::List), 3, std::nullopt},
      {JobOutcome::FailedBy(Failure::Launcher), 3, std::nullopt},
      {JobOutcome::FailedBy(Failure::FolderLock), 3, std::nullopt},
      {JobOutcome::FailedBy(Failure::NotPlaced), 3, std::nullopt},
      {JobOutcome::FailedBy(Failure::Download), 3, 0},
      {JobOutcome::FailedBy(Failure::InternalError), 3, std::nullopt},
      {JobOutcome::Of(Kind::Refused), 3, std::nullopt},
      {JobOutcome::Of(Kind::BadAddress), 1, 1},
      {JobOutcome::Of(Kind::FolderBusy), 4, 4},
      {JobOutcome::Of(Kind::Stopped), 5, std::nullopt},
      {JobOutcome::Of(Kind::HandedOver), 3, std::nullopt},
  };
  for (const auto& c : cases) {
    // The cases have no names, so a failure is identified by the numbers of its kind and failure,
    // as "kind/failure".
    const std::string name = std::to_string(static_cast<int>(c.outcome.kind)) + "/" +
                             std::to_string(static_cast<int>(c.outcome.failure));
    EXPECT_EQ(ToolExitCode(c.outcome), c.tool) << name;
    EXPECT_EQ(shell::LauncherExitCode(c.outcome), c.launcher) << name;
  }
}

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class ListProgress : public test::IdleJobTest {};

TEST_F(ListProgress, ContentLengthSetsTheRangeAndEveryChunkShowsSizeAndSpeed) {
  // Collects into the job's own listStream, so that the bytes the write callback takes can be read
  // back from the job.
  WholeBodyRequest list{
      job_->Transfer(), job_->Transfer().list.listStream, kMaxListSize, "list", {}};
  char header[] = "Content-Length: 5000000\r\n";
  // libcurl passes a header line by length, without a terminating zero, hence the -1. The callback
  // has to return the full count, since libcurl ends the transfer on any other.
  EXPECT_EQ(HeaderCallback(header, 1, sizeof header - 1, &list), sizeof header - 1);
  EXPECT_EQ(sink_.fileMax, 5'000'000);
  EXPECT_EQ(sink_.totalMax, 5'000'000);

  char odd[] = "content-length: 7\r\n";  // another spelling changes nothing
  HeaderCallback(odd, 1, sizeof odd - 1, &list);
  char bad[] = "Content-Length: many\r\n";  // neither does a value that is no number
  HeaderCallback(bad, 1, sizeof bad - 1, &list);
  EXPECT_EQ(sink_.totalMax, 5'000'000);

  // One frequency's worth of ticks is one second, so the chunk below is measured as if it had
  // taken about that long.
  job_->Transfer().bytes.lastTick =
      platform::QueryPerformanceCounter() - platform::QueryPerformanceFrequency();
  std::string chunk(1'250'000, 'x');
  EXPECT_EQ(ListWriteCallback(chunk.data(), 1, chunk.size(), &list), chunk.size());
  EXPECT_EQ(job_->Transfer().list.listStream.size(), chunk.size());
  EXPECT_EQ(sink_.totalPosition, 1'250'000);
  EXPECT_EQ(sink_.filePosition, 1'250'000);
  EXPECT_EQ(sink_.sizeText, "1.2 MB of 5.0 MB");
  // About 1.25 MB in about a second.
  EXPECT_EQ(sink_.speedText.substr(sink_.speedText.size() - 4), "MB/s");
}

TEST_F(ListProgress, FileSpeedIsSampledAtMostOncePerSecond) {
  job_->Transfer().bytes.totalSize = 10'000'000;
  job_->Transfer().bytes.received = 2'000'000;
  job_->Transfer().bytes.lastTick = platform::QueryPerformanceCounter();
  FileProgressStep(job_->Transfer().bytes, job_->Display());
  // A progress step leaves its texts pending; they reach the sink when applied.
  job_->Display().Apply();
  EXPECT_EQ(sink_.sizeText, "2 MB of 10 MB (20%)");
  EXPECT_EQ(sink_.speedText, "");  // less than a second: no speed yet

  // Moves the last sample two seconds into the past, so that the next step is due for a speed.
  job_->Transfer().bytes.lastTick -= 2 * platform::QueryPerformanceFrequency();
  FileProgressStep(job_->Transfer().bytes, job_->Display());
  job_->Display().Apply();
  EXPECT_FALSE(sink_.speedText.empty());
  // The sample also records the bytes received so far, so the next speed counts only what arrives
  // after it.
  EXPECT_EQ(job_->Transfer().bytes.receivedAtLastTick, 2'000'000);
}

// The watch over a request's bytes, on a clock of its own: (seconds since the start, bytes so
// far) in, its verdict out. A stall is the time since the last byte, measured to the second; a
// request that has run a whole window below the floor rate is too slow.
TEST(RequestWatch, StallsAndCrawlsEndARequestQuietGapsAreNamed) {
  using Verdict = RequestWatch::Verdict;
  using Clock = RequestWatch::Clock;
  // One observation: `bytes` is the running total, not an increment, and `quiet` the whole seconds
  // since it last grew, rounded down.
  struct Step {
    double at;
    int64_t bytes;
    Verdict verdict;
    int quiet;
  };
  // stallSeconds serves as both the silence limit and the window for the floor of 1 KiB a second.
  // With 5 s the floor is 5120 bytes: 10 bytes are still fine at 4.9 s, before a window is
  // complete, and too slow at 5.0 s. After the burst, 200 bytes between 1.5 s and 3.6 s miss the
  // 2048 due in 2 s. Silence is named from 10 s on: last byte at 1 s, Flowing at 10.9 s, Quiet at
  // 11 s.
  const struct {
    const char* name;
    int stallSeconds;
    std::vector<Step> steps;
  } rows[] = {
      {"fast", 2, {{0.5, 50'000, Verdict::Flowing, 0}, {3.0, 100'000, Verdict::Flowing, 0}}},
      {"silent from the start",
       2,
       {{1.0, 0, Verdict::Flowing, 1},
        {1.9, 0, Verdict::Flowing, 1},
        {2.0, 0, Verdict::Stalled, 2}}},
      {"silent after data",
       2,
       {{1.0, 10'000, Verdict::Flowing, 0},
        {2.5, 10'000, Verdict::Flowing, 1},
        {3.0, 10'000, Verdict::Stalled, 2}}},
      {"two bytes a second",
       5,
       {{1, 2, Verdict::Flowing, 0},
        {2, 4, Verdict::Flowing, 0},
        {4.9, 10, Verdict::Flowing, 0},
        {5.0, 10, Verdict::TooSlow, 0}}},
      {"a burst, then a crawl",
       2,
       {{1, 100, Verdict::Flowing, 0},
        {1.5, 5000, Verdict::Flowing, 0},
        {2.5, 5100, Verdict::Flowing, 0},
        {3.6, 5200, Verdict::TooSlow, 0}}},
      {"quiet for ten seconds of thirty",
       30,
       {{1, 5000, Verdict::Flowing, 0},
        {10.9, 5000, Verdict::Flowing, 9},
        {11, 5000, Verdict::Quiet, 10},
        {12, 5000, Verdict::Quiet, 11},
        {12.5, 6000, Verdict::Flowing, 0}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Taken once per row; each step is an offset from it, so the machine's real speed has no
    // influence on the verdicts.
    const Clock::time_point start = Clock::now();
    RequestWatch watch(row.stallSeconds, start);
    for (const Step& step : row.steps) {
      const auto at = start + std::chrono::duration_cast<Clock::duration>(
                                  std::chrono::duration<double>(step.at));
      EXPECT_EQ(watch.Observe(step.bytes, at), step.verdict) << "at " << step.at;
      EXPECT_EQ(watch.QuietSeconds(), step.quiet) << "at " << step.at;
    }
  }
  // The reasons quote the limit given at construction, so they can be asked for without any
  // observation.
  RequestWatch watch(2, Clock::now());
  EXPECT_EQ(Utf8(watch.Why(Verdict::Stalled)), "The server is too slow: nothing arrived for 2 s.");
  EXPECT_EQ(Utf8(watch.Why(Verdict::TooSlow)),
            "The server is too slow: less than 1 KiB a second arrived over 2 s.");
}

}  // namespace
}  // namespace orvalis::update

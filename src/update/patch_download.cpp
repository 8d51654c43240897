#include "update/patch_download.h"

#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "bz2/bz2_bits.h"
#include "bz2/bz2_block_pool.h"
#include "patch/block_map.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/text.h"
#include "signing/sha256.h"
#include "update/digest_thread.h"
#include "update/file_placement.h"
#include "update/http_request.h"
#include "update/job_settings.h"
#include "update/local_chunks.h"
#include "update/object_sources.h"
#include "update/path_warning.h"
#include "update/progress.h"
#include "update/range_request.h"
#include "update/resume_record.h"
#include "update/retry.h"
#include "update/stream_writer.h"
#include "update/transfer_state.h"

namespace orvalis::update {
namespace {

using patch::BlockMap;
using patch::ChunkDigest;

// The most one range request asks for: its reply is held in memory until its blocks decode.
constexpr int64_t kLargestRange = int64_t{4} << 20;

// The compressed bytes of chunk `i`'s block, as the bars count them.
int64_t BlockBytes(const BlockMap& map, size_t i) {
  return static_cast<int64_t>((map.EndBitOf(i) - map.chunks[i].startBit) / 8);
}

bool IsChunk(const std::string& bytes, const patch::MappedChunk& chunk) {
  return bytes.size() == chunk.length &&
         patch::DigestOf(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) ==
             chunk.digest;
}

enum class PatchEnd {
  kDone,     // patched (or, after its box, not placed: as any download that fails there)
  kWhole,    // left to the whole-object download
  kJobEnds,  // the connection broke for good, or the file could not be written
};

// One file's patch.
class FilePatch {
 public:
  FilePatch(const JobSettings& settings, TransferState& transfer, const File& entry,
            bz2::BlockDecodePool& pool, int workers)
      : settings_(settings),
        transfer_(transfer),
        entry_(entry),
        pool_(pool),
        workers_(workers),
        finalName_(OutputName(entry, transfer.output.launcherName)),
        temporaryPath_(TemporaryPathOf(transfer.output, entry)),
        url_(ObjectUrl(settings, transfer.session, entry, TooLongWarning(transfer.display))),
        mapUrl_(MapUrl(settings, transfer.session, entry, TooLongWarning(transfer.display))) {}

  PatchEnd Run();
  // Why the patch gave way to the whole file; empty when there was nothing to patch from.
  const std::u16string& WhyWhole() const { return whyWhole_; }

 private:
  enum class Step { kGoOn, kWhole, kJobEnds };

  Step GiveWay(std::u16string why) {
    whyWhole_ = std::move(why);
    transfer_.output.file.Abandon();
    return Step::kWhole;
  }
  bool FetchMap();
  // The chunks of the kept part that begin the new version, taken into the digests.
  void FindKeptPrefix();
  Step OpenOutput();
  Step CopyLocalChunk(size_t i, uint64_t offset);
  // Where the local copy holds chunk `i`, if it does.
  std::optional<uint64_t> AtHand(size_t i) {
    return atHand_ ? atHand_->Find(map_.chunks[i].digest) : std::nullopt;
  }
  // Fetches and writes the chunks from `first` up to `end`, whose blocks follow one another.
  Step FetchChunks(size_t first, size_t end);
  Step WriteBlocks(const std::string& bytes, uint64_t firstBit, size_t first, size_t end);
  Step Finish();
  void ShowProgress(int64_t received);
  Step WriteFailed();

  const JobSettings& settings_;
  TransferState& transfer_;
  const File& entry_;
  bz2::BlockDecodePool& pool_;
  int workers_;
  std::string finalName_;
  std::string temporaryPath_;
  std::string url_;
  std::string mapUrl_;
  BlockMap map_;
  platform::FileHandle local_;         // the copy the chunks at hand are read from
  std::optional<LocalChunks> atHand_;  // where it holds them
  size_t keptChunks_ = 0;
  int64_t keptBytes_ = 0;
  int64_t keptBlockBytes_ = 0;
  std::u16string whyWhole_;
  std::optional<DigestThread> digests_;  // of the output, from OpenOutput on
};

bool FilePatch::FetchMap() {
  const HeldReply reply =
      FetchHeld(settings_, transfer_, transfer_.session.http, mapUrl_, "", patch::kLargestMap, {});
  if (reply.result != CURLE_OK || reply.status != 200) {
    whyWhole_ = reply.result != CURLE_OK ? transfer_.session.failureReason
                                         : u"the server has no block map for it";
    return false;
  }
  if (signing::Sha256Of(reply.body) != *entry_.map) {
    whyWhole_ = u"its block map does not match the list";
    return false;
  }
  std::string why;
  std::optional<BlockMap> map = patch::ParseBlockMap(reply.body, &why);
  if (!map) {
    whyWhole_ = u"its block map is damaged (" + platform::Widen(why) + u")";
    return false;
  }
  if (map->objectLength != static_cast<uint64_t>(entry_.size) ||
      (entry_.length >= 0 && map->FileLength() != static_cast<uint64_t>(entry_.length))) {
    whyWhole_ = u"its block map speaks of another object";
    return false;
  }
  map_ = std::move(*map);
  return true;
}

void FilePatch::FindKeptPrefix() {
  FileOutput& output = transfer_.output;
  output.md5.Restart();
  output.sha256.Restart();
  if (!platform::IsPlainFile(temporaryPath_)) return;
  platform::FileHandle kept = platform::OpenForReading(temporaryPath_);
  if (!kept.IsOpen()) return;
  std::string bytes;
  for (const patch::MappedChunk& chunk : map_.chunks) {
    if (!kept.ReadAt(static_cast<uint64_t>(keptBytes_), chunk.length, bytes) ||
        !IsChunk(bytes, chunk)) {
      break;
    }
    output.md5.Update(bytes.data(), bytes.size());
    if (entry_.sha256) output.sha256.Update(bytes.data(), bytes.size());
    keptBytes_ += chunk.length;
    keptBlockBytes_ += BlockBytes(map_, keptChunks_);
    ++keptChunks_;
  }
}

FilePatch::Step FilePatch::OpenOutput() {
  FileOutput& output = transfer_.output;
  output.discarding = false;
  const bool opened = keptChunks_ > 0 ? output.file.Continue(finalName_, temporaryPath_, keptBytes_)
                                      : output.file.Create(finalName_, temporaryPath_);
  if (!opened) return GiveWay(u"its temporary file could not be opened");
  if (entry_.executable) output.file.MakeExecutable();
  output.fileWritten = keptBytes_;
  // Every byte written is a chunk the map names, so none passes the entry's length; their
  // digests are taken beside the writing.
  digests_.emplace(output.md5, entry_.sha256 ? &output.sha256 : nullptr);
  // The temporary file now holds a patch: a record of a whole-object download no longer speaks
  // for it.
  platform::RemoveFile(RecordPathOf(temporaryPath_));
  return Step::kGoOn;
}

void FilePatch::ShowProgress(int64_t received) {
  ByteCounters& bytes = transfer_.bytes;
  bytes.received = received;
  transfer_.display.SetFilePosition(received - bytes.fileStartReceived).SetTotalPosition(received);
  FileProgressStep(bytes, transfer_.display);
  transfer_.display.Apply();
}

FilePatch::Step FilePatch::WriteFailed() {
  // The box said why; the download ends as one whose file could not be written.
  transfer_.display.SetStatus(TextId::kUpdateFailed);
  transfer_.display.Apply();
  return Step::kJobEnds;
}

FilePatch::Step FilePatch::CopyLocalChunk(size_t i, uint64_t offset) {
  const patch::MappedChunk& chunk = map_.chunks[i];
  // Its digest was taken when the copy was cut; a copy changed since fails the file's digest.
  std::string bytes = digests_->TakeBuffer();
  bytes.resize(chunk.length);
  const int64_t length = chunk.length;
  if (local_.ReadAtOffset(offset, bytes.data(), length) != length) {
    return GiveWay(u"the local copy could not be read");
  }
  if (!WriteUndigested(transfer_, bytes.data(), length)) return WriteFailed();
  digests_->Digest(std::move(bytes));
  ShowProgress(transfer_.bytes.received + BlockBytes(map_, i));
  return Step::kGoOn;
}

FilePatch::Step FilePatch::WriteBlocks(const std::string& bytes, uint64_t firstBit, size_t first,
                                       size_t end) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  std::deque<std::shared_ptr<bz2::BlockTask>> inFlight;
  const auto submit = [&](size_t i) {
    auto task = std::make_shared<bz2::BlockTask>();
    task->level = map_.level;
    task->keepLimit = map_.chunks[i].length;
    task->input = bz2::BlockAsStream(data, map_.chunks[i].startBit - firstBit,
                                     map_.EndBitOf(i) - firstBit, map_.level);
    pool_.Submit(task);
    inFlight.push_back(std::move(task));
  };
  const auto waitForAll = [&] {
    for (const auto& task : inFlight) pool_.Wait(task);
  };
  // A few blocks ahead of the writer, so that every core decodes while memory stays small.
  const size_t ahead = static_cast<size_t>(workers_) + 2;
  size_t next = first;
  for (size_t i = first; i < end; ++i) {
    while (next < end && next < i + ahead) submit(next++);
    const std::shared_ptr<bz2::BlockTask> task = std::move(inFlight.front());
    inFlight.pop_front();
    pool_.Wait(task);
    if (!task->whole || !task->kept || !IsChunk(task->output, map_.chunks[i])) {
      waitForAll();
      return GiveWay(u"a block it sent does not unpack to its chunk");
    }
    if (!WriteUndigested(transfer_, task->output.data(),
                         static_cast<int64_t>(task->output.size()))) {
      waitForAll();
      return WriteFailed();
    }
    digests_->Digest(std::move(task->output));
  }
  return Step::kGoOn;
}

FilePatch::Step FilePatch::FetchChunks(size_t first, size_t end) {
  const uint64_t firstByte = map_.chunks[first].startBit / 8;
  const uint64_t lastByte = (map_.EndBitOf(end - 1) - 1) / 8;
  const std::string range = std::to_string(firstByte) + "-" + std::to_string(lastByte);
  const std::string expected =
      ContentRangeOf(static_cast<int64_t>(firstByte), static_cast<int64_t>(lastByte), entry_.size);
  const int64_t before = transfer_.bytes.received;
  for (int retry = 0;;) {
    int64_t arrived = 0;
    const HeldReply reply = FetchHeld(settings_, transfer_, transfer_.session.http, url_, range,
                                      lastByte - firstByte + 1, [&](size_t n) {
                                        arrived += static_cast<int64_t>(n);
                                        ShowProgress(before + arrived);
                                      });
    const bool broken = (reply.result != CURLE_OK && IsBrokenConnection(reply.result)) ||
                        (reply.result == CURLE_OK && reply.status >= 500);
    if (broken) {
      ShowProgress(before);
      if (reply.result == CURLE_OK) {
        transfer_.session.failureReason = platform::Widen(
            "The server answered " + std::to_string(reply.status) + " to a part of the file.");
      }
      if (retry < kRetries) {
        PauseBeforeRetry(settings_, transfer_, entry_, ++retry);
        transfer_.display.SetStatus(TextId::kPatchingFile, ShownPath(entry_.path));
        continue;
      }
      // What is written stays for the next run to continue.
      transfer_.output.file.Keep();
      transfer_.ReportFailedRequest();
      return Step::kJobEnds;
    }
    // A server without ranges sends the whole object, which the request stops at once.
    if (reply.status == 200) return GiveWay(u"the server sends no parts of files");
    if (reply.result != CURLE_OK) return GiveWay(transfer_.session.failureReason);
    if (reply.status != 206 || reply.contentRange != expected ||
        reply.body.size() != lastByte - firstByte + 1) {
      return GiveWay(u"the server sent other bytes than were asked for");
    }
    return WriteBlocks(reply.body, firstByte * 8, first, end);
  }
}

FilePatch::Step FilePatch::Finish() {
  // Nothing of ours keeps the old file open while the new one takes its name.
  atHand_.reset();
  local_.Close();
  FileOutput& output = transfer_.output;
  digests_->Drain();
  const Md5Digest digest = output.md5.Finish();
  const signing::Sha256Digest sha256 = output.sha256.Finish();
  if (digest != entry_.hash || (entry_.sha256 && sha256 != *entry_.sha256)) {
    return GiveWay(u"the rebuilt file does not match the list");
  }
  PlaceFinishedFile(transfer_, entry_, digest, sha256);
  ShowProgress(transfer_.bytes.fileStartReceived + entry_.size);
  return Step::kGoOn;
}

PatchEnd FilePatch::Run() {
  if (!transfer_.output.installation.Contains(LocalFolderOf(finalName_))) return PatchEnd::kWhole;
  if (platform::IsPlainFile(finalName_)) local_ = platform::OpenForReading(finalName_);
  if (!local_.IsOpen() && !platform::IsPlainFile(temporaryPath_)) return PatchEnd::kWhole;
  if (!FetchMap()) return PatchEnd::kWhole;
  // The copy is cut and hashed while the patch goes on.
  if (local_.IsOpen()) atHand_.emplace(finalName_, map_);
  FindKeptPrefix();
  // Nothing at hand that the new version holds: the whole object costs no more.
  if (keptChunks_ == 0 && (!atHand_ || !atHand_->HoldsAny())) return PatchEnd::kWhole;

  ByteCounters& bytes = transfer_.bytes;
  bytes.fileStartReceived = bytes.received;
  JobDisplay& display = transfer_.display;
  display.SetTransferLabelsVisible(true);
  display.SetStatus(TextId::kPatchingFile, ShownPath(entry_.path));
  display.SetFileMax(entry_.size).SetFilePosition(0);
  ShowProgress(bytes.received + keptBlockBytes_);
  Step step = OpenOutput();
  try {
    for (size_t i = keptChunks_; step == Step::kGoOn && i < map_.chunks.size();) {
      if (const std::optional<uint64_t> offset = AtHand(i)) {
        step = CopyLocalChunk(i++, *offset);
        continue;
      }
      // The chunks it lacks from here, as one range of at most kLargestRange.
      size_t end = i + 1;
      while (end < map_.chunks.size() && !AtHand(end) &&
             static_cast<int64_t>(map_.EndBitOf(end) / 8 - map_.chunks[i].startBit / 8) <=
                 kLargestRange) {
        ++end;
      }
      step = FetchChunks(i, end);
      i = end;
    }
  } catch (const JobStopped&) {
    transfer_.output.file.Keep();
    throw;
  }
  if (step == Step::kGoOn) step = Finish();
  switch (step) {
    case Step::kGoOn:
      return PatchEnd::kDone;
    case Step::kWhole:
      bytes.received = bytes.fileStartReceived;
      return PatchEnd::kWhole;
    case Step::kJobEnds:
      break;
  }
  return PatchEnd::kJobEnds;
}

}  // namespace

std::optional<JobOutcome> PatchFiles(const JobSettings& settings, TransferState& transfer,
                                     WorkList& staleSet) {
  if (!settings.patchFiles) return std::nullopt;
  const size_t start = transfer.cursor.current;
  std::unique_ptr<bz2::BlockDecodePool> pool;
  const int workers = platform::CPUCount();
  for (size_t i = start; i + 1 < staleSet.size();) {
    const File& entry = staleSet[i];
    if (!entry.map || entry.size == 0) {
      ++i;
      continue;
    }
    if (!pool) pool = std::make_unique<bz2::BlockDecodePool>(workers);
    transfer.cursor.current = i;
    FilePatch patch(settings, transfer, entry, *pool, workers);
    switch (patch.Run()) {
      case PatchEnd::kDone:
        staleSet.erase(staleSet.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      case PatchEnd::kWhole:
        if (!patch.WhyWhole().empty()) {
          // One line, no box: the whole file is fetched as it would have been.
          transfer.display.SetStatusText(ShownPath(entry.path) + u": not patched, " +
                                         patch.WhyWhole() + u"; fetching the whole file");
          transfer.display.Apply();
        }
        ++i;
        break;
      case PatchEnd::kJobEnds:
        return JobOutcome::FailedBy(JobOutcome::Failure::Download);
    }
  }
  transfer.cursor.current = start;
  return std::nullopt;
}

}  // namespace orvalis::update

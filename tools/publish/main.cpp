// orvalis-publish: turns a game folder into the web root an Orvalis update server serves.

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cli/command_line.h"
#include "immutable_objects.h"
#include "platform/files.h"
#include "platform/process.h"
#include "publisher.h"
#include "signing/ed25519_key.h"

namespace {

// Counts a megabyte as 1,000,000 bytes: 1,500,000 gives "1.5 MB", and 20,000 gives "0.0 MB".
std::string Megabytes(int64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return text;
}

// One line on the terminal, rewritten in place: files and bytes done, the rate, the time left.
void ShowProgress(const orvalis::publish::PublishProgress& p) {
  // With no time elapsed the rate is 0, which avoids the division and also leaves out the time
  // left.
  const double rate = p.seconds > 0 ? static_cast<double>(p.bytesDone) / p.seconds : 0;
  std::string left = "";
  // With 30 MB of 75 MB done in 10 seconds the rate is 3 MB/s, so the remaining 45 MB give ", 0:15
  // left". Minutes are not turned into hours: 3725 seconds show as 62:05.
  if (rate > 0 && p.bytesDone < p.bytesTotal) {
    const auto seconds = static_cast<long>(static_cast<double>(p.bytesTotal - p.bytesDone) / rate);
    char text[32];
    std::snprintf(text, sizeof text, ", %ld:%02ld left", seconds / 60, seconds % 60);
    left = text;
  }
  // The carriage return goes back to the start of the line and the escape sequence clears it, so a
  // shorter text leaves nothing of a longer one. No line break is written, so whoever prints next
  // must deal with the open line.
  std::fprintf(stderr, "\r\033[Kcompressing: %d of %d files, %s of %s, %s/s%s", p.filesDone,
               p.filesTotal, Megabytes(p.bytesDone).c_str(), Megabytes(p.bytesTotal).c_str(),
               Megabytes(static_cast<int64_t>(rate)).c_str(), left.c_str());
}

// The passphrase of a private key: the first line of `file`, or nothing to have it asked on the
// terminal.
orvalis::signing::Passphrase ReadPassphrase(const std::string& file) {
  // No value means "ask on the terminal"; an empty passphrase in a file is an error below and does
  // not fall back to asking.
  if (file.empty()) return std::nullopt;
  std::string text = orvalis::platform::ReadWholeFile(file);
  // Cutting at either character keeps the "\r" of a Windows line end out of the passphrase.
  // Without a line break the whole file is taken, since find_first_of then gives npos.
  text = text.substr(0, text.find_first_of("\r\n"));
  if (text.empty()) throw std::runtime_error(file + ": the passphrase is empty");
  return text;
}

// --keygen: a new key pair; prints the public key's id.
int MakeKey(const std::string& keyFile, const std::string& passphraseFile) {
  using namespace orvalis;
  // main calls this outside its own try block, so failures have to be turned into a message and an
  // exit code here.
  try {
    const signing::Passphrase given = ReadPassphrase(passphraseFile);
    // The terminal is asked only when no passphrase file was given.
    const signing::PublicKey key =
        signing::GenerateKeyFiles(keyFile, given ? *given : signing::AskNewPassphrase());
    std::printf("key %s: private key in %s, public key in %s.pub\n", signing::KeyId(key).c_str(),
                keyFile.c_str(), keyFile.c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orvalis-publish: %s\n", e.what());
    return 1;
  }
}

// Prints `text` on standard error, each of its lines after the tool's name.
void PrintLines(const std::string& text) {
  // The loop prints the lines that end in a line break and the call after it prints the rest, so
  // text without a line break still gives one line. Text that ends in one gives a last line with
  // the tool's name alone.
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    std::fprintf(stderr, "orvalis-publish: %s\n", text.substr(start, end - start).c_str());
  std::fprintf(stderr, "orvalis-publish: %s\n", text.substr(start).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orvalis;
  publish::PublishOptions options;
  // Set before parsing, so that --jobs replaces it when given.
  options.jobs = platform::CPUCount();
  std::string gameDir, outDir, keygen, signKey, passphraseFile;
  CLI::App app(
      "Turns GAME_DIR into a web root in OUT_DIR: files.xml, one .bz2 object per file and "
      "download.php. Publishing again only compresses what changed.",
      "orvalis-publish");
  app.add_option("--critical", options.criticalGlobs,
                 "Files hashed on every start (a glob on the list path; repeatable)");
  app.add_option("--once", options.onceGlobs,
                 "Files fetched only while missing (a glob on the list path; repeatable)");
  app.add_option("--self", options.self,
                 "The launcher file inside GAME_DIR; once for each system a launcher is built for "
                 "(each launcher then replaces itself only with its own)")
      ->option_text("FILE");
  // The command line says what to leave out while the options say what to do, so this flag and
  // --no-immutable are read into variables of their own and negated after parsing.
  bool noBlockMaps = false;
  app.add_flag("--no-block-maps", noBlockMaps,
               "Publish every object as one plain stream, without the block maps that let "
               "launchers fetch only the changed parts of large files");
  bool noImmutable = false;
  app.add_flag("--no-immutable", noImmutable,
               "Publish only the tree named by list paths: no o/ folder of objects, block maps and "
               "packs named by their digests (which caches and CDNs may keep for ever)");
  bool uploadOrder = false;
  app.add_flag("--upload-order", uploadOrder,
               "After publishing, print the web root's files one a line (relative to OUT_DIR) in "
               "the order a copy to an object store or a static host must follow: the immutable "
               "files under o/ first, the list last");
  app.add_option("--jobs", options.jobs, "Parallel jobs (default: the number of processors)")
      ->check(CLI::Range(1, 1024));
  auto* keygenOption = app.add_option(
      "--keygen", keygen,
      "Make a signing key: the private key in KEYFILE (encrypted with a passphrase), the public "
      "key in KEYFILE.pub; nothing is published");
  keygenOption->option_text("KEYFILE");
  app.add_option("--sign", signKey,
                 "Sign the list with the private key in KEYFILE (files.xml.sig, and every "
                 "file's SHA-256 in the list)")
      ->option_text("KEYFILE")
      ->check(cli::kExistingFile)
      ->excludes(keygenOption);
  app.add_option("--valid-days", options.validDays,
                 "A signed list is refused by launchers after this many days (default: never)")
      ->check(CLI::Range(1, 36500));
  app.add_option("--passphrase-file", passphraseFile,
                 "Read the key's passphrase from the first line of this file instead of the "
                 "terminal")
      ->check(cli::kExistingFile);
  // The folders are required unless a key is made: required, they are also kept from the
  // repeatable options that would otherwise take them as more globs.
  const bool makingKey = std::any_of(argv + 1, argv + argc, [](const char* argument) {
    // The arguments are scanned by hand because the folders must be declared required or not
    // before the parser runs. Both "--keygen KEYFILE" and "--keygen=KEYFILE" count.
    const std::string_view text(argument);
    return text == "--keygen" || text.rfind("--keygen=", 0) == 0;
  });
  app.add_option("GAME_DIR", gameDir, "The game folder")->required(!makingKey);
  app.add_option("OUT_DIR", outDir, "The web root to write")->required(!makingKey);
  // A value means that the run ends here with that exit code; without one the options are filled
  // in.
  if (const auto exitCode = cli::ParseCommandLine(app, argc, argv)) return *exitCode;
  platform::PrepareConsole();
  if (!keygen.empty()) {
    // With --keygen the parser lets the folders be absent but would still take them. GAME_DIR is
    // filled first, so testing it also covers OUT_DIR.
    if (!gameDir.empty()) {
      std::fprintf(stderr, "orvalis-publish: --keygen publishes nothing; give no folders\n");
      return cli::kExitUsage;
    }
    return MakeKey(keygen, passphraseFile);
  }
  // The option's range starts at 1, so 0 cannot come from the command line.
  if (options.validDays && signKey.empty()) {
    std::fprintf(stderr, "orvalis-publish: --valid-days needs --sign\n");
    return cli::kExitUsage;
  }
  options.blockMaps = !noBlockMaps;
  options.immutableObjects = !noImmutable;
  options.gameDir = platform::FsPath(gameDir);
  options.outDir = platform::FsPath(outDir);
  const bool terminal = platform::ErrorsGoToTerminal();
  // Progress is shown only on a terminal; in a log file its control sequences would pile up on one
  // endless line.
  if (terminal) options.progress = ShowProgress;
  try {
    if (!signKey.empty()) {
      // The key is read before Publish starts, so a wrong passphrase or an unreadable key ends the
      // run with nothing published.
      options.signingKey = std::make_shared<const signing::SigningKey>(
          signing::SigningKey::Read(signKey, ReadPassphrase(passphraseFile)));
    }
    const publish::PublishSummary s = publish::Publish(options);
    // Wipes the last progress line so that the notes and the summary start on an empty one.
    if (terminal) std::fprintf(stderr, "\r\033[K");
    for (const std::string& note : s.notes) PrintLines(note);
    // The upload order alone goes to standard output, for a script to read.
    FILE* report = uploadOrder ? stderr : stdout;
    std::fprintf(report, "%d files: %d new, %d changed, %d unchanged, %d removed; %s written\n",
                 s.files, s.added, s.changed, s.unchanged, s.removed,
                 Megabytes(s.bytesWritten).c_str());
    // Zero stands for an unsigned list. Any other number must come with a signing key, because the
    // key is dereferenced here.
    if (s.publication != 0) {
      std::fprintf(report, "signed as publication %llu with key %s\n",
                   static_cast<unsigned long long>(s.publication),
                   signing::KeyId(options.signingKey->Public()).c_str());
    }
    if (uploadOrder) {
      // Runs after Publish has returned, since it lists what lies in OUT_DIR at that moment.
      for (const std::string& path : publish::UploadOrder(options.outDir)) {
        std::printf("%s\n", path.c_str());
      }
    }
    return 0;
  } catch (const std::exception& e) {
    // Ends the progress line instead of wiping it, so how far the work got stays visible above the
    // error.
    if (terminal) std::fprintf(stderr, "\n");
    PrintLines(e.what());
    return 1;
  }
}

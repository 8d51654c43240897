/*
 * Reads and rewrites the resources that launchers and other programs carry. The writing functions
 * share one path: check the target's header (and for a launcher its image pack), check and encode
 * all the input, and only then write, so refused input leaves the program as it was. A resource is
 * addressed either by a number with an empty name, or by a name with the number 0. Describe reads
 * the same resources back through the shell's own readers, and BuildPack touches no program but
 * returns the sealed bytes.
 */
#include "packsmith.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/text.h"
#include "platform/url_opener.h"
#include "shell/links.h"
#include "shell/mirrors.h"
#include "shell/settings.h"
#include "shell/trusted_keys.h"
#include "skin/png_pack.h"
#include "ui/png_image.h"

namespace orvalis::packsmith {
namespace fs = std::filesystem;
namespace {

// RequireLauncher takes raw data under this number as the mark of a launcher.
constexpr int kImagePackId = 1;

// A program of either system: a Linux (ELF) or a Windows (PE, "MZ") executable.
void RequireProgram(const std::string& file) {
  // A file shorter than four bytes gives a short head, which substr allows; an empty one matches
  // neither form and is refused like any other file.
  const std::string head = platform::ReadWholeFile(file).substr(0, 4);
  // The literal is split because a hex escape takes every hex digit that follows: in one piece,
  // the E of ELF would be read as part of the escape.
  if (head !=
          "\x7f"
          "ELF" &&
      head.compare(0, 2, "MZ") != 0) {
    throw std::runtime_error(file + ": not an executable (no ELF or PE header)");
  }
}

void RequireLauncher(const std::string& file) {
  RequireProgram(file);
  const platform::ResourceArchive archive = platform::ResourceArchive::Read(file);
  // Damage is looked for before the image pack, so that a damaged launcher is not reported as a
  // program without one.
  platform::RefuseDamagedArchive(file, archive);
  if (!archive.Find(platform::ResourceType::RawData, kImagePackId)) {
    throw std::runtime_error(file + ": not an Orvalis launcher (it carries no image pack)");
  }
}

std::string TypeName(platform::ResourceType type) {
  switch (type) {
    case platform::ResourceType::RawData:
      return "raw data";
    case platform::ResourceType::StringTable:
      return "string table";
    case platform::ResourceType::Icon:
      return "icon";
  }
  // Reached by numbers that have no case above: type 99, for instance, is shown as "type 99".
  return "type " + std::to_string(static_cast<uint32_t>(type));
}

// Reports the settings box on standard error only as part of the description.
class SilentPresenter final : public platform::MessagePresenter {
 public:
  // The destructor sets no presenter rather than bringing back an earlier one, so two of these
  // must not overlap.
  SilentPresenter() { platform::SetMessagePresenter(this); }
  ~SilentPresenter() override { platform::SetMessagePresenter(nullptr); }
  void Show(const platform::MessageBoxRequest&) override {}
};

}  // namespace

void WriteSettings(const std::string& launcher, const SettingsValues& values) {
  RequireLauncher(launcher);
  if (!platform::IsWebAddress(values.updateUrl)) {
    throw std::runtime_error("the update address must start with http:// or https://: " +
                             values.updateUrl);
  }
  // back() needs a non-empty string, so this test has to stay after the web address check.
  if (values.updateUrl.back() != '/') {
    throw std::runtime_error("the update address must end with \"/\": " + values.updateUrl);
  }
  // An empty news address is accepted and stored as empty text; the update address has no such
  // exception.
  if (!values.newsUrl.empty() && !platform::IsWebAddress(values.newsUrl)) {
    throw std::runtime_error("the news address must start with http:// or https://: " +
                             values.newsUrl);
  }
  std::string bytes;
  // std::length_error is a logic_error, which a handler for std::runtime_error would miss, so it
  // is turned into the type the header promises.
  try {
    // Both flags are stored as text, and the last one is turned round: noStartFlag = true is
    // stored as "0", which Describe reads back as the start job flag.
    bytes = shell::EncodeSettingsStrings(
        platform::Utf8ToUtf16(values.newsUrl), platform::Utf8ToUtf16(values.updateUrl),
        platform::Utf8ToUtf16(values.shortcutName), values.skipShortcut ? u"1" : u"0",
        values.noStartFlag ? u"0" : u"1");
  } catch (const std::length_error& e) {
    throw std::runtime_error(e.what());
  }
  shell::Scramble(bytes);
  // Made before the first write: if the mirrors are refused here, the settings have not been
  // replaced either.
  const std::string mirrors = shell::MirrorsData(values.mirrors);
  platform::PutResource(launcher,
                        {platform::ResourceType::RawData, shell::kSettingsResourceId, "", bytes});
  platform::PutResource(launcher,
                        {platform::ResourceType::RawData, 0, shell::kMirrorsResourceName, mirrors});
}

// Walks kBindableLinks rather than the table, so a button without an entry still gets its line,
// and the lines keep a fixed order.
std::string LinkLines(const platform::ResourceArchive& archive) {
  const shell::LinkTable links = shell::LauncherLinks(archive);
  const shell::LinkTable& builtIn = shell::BuiltInLinks();
  std::string lines;
  std::string unbound;
  for (const shell::BindableLink& link : shell::kBindableLinks) {
    const auto found = links.find(link.button);
    // A missing entry and an empty address both count as unbound.
    const bool none = found == links.end() || found->second.empty();
    // Addresses are compared by value: a button bound on purpose to the very address the build
    // came with is still reported as an example.
    const auto example = builtIn.find(link.button);
    // An address the build came with is an example: a launcher that ships it opens a page that
    // is not the server's.
    const bool isExample = !none && example != builtIn.end() && example->second == found->second;
    lines += std::string("  ") + link.option + ": " + (none ? "(none)" : found->second) +
             (isExample ? " (the build's example address)" : "") + "\n";
    if (isExample) unbound += std::string(unbound.empty() ? "" : ", ") + link.option;
  }
  if (!unbound.empty()) {
    lines += "  still at the build's example addresses: " + unbound +
             " (bind them with packsmith links)\n";
  }
  return lines;
}

void WriteLinks(const std::string& launcher, const std::map<std::string, std::string>& addresses) {
  RequireLauncher(launcher);
  const platform::ResourceArchive archive = platform::ResourceArchive::Read(launcher);
  shell::LinkTable bound;
  // Starts from what the launcher's own resource holds. The build's defaults are not copied in
  // here, so a button that was never bound gets no entry from this function.
  if (const auto earlier =
          archive.Find(platform::ResourceType::RawData, shell::kLinksResourceName)) {
    bound = shell::ParseLinkTable(*earlier);
  }
  // Only the words of kBindableLinks are looked up; a key of `addresses` that is none of them has
  // no effect.
  for (const shell::BindableLink& link : shell::kBindableLinks) {
    const auto given = addresses.find(link.option);
    if (given == addresses.end()) continue;
    // Tabs and line breaks are refused besides the address check, so each address given here
    // reaches FormatLinkTable as one line without a tab.
    if (!platform::IsWebAddress(given->second) ||
        given->second.find_first_of("\t\n\r") != std::string::npos) {
      throw std::runtime_error(std::string("the ") + link.option +
                               " address must be an http:// or https:// address: " + given->second);
    }
    bound[link.button] = given->second;
  }
  platform::PutResource(launcher, {platform::ResourceType::RawData, 0, shell::kLinksResourceName,
                                   shell::FormatLinkTable(bound)});
}

std::vector<std::string> WriteTrustedKeys(const std::string& launcher,
                                          const std::vector<std::string>& keyFiles) {
  RequireLauncher(launcher);
  if (keyFiles.empty() || keyFiles.size() > shell::kMaxTrustedKeys) {
    throw std::runtime_error("give one public key file, or two while keys change");
  }
  // Every key file is read before the launcher is written, so a bad second file does not leave the
  // first key bound alone. The ids keep the order of `keyFiles`.
  std::vector<signing::PublicKey> keys;
  std::vector<std::string> ids;
  for (const std::string& file : keyFiles) {
    keys.push_back(signing::ReadPublicKeyFile(file));
    ids.push_back(signing::KeyId(keys.back()));
  }
  // Compares the keys and not the file names: a copy of the same key under another name is refused
  // too.
  if (keys.size() == 2 && keys[0] == keys[1]) {
    throw std::runtime_error("both files hold the same key " + ids[0]);
  }
  platform::PutResource(launcher, {platform::ResourceType::RawData, 0,
                                   shell::kTrustedKeysResourceName, shell::TrustedKeysData(keys)});
  return ids;
}

// Asks for a program only, so one without an image pack can be described as well. The settings,
// mirrors and trusted keys each catch their own runtime_error: a part that cannot be read becomes
// a line of the report and the rest still follows.
std::string Describe(const std::string& launcher, ResourceListing listing) {
  RequireProgram(launcher);
  const platform::ResourceArchive archive = platform::ResourceArchive::Read(launcher);
  platform::RefuseDamagedArchive(launcher, archive);
  std::ostringstream out;
  out << launcher << ": program " << archive.ProgramSize() << " bytes, " << archive.Entries().size()
      << " resources\n";
  try {
    SilentPresenter silent;
    // The settings are read before their heading is written, so a failure here leaves no
    // half-written section ahead of the "none" line. The presenter is taken out when the try block
    // ends, also by an exception.
    const shell::Settings settings(archive, shell::kSettingsResourceId, 0.0);
    out << "settings:\n"
        << "  news: " << platform::Utf16ToUtf8(settings.newsUrl) << "\n"
        << "  update: " << platform::Utf16ToUtf8(settings.updateUrl) << "\n"
        << "  shortcut: " << platform::Utf16ToUtf8(settings.shortcutName) << "\n"
        << "  skip shortcut: " << (settings.skipShortcut ? "yes" : "no") << "\n"
        << "  start job flag: " << (settings.startJobFlag ? "yes" : "no") << "\n";
  } catch (const std::runtime_error&) {
    out << "settings: none (use packsmith settings)\n";
  }
  out << "links:\n" << LinkLines(archive);
  try {
    const std::vector<std::u16string> mirrors = shell::ReadMirrors(archive);
    out << "mirrors:" << (mirrors.empty() ? " none: files come from the update address" : "")
        << "\n";
    for (const std::u16string& mirror : mirrors)
      out << "  " << platform::Utf16ToUtf8(mirror) << "\n";
  } catch (const std::runtime_error& error) {
    out << "mirrors: " << error.what() << "\n";
  }
  try {
    const std::vector<signing::PublicKey> keys = shell::ReadTrustedKeys(archive);
    out << "trusted keys:" << (keys.empty() ? " none: unsigned lists are used" : "") << "\n";
    for (const signing::PublicKey& key : keys) out << "  " << signing::KeyId(key) << "\n";
  } catch (const std::runtime_error& error) {
    out << "trusted keys: " << error.what() << "\n";
  }
  if (listing == ResourceListing::Hidden) {
    out << "resources: " << archive.Entries().size()
        << " (packsmith show --resources lists them)\n";
    return out.str();
  }
  out << "resources:\n";
  for (const auto& r : archive.Entries()) {
    out << "  " << TypeName(r.type) << " " << (r.name.empty() ? std::to_string(r.id) : r.name)
        << ": " << r.data.size() << " bytes\n";
  }
  return out.str();
}

namespace {

// The files of `folder` whose names match `pattern`, each with its match and its bytes, checked
// to hold exactly one PNG image.
struct PngFile {
  std::string path;
  std::string stem;  // the first group of the pattern
  std::string bytes;
};
// Looks only at the folder itself, not below it, and returns the files in the directory's order,
// which is unspecified; a caller that needs an order must sort.
std::vector<PngFile> ReadPngFiles(const std::string& folder, const std::regex& pattern) {
  std::vector<PngFile> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::smatch match;
    const std::string name = entry.path().filename().string();
    // The whole name has to match, with its case: "50.PNG" and "50.png.bak" are passed over
    // without an error.
    if (!entry.is_regular_file() || !std::regex_match(name, match, pattern)) continue;
    std::string png = platform::ReadWholeFile(entry.path().string());
    try {
      ui::TPngImage image;
      // The image must use up the whole file. This error is caught just below, so it too gets the
      // file's path.
      if (image.LoadFromStream(png) != png.size()) throw std::runtime_error("bytes after IEND");
    } catch (const std::runtime_error& e) {
      throw std::runtime_error(entry.path().string() + ": not a PNG image (" + e.what() + ")");
    }
    // `match` points into `name`, so its group is copied out while `name` still exists.
    files.push_back({entry.path().string(), match[1], std::move(png)});
  }
  return files;
}

}  // namespace

std::string BuildPack(const std::string& skinDir) {
  static const std::regex kName(R"((-?[0-9]+)\.png)");
  std::vector<std::pair<int32_t, std::string>> images;
  std::map<int32_t, std::string> fileOfId;
  for (PngFile& file : ReadPngFiles(skinDir, kName)) {
    int32_t id = 0;
    const char* end = file.stem.data() + file.stem.size();
    // The pattern admits any count of digits, so the range is checked here: "-5.png" becomes -5,
    // while "2147483648.png" is one above the largest int32_t and is refused.
    const auto [stop, error] = std::from_chars(file.stem.data(), end, id);
    if (error != std::errc() || stop != end) {
      throw std::runtime_error(file.path + ": the number is outside the image ids (" +
                               std::to_string(INT32_MIN) + " to " + std::to_string(INT32_MAX) +
                               ")");
    }
    // "50.png" and "050.png" are one id: which one was meant cannot be guessed.
    const auto [other, added] = fileOfId.emplace(id, file.path);
    // emplace keeps the entry it finds, so on a clash `other` is the file that was read first and
    // both paths can be named.
    if (!added) {
      throw std::runtime_error(other->second + " and " + file.path + " are both image " +
                               std::to_string(id));
    }
    images.emplace_back(id, std::move(file.bytes));
  }
  if (images.empty()) throw std::runtime_error(skinDir + ": no <id>.png images");
  // Sorting makes the pack independent of the directory's order. The ids are unique and so decide
  // it alone, as numbers: 2 comes before 10.
  std::sort(images.begin(), images.end());
  return skin::SealPack(skin::BuildPackContent(images));
}

void PutLayoutArt(const std::string& program, const std::string& layoutDir) {
  RequireProgram(program);
  // The name takes exactly one dot before ".png": "Play.hover.png" gives the resource name
  // "Play.hover", while a numbered skin image such as "50.png" does not match.
  static const std::regex kName(R"(([A-Za-z_]\w*\.[A-Za-z]+)\.png)");
  std::vector<PngFile> pictures = ReadPngFiles(layoutDir, kName);
  if (pictures.empty()) throw std::runtime_error(layoutDir + ": no <control>.<picture>.png images");
  std::vector<platform::Resource> entries = platform::ResourceArchive::Read(program).Entries();
  for (PngFile& picture : pictures) {
    // An earlier picture is removed whatever its ASCII case, so "PLAY.Hover" does not stay beside
    // a new "Play.hover". Resources known by number have no name and are kept.
    std::erase_if(entries, [&](const platform::Resource& r) {
      return r.type == platform::ResourceType::RawData && !r.name.empty() &&
             platform::SameIgnoringAsciiCase(r.name, picture.stem);
    });
    entries.push_back({platform::ResourceType::RawData, 0, picture.stem, std::move(picture.bytes)});
  }
  // `entries` also holds the program's other resources, which have to be in the list handed over.
  platform::WriteResources(program, entries);
}

void PutFile(const std::string& program, platform::ResourceType type, int id,
             const std::string& name, const std::string& file) {
  RequireProgram(program);
  // The bytes go in as they are; nothing here checks that they suit `type`.
  platform::PutResource(program, {type, id, name, platform::ReadWholeFile(file)});
}

}  // namespace orvalis::packsmith

/*
 * Turns a game folder into a sorted list of files, reads what an earlier list said of them, and
 * writes the new list as XML. ScanGameFolder runs Walk down the tree, which gathers files,
 * refusals and skipped entries; one refusal fails the whole scan. A scan sets the paths and the
 * executable flag, so the caller must fill in digests, sizes and stamps before WriteList.
 * ReadPreviousList and WriteList share element and attribute names and must change together.
 */
#include "publication.h"

#include <algorithm>
#include <cstring>
#include <pugixml.hpp>
#include <sstream>
#include <stdexcept>

#include "filelist/file_list.h"
#include "filelist/file_record.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "platform/text.h"

namespace orvalis::publish {
namespace fs = std::filesystem;
namespace {

// The list path of `relative`, or a reason why it cannot be one.
std::string ListPathOf(const fs::path& relative) {
  std::string listPath;
  // Going part by part leaves the platform's own separator out of the check, so a "\" found here
  // belongs to a name and would be read as a folder boundary in the list.
  for (const fs::path& part : relative) {
    const std::string name = platform::Utf8Path(part);
    for (unsigned char c : name) {
      if (c == '*' || c == '\\' || c < 0x20) {
        throw std::runtime_error(platform::Utf8Path(relative) +
                                 ": the name holds \"*\", \"\\\" or a control character, which "
                                 "the file list cannot carry");
      }
    }
    // Malformed bytes do not survive the trip through UTF-16 and back, so a difference shows that
    // the name cannot be listed faithfully.
    if (platform::Utf16ToUtf8(platform::Utf8ToUtf16(name)) != name) {
      throw std::runtime_error(platform::Utf8Path(relative) + ": the name is not UTF-8");
    }
    if (!listPath.empty()) listPath += '\\';
    listPath += name;
  }
  return listPath;
}

// The text holds the bits of the double in hex, not a decimal number. Copying the bits gives back
// exactly the stamp that was written, so an unchanged file keeps it without rounding.
double StampFromHex(const char* text) {
  const uint64_t bits = filelist::ParseStampBits(text);
  double stamp = 0.0;
  std::memcpy(&stamp, &bits, sizeof stamp);
  return stamp;
}

// What a walk over the game folder found besides files: what it refuses, what it leaves out.
struct WalkFindings {
  std::vector<std::string> refused;  // "path: why", each a reason the folder cannot be published
  std::vector<std::string> skipped;  // "path: what it is", files that are no regular files
};

// What a file system entry is, when it is neither a folder nor a regular file.
const char* SpecialKind(const fs::file_status& status) {
  switch (status.type()) {
    case fs::file_type::fifo:
      return "a FIFO";
    case fs::file_type::socket:
      return "a socket";
    case fs::file_type::block:
      return "a block device";
    case fs::file_type::character:
      return "a character device";
    default:
      return "neither a file nor a folder";
  }
}

// Adds the files below `folder` (reached as `relative`); `chain` holds the folders on the way
// down, so that a linked folder that leads back into one of them is refused. Goes on after a
// refusal, so that one run names every entry the operator must mend.
void Walk(const fs::path& root, const fs::path& folder, const fs::path& relative,
          std::vector<fs::path>& chain, std::vector<SourceFile>& files, WalkFindings& findings) {
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const fs::path name = relative / entry.path().filename();
    fs::path real = entry.path();
    if (entry.is_symlink()) {
      std::error_code error;
      // A link whose target is missing makes canonical fail, and is refused like one that leads
      // outside.
      real = fs::canonical(entry.path(), error);
      if (error || !IsInside(real, root)) {
        findings.refused.push_back(platform::Utf8Path(name) +
                                   ": a symbolic link that leads out of " +
                                   platform::Utf8Path(root));
        continue;
      }
    }
    // With an error code a failed query does not throw; its status is neither folder nor regular
    // file, so the entry ends among the skipped ones.
    std::error_code error;
    const fs::file_status status = fs::status(real, error);
    if (fs::is_directory(status)) {
      const fs::path canonical = fs::canonical(real);
      // The chain holds canonical paths of the open folders only. With "a/b" linked to "a", the
      // target is in the chain and is refused; with "c" linked to its sibling "a", the chain holds
      // just the root, so the files are listed under both "a" and "c".
      if (std::find(chain.begin(), chain.end(), canonical) != chain.end()) {
        findings.refused.push_back(platform::Utf8Path(name) +
                                   ": a linked folder that leads back into itself; publishing "
                                   "it would never end");
        continue;
      }
      chain.push_back(canonical);
      // The walk reads from the link's target but names the files by the link, so list paths
      // follow the folder as the operator sees it.
      Walk(root, real, name, chain, files, findings);
      // Siblings of this folder must not see it as one of their parents.
      chain.pop_back();
      continue;
    }
    if (!fs::is_regular_file(status)) {
      findings.skipped.push_back(platform::Utf8Path(name) + ": " + SpecialKind(status) +
                                 ", not a regular file; left out of the list");
      continue;
    }
    SourceFile file;
    try {
      // Folder names are checked here too, as parts of each file's path; a folder without files
      // adds nothing to the list and is not checked.
      file.listPath = ListPathOf(name);
    } catch (const std::runtime_error& e) {
      findings.refused.push_back(e.what());
      continue;
    }
    file.sourcePath = real;
    file.executable = platform::IsExecutableFile(platform::Utf8Path(real));
    files.push_back(std::move(file));
  }
}

// Two list paths that the launcher takes for one entry are refused, naming both.
void RefuseCaseTwins(const std::vector<SourceFile>& files) {
  filelist::FileSet seen;
  for (const SourceFile& file : files) {
    filelist::File entry;
    entry.path = platform::Utf8ToUtf16(file.listPath);
    // A failed insert returns the entry that was there first, which gives the message its other
    // name.
    const auto [at, added] = seen.insert(entry);
    if (!added) {
      throw std::runtime_error(platform::Utf16ToUtf8(at->path) + " and " + file.listPath +
                               ": the paths differ only in letter case, and the launcher keeps "
                               "only one of them; rename one");
    }
  }
}

}  // namespace

bool IsInside(const fs::path& path, const fs::path& root) {
  // A folder named with a trailing "/" is the same folder.
  const auto text = [](const fs::path& name) {
    std::string value = platform::Utf8Path(name);
    // Stopping at one character keeps "/" from becoming empty, while "/srv/game//" becomes
    // "/srv/game".
    while (value.size() > 1 && std::strchr(platform::kFolderSeparators, value.back()) != nullptr)
      value.pop_back();
    return value;
  };
  return platform::PathIsWithin(text(path), text(root));
}

fs::path ObjectPath(const fs::path& outDir, const std::string& listPath) {
  // The ending is added, not exchanged, so "a.txt" and "a.dat" get different objects. "data\a.txt"
  // gives "data/a.txt.bz2" below the output folder.
  std::string relative = listPath + ".bz2";
  std::replace(relative.begin(), relative.end(), '\\', '/');
  return outDir / platform::FsPath(relative);
}

fs::path MapPath(const fs::path& object) {
  fs::path map = object;
  // Appending with += extends the file name itself, as in "a.txt.bz2.map"; the "/" operator would
  // make a path below the object.
  map += ".map";
  return map;
}

GameFolder ScanGameFolder(const fs::path& gameDir) {
  // Link targets are compared with this path in canonical form, so the root must be canonical as
  // well. This throws when the folder does not exist.
  const fs::path root = fs::canonical(gameDir);
  GameFolder folder;
  WalkFindings findings;
  // Starting with the root means that a link back to the game folder itself is refused.
  std::vector<fs::path> chain{root};
  Walk(root, root, fs::path(), chain, folder.files, findings);
  if (!findings.refused.empty()) {
    // A directory is read in no fixed order; sorting makes the message the same on every run.
    std::sort(findings.refused.begin(), findings.refused.end());
    std::string message;
    for (const std::string& reason : findings.refused)
      message += (message.empty() ? "" : "\n") + reason;
    throw std::runtime_error(message);
  }
  // The order is by the bytes of the list path, so the same folder gives the same list order
  // whatever order the disk returns.
  std::sort(folder.files.begin(), folder.files.end(),
            [](const SourceFile& a, const SourceFile& b) { return a.listPath < b.listPath; });
  RefuseCaseTwins(folder.files);
  std::sort(findings.skipped.begin(), findings.skipped.end());
  folder.skipped = std::move(findings.skipped);
  return folder;
}

namespace {

// What an element of an earlier list says of its file's object (its stamp apart).
ListedFile ListedEntry(const pugi::xml_node& node) {
  return ListedFile{node.attribute("hash").value(),
                    node.attribute("size").as_llong(0),
                    0.0,
                    node.attribute("map").value(),
                    node.attribute("object").value(),
                    node.attribute("pack").value()};
}

}  // namespace

PreviousList ReadPreviousList(const fs::path& listFile) {
  PreviousList previous;
  // No list yet means a first publication: with nothing listed before, every file counts as new.
  if (!fs::exists(listFile)) return previous;
  const std::string text = platform::ReadWholeFile(platform::Utf8Path(listFile));
  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_buffer(text.data(), text.size());
  if (!parsed) {
    throw std::runtime_error(platform::Utf8Path(listFile) + ": not a file list (" +
                             parsed.description() + ")");
  }
  // A stamp that cannot be parsed is reported with the list's path in front.
  try {
    for (const pugi::xml_node& node : document.document_element().children()) {
      ListedFile listed = ListedEntry(node);
      const std::string path = node.attribute("path").value();
      // The first launcher is a child of the root and the others are its children, so both levels
      // are read into one map. Launchers carry no stamp in the list and keep 0.0. Where a path
      // occurs twice, emplace keeps the first entry.
      if (std::string_view(node.name()) == "self") {
        previous.selves.emplace(path, listed);
        for (const pugi::xml_node& inner : node.children("self")) {
          previous.selves.emplace(inner.attribute("path").value(), ListedEntry(inner));
        }
        continue;
      }
      if (const pugi::xml_attribute stamp = node.attribute("timestamp")) {
        listed.timestamp = StampFromHex(stamp.value());
      }
      // A later publication needs a stamp above all earlier ones, so the highest is kept while
      // reading.
      previous.newestStamp = std::max(previous.newestStamp, listed.timestamp);
      previous.files.emplace(path, listed);
    }
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(platform::Utf8Path(listFile) + ": " + e.what());
  }
  return previous;
}

std::string WriteList(const std::vector<SourceFile>& files,
                      const std::vector<const SourceFile*>& launchers) {
  pugi::xml_document document;
  pugi::xml_node declaration = document.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "UTF-8";
  pugi::xml_node root = document.append_child("files");
  pugi::xml_node outer;
  for (const SourceFile* self : launchers) {
    // An empty node handle tests false, so the first launcher goes under the root and becomes the
    // parent of the rest: A, B and C give A with B and C inside it.
    pugi::xml_node node = outer ? outer.append_child("self") : root.append_child("self");
    if (!outer) outer = node;
    node.append_attribute("path") = self->listPath.c_str();
    node.append_attribute("size") = static_cast<long long>(self->objectSize);
    node.append_attribute("hash") = self->hash.c_str();
    node.append_attribute("length") = static_cast<long long>(self->contentSize);
    if (!self->sha256.empty()) node.append_attribute("sha256") = self->sha256.c_str();
    if (!self->object.empty()) node.append_attribute("object") = self->object.c_str();
    if (!self->system.empty()) node.append_attribute("system") = self->system.c_str();
  }
  for (const SourceFile& file : files) {
    pugi::xml_node node = root.append_child(file.critical ? "critical" : "normal");
    node.append_attribute("path") = file.listPath.c_str();
    node.append_attribute("size") = static_cast<long long>(file.objectSize);
    node.append_attribute("hash") = file.hash.c_str();
    // pugixml copies the text into the document, so the temporary string may end with this
    // statement.
    node.append_attribute("timestamp") = filelist::StampText(file.timestamp).c_str();
    if (file.once) node.append_attribute("once") = "once";
    if (file.executable) node.append_attribute("executable") = "1";
    node.append_attribute("length") = static_cast<long long>(file.contentSize);
    if (!file.sha256.empty()) node.append_attribute("sha256") = file.sha256.c_str();
    if (!file.map.empty()) node.append_attribute("map") = file.map.c_str();
    if (!file.object.empty()) node.append_attribute("object") = file.object.c_str();
    // The offset has a meaning only together with a pack; without one, its default of -1 stays out
    // of the list.
    if (!file.pack.empty()) {
      node.append_attribute("pack") = file.pack.c_str();
      node.append_attribute("offset") = static_cast<long long>(file.packOffset);
    }
  }
  std::ostringstream text;
  // The tree already holds its own declaration node, so saving adds no second one.
  document.save(text, "  ", pugi::format_default, pugi::encoding_utf8);
  return text.str();
}

}  // namespace orvalis::publish

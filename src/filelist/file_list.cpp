#include "filelist/file_list.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <pugixml.hpp>
#include <stdexcept>
#include <vector>

#include "filelist/path_text.h"
#include "platform/executable_format.h"
#include "platform/text.h"

namespace orvalis::filelist {
namespace {

// The list's length="N": the content's length, or -1 when the entry does not say (a list from a
// publisher that did not write it). A text that is no number reads as -2, which is refused.
int64_t ReadLength(const pugi::xml_attribute& length) {
  if (!length) return -1;
  const std::string_view text = length.value();
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return -2;
  return length.as_llong(-2);
}

// The list's offset="N" of an object in its pack; -1 when it gives no number.
int64_t ReadOffset(const pugi::xml_attribute& offset) {
  const std::string_view text = offset.value();
  if (text.empty() || text.size() > 15 || text.find_first_not_of("0123456789") != text.npos) {
    return -1;
  }
  return offset.as_llong(-1);
}

// A SHA-256 the list gives in an attribute: the content's (sha256="...", which launchers without
// a trusted key ignore), its block map's (map="..."), its object's (object="...") or its pack's
// (pack="..."). Nothing unless it is 64 hex digits.
std::optional<signing::Sha256Digest> ReadSha256(const pugi::xml_attribute& attribute) {
  signing::Sha256Digest digest{};
  if (!signing::ParseHex(attribute.value(), digest.data(), digest.size())) return std::nullopt;
  return digest;
}

// The attributes an entry may carry, found in one pass over the element's (the first of each
// name, as node.attribute() would find it): a list of 100,000 entries otherwise searches them
// a dozen times an entry.
struct EntryAttributes {
  pugi::xml_attribute timestamp, once, path, hash, size, executable, length, sha256, map, object,
      pack, offset;

  explicit EntryAttributes(const pugi::xml_node& node) {
    const std::pair<std::string_view, pugi::xml_attribute EntryAttributes::*> names[] = {
        {"path", &EntryAttributes::path},     {"hash", &EntryAttributes::hash},
        {"size", &EntryAttributes::size},     {"timestamp", &EntryAttributes::timestamp},
        {"length", &EntryAttributes::length}, {"sha256", &EntryAttributes::sha256},
        {"object", &EntryAttributes::object}, {"pack", &EntryAttributes::pack},
        {"offset", &EntryAttributes::offset}, {"map", &EntryAttributes::map},
        {"once", &EntryAttributes::once},     {"executable", &EntryAttributes::executable},
    };
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
      const char* const name = a.name();
      for (const auto& [known, member] : names) {
        // The first letter tells most names apart without reading the rest.
        if (name[0] != known[0] || std::strcmp(name, known.data()) != 0) continue;
        if (!(this->*member)) this->*member = a;
        break;
      }
    }
  }
};

File ReadEntry(const pugi::xml_node& node, const TooLongHandler& onTooLong) {
  const EntryAttributes a(node);
  File entry(std::string_view(node.name()) == "critical", static_cast<bool>(a.once),
             Utf8ToPath(a.path.value(), onTooLong), a.hash.value(), a.size.as_llong(0),
             a.timestamp ? ParseStampBits(a.timestamp.value()) : 0);
  entry.executable = std::string_view(a.executable.value()) == "1";
  entry.length = ReadLength(a.length);
  entry.sha256 = ReadSha256(a.sha256);
  entry.map = ReadSha256(a.map);
  entry.object = ReadSha256(a.object);
  entry.pack = ReadSha256(a.pack);
  entry.packOffset = entry.pack ? ReadOffset(a.offset) : -1;
  if (entry.packOffset < 0) entry.pack.reset();
  return entry;
}

// Why an entry cannot be trusted, if it cannot: a size of 0 would read as "nothing to fetch"
// (and stopped the checkers), a negative one is no length, one from 2^53 on cannot be summed
// exactly; a stamp that is no finite number would outrank every later publication.
std::optional<std::u16string> RefusedEntry(const File& entry) {
  if (entry.size <= 0 || entry.size >= kMaxEntrySize) {
    return u"Invalid size for " + entry.path + u": " + platform::Widen(std::to_string(entry.size));
  }
  if (entry.length < -1 || entry.length >= kMaxEntrySize) {
    return u"Invalid length for " + entry.path;
  }
  if (!std::isfinite(entry.timestamp)) {
    return u"Invalid timestamp for " + entry.path + u": " +
           platform::Widen(StampText(entry.timestamp));
  }
  return std::nullopt;
}

// The list's launcher elements: the "self" element and the "self" elements inside it, one for
// each further system (earlier launchers read only the outer one's attributes).
std::vector<pugi::xml_node> LauncherElements(const pugi::xml_node& self) {
  std::vector<pugi::xml_node> elements{self};
  for (const pugi::xml_node& inner : self.children("self")) elements.push_back(inner);
  return elements;
}

// The launcher element for the system this program runs on. Where none says its system (a list
// of one launcher, as earlier publishers wrote it), the outer one; where some do, the one that
// names this system, or none.
pugi::xml_node LauncherForThisSystem(const pugi::xml_node& self) {
  const std::vector<pugi::xml_node> elements = LauncherElements(self);
  const bool labelled = std::any_of(elements.begin(), elements.end(),
                                    [](const pugi::xml_node& e) { return e.attribute("system"); });
  if (!labelled) return self;
  const std::optional<std::string>& thisSystem = platform::ThisProgramSystem();
  for (const pugi::xml_node& element : elements) {
    if (thisSystem && *thisSystem == element.attribute("system").value()) return element;
  }
  return pugi::xml_node();
}

}  // namespace

std::string NormaliseLineEnds(std::string_view body) {
  if (body.find('\r') == std::string_view::npos) {
    std::string text(body);
    if (!text.empty() && text.back() != '\n') text.push_back('\n');
    return text;
  }
  std::string text;
  text.reserve(body.size() + 1);
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '\r') {
      text.push_back('\n');
      if (i + 1 < body.size() && body[i + 1] == '\n') ++i;
    } else {
      text.push_back(body[i]);
    }
  }
  if (!text.empty() && text.back() != '\n') text.push_back('\n');
  return text;
}

uint64_t ParseStampBits(std::string_view text) {
  const auto invalid = [&] {
    return std::runtime_error("'0x" + std::string(text) + "' is not a valid integer value");
  };
  if (text.empty() || text.size() > 16) throw invalid();
  uint64_t bits = 0;
  for (char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) throw invalid();
    bits = bits << 4 | static_cast<uint64_t>(digit);
  }
  return bits;
}

std::string StampText(double stamp) {
  uint64_t bits = 0;
  std::memcpy(&bits, &stamp, sizeof bits);
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
  return text;
}

std::optional<std::u16string> ParseFileList(std::string_view body, FileSet& files, File& self,
                                            const TooLongHandler& onTooLong) {
  // The normalised copy is the only copy: the parser works inside it.
  std::string text = NormaliseLineEnds(body);
  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_buffer_inplace(text.data(), text.size());
  if (!parsed) {
    return platform::Widen(parsed.description());
  }
  const pugi::xml_node found = document.find_node(
      [](const pugi::xml_node& node) { return std::string_view(node.name()) == "timestamp"; });
  if (found) {
    return u"Invalid XML (contains <timestamp />)!";
  }

  const pugi::xml_node root = document.document_element();
  pugi::xml_node node = root.first_child();
  File newSelf;
  std::vector<File> otherSelves;  // the launchers for other systems: only their paths are checked
  if (node && std::string_view(node.name()) == "self") {
    const pugi::xml_node chosen = LauncherForThisSystem(node);
    for (const pugi::xml_node& launcher : LauncherElements(node)) {
      File entry;
      entry.path = Utf8ToPath(launcher.attribute("path").value(), onTooLong);
      if (launcher != chosen) {
        otherSelves.push_back(std::move(entry));
        continue;
      }
      newSelf = std::move(entry);
      ParseHashText(newSelf, launcher.attribute("hash").value());
      newSelf.size = launcher.attribute("size").as_llong(-1);
      newSelf.length = ReadLength(launcher.attribute("length"));
      newSelf.sha256 = ReadSha256(launcher.attribute("sha256"));
      newSelf.object = ReadSha256(launcher.attribute("object"));
    }
    node = node.next_sibling();
  }
  FileSet newFiles;
  // Of the entries kept (a second spelling of a path is dropped), the first in path order that
  // would leave the installation and the first that cannot be trusted, found as they go in.
  const File* unsafeFile = nullptr;
  const File* refusedFile = nullptr;
  const auto first = [](const File*& found, const File& entry) {
    if (found == nullptr || ComparePaths(entry, *found)) found = &entry;
  };
  for (; node; node = node.next_sibling()) {
    const size_t before = newFiles.size();
    // A list in path order (as the publisher writes it) goes in at the end without a search.
    const File& entry = *newFiles.insert(newFiles.end(), ReadEntry(node, onTooLong));
    if (newFiles.size() == before) continue;
    if (!IsSafeListPath(entry.path)) first(unsafeFile, entry);
    if (RefusedEntry(entry)) first(refusedFile, entry);
  }

  // Refuse the whole list before anything is written when one path would leave the
  // installation.
  const auto isUnsafe = [](const File& entry) { return !IsSafeListPath(entry.path); };
  const File* unsafe = isUnsafe(newSelf) ? &newSelf : nullptr;
  for (auto it = otherSelves.begin(); unsafe == nullptr && it != otherSelves.end(); ++it) {
    if (isUnsafe(*it)) unsafe = &*it;
  }
  if (unsafe == nullptr) unsafe = unsafeFile;
  if (unsafe != nullptr) {
    return u"Unsafe path: " + unsafe->path;
  }
  if (refusedFile != nullptr) return RefusedEntry(*refusedFile);
  if (newSelf.length < -1 || newSelf.length >= kMaxEntrySize) {
    return u"Invalid length for " + newSelf.path;
  }
  files = std::move(newFiles);
  self = std::move(newSelf);
  return std::nullopt;
}

}  // namespace orvalis::filelist

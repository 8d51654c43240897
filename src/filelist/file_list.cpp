#include "filelist/file_list.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>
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

// Puts `entries` in path order, keeping of the spellings of one path the first in the list. A
// list in path order already (as the publisher writes it) is only read.
void PutInPathOrder(WorkList& entries) {
  const auto notBefore = [](const File& a, const File& b) { return !ComparePaths(a, b); };
  if (std::adjacent_find(entries.begin(), entries.end(), notBefore) == entries.end()) return;
  // The order is found on indices and then applied cycle by cycle, so that every entry moves
  // once and the entries are never held twice.
  std::vector<uint32_t> order(entries.size());
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return ComparePaths(entries[a], entries[b]); });
  std::vector<bool> placed(entries.size());
  for (size_t start = 0; start < entries.size(); ++start) {
    if (placed[start]) continue;
    File held = std::move(entries[start]);
    size_t to = start;
    for (; order[to] != start; to = order[to]) {
      entries[to] = std::move(entries[order[to]]);
      placed[to] = true;
    }
    entries[to] = std::move(held);
    placed[to] = true;
  }
  entries.erase(std::unique(entries.begin(), entries.end(), notBefore), entries.end());
}

}  // namespace

std::string NormaliseLineEnds(std::string text) {
  // Every CR becomes one LF, and a CR LF one LF: the text only shrinks, so it is rewritten in
  // place.
  if (const size_t firstCr = text.find('\r'); firstCr != std::string::npos) {
    size_t out = firstCr;
    for (size_t i = firstCr; i < text.size(); ++i) {
      if (text[i] == '\r') {
        text[out++] = '\n';
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      } else {
        text[out++] = text[i];
      }
    }
    text.resize(out);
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

std::optional<std::u16string> ParseFileList(std::string body, WorkList& files, File& self,
                                            const TooLongHandler& onTooLong) {
  // The parser works inside the normalised text itself.
  std::string text = NormaliseLineEnds(std::move(body));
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
  WorkList newFiles;
  size_t count = 0;
  for (pugi::xml_node entry = node; entry; entry = entry.next_sibling()) ++count;
  newFiles.reserve(count);
  for (; node; node = node.next_sibling()) newFiles.push_back(ReadEntry(node, onTooLong));
  PutInPathOrder(newFiles);
  // Of the entries kept, the first in path order that would leave the installation and the
  // first that cannot be trusted.
  const auto unsafeFile = std::find_if(newFiles.begin(), newFiles.end(), [](const File& entry) {
    return !IsSafeListPath(entry.path);
  });
  const auto refusedFile = std::find_if(newFiles.begin(), newFiles.end(), [](const File& entry) {
    return RefusedEntry(entry).has_value();
  });

  // Refuse the whole list before anything is written when one path would leave the
  // installation.
  const auto isUnsafe = [](const File& entry) { return !IsSafeListPath(entry.path); };
  const File* unsafe = isUnsafe(newSelf) ? &newSelf : nullptr;
  for (auto it = otherSelves.begin(); unsafe == nullptr && it != otherSelves.end(); ++it) {
    if (isUnsafe(*it)) unsafe = &*it;
  }
  if (unsafe == nullptr && unsafeFile != newFiles.end()) unsafe = &*unsafeFile;
  if (unsafe != nullptr) {
    return u"Unsafe path: " + unsafe->path;
  }
  if (refusedFile != newFiles.end()) return RefusedEntry(*refusedFile);
  if (newSelf.length < -1 || newSelf.length >= kMaxEntrySize) {
    return u"Invalid length for " + newSelf.path;
  }
  files = std::move(newFiles);
  self = std::move(newSelf);
  return std::nullopt;
}

}  // namespace orvalis::filelist

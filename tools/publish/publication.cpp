#include "publication.h"

#include <algorithm>
#include <cstring>
#include <pugixml.hpp>
#include <sstream>
#include <stdexcept>

#include "platform/files.h"
#include "platform/text.h"
#include "update/file_list.h"
#include "update/file_record.h"

namespace orvalis::publish {
namespace fs = std::filesystem;
namespace {

bool IsInside(const fs::path& path, const fs::path& root) {
  const auto [rootEnd, pathAt] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return rootEnd == root.end();
}

// The list path of `relative`, or a reason why it cannot be one.
std::string ListPathOf(const fs::path& relative) {
  std::string listPath;
  for (const fs::path& part : relative) {
    const std::string name = part.string();
    for (unsigned char c : name) {
      if (c == '*' || c == '\\' || c < 0x20) {
        throw std::runtime_error(relative.string() +
                                 ": the name holds \"*\", \"\\\" or a control character, which "
                                 "the file list cannot carry");
      }
    }
    if (platform::Utf16ToUtf8(platform::Utf8ToUtf16(name)) != name) {
      throw std::runtime_error(relative.string() + ": the name is not UTF-8");
    }
    if (!listPath.empty()) listPath += '\\';
    listPath += name;
  }
  return listPath;
}

double StampFromHex(const char* text) {
  const uint64_t bits = update::ParseStampBits(text);
  double stamp = 0.0;
  std::memcpy(&stamp, &bits, sizeof stamp);
  return stamp;
}

}  // namespace

fs::path ObjectPath(const fs::path& outDir, const std::string& listPath) {
  std::string relative = listPath + ".bz2";
  std::replace(relative.begin(), relative.end(), '\\', '/');
  return outDir / relative;
}

std::vector<SourceFile> ScanGameFolder(const fs::path& gameDir) {
  const fs::path root = fs::canonical(gameDir);
  std::vector<SourceFile> files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const fs::path relative = it->path().lexically_relative(root);
    if (it->is_symlink()) {
      std::error_code error;
      const fs::path target = fs::canonical(it->path(), error);
      if (error || !IsInside(target, root)) {
        throw std::runtime_error(relative.string() + ": a symbolic link that leads out of " +
                                 gameDir.string());
      }
      // Links to folders are not followed, so that no loop can form; links to files publish
      // the file they name.
      if (fs::is_directory(target)) continue;
    } else if (!it->is_regular_file()) {
      continue;
    }
    SourceFile file;
    file.listPath = ListPathOf(relative);
    file.sourcePath = it->path();
    files.push_back(std::move(file));
  }
  std::sort(files.begin(), files.end(),
            [](const SourceFile& a, const SourceFile& b) { return a.listPath < b.listPath; });
  return files;
}

PreviousList ReadPreviousList(const fs::path& listFile) {
  PreviousList previous;
  if (!fs::exists(listFile)) return previous;
  const std::string text = platform::ReadWholeFile(listFile.string());
  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_buffer(text.data(), text.size());
  if (!parsed) {
    throw std::runtime_error(listFile.string() + ": not a file list (" + parsed.description() +
                             ")");
  }
  try {
    for (const pugi::xml_node& node : document.document_element().children()) {
      ListedFile listed{node.attribute("hash").value(), node.attribute("size").as_llong(0), 0.0};
      const std::string path = node.attribute("path").value();
      if (std::string_view(node.name()) == "self") {
        previous.self.emplace(path, listed);
        continue;
      }
      if (const pugi::xml_attribute stamp = node.attribute("timestamp")) {
        listed.timestamp = StampFromHex(stamp.value());
      }
      previous.newestStamp = std::max(previous.newestStamp, listed.timestamp);
      previous.files.emplace(path, listed);
    }
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(listFile.string() + ": " + e.what());
  }
  return previous;
}

std::string WriteList(const std::vector<SourceFile>& files, const SourceFile* self) {
  pugi::xml_document document;
  pugi::xml_node declaration = document.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "UTF-8";
  pugi::xml_node root = document.append_child("files");
  if (self != nullptr) {
    pugi::xml_node node = root.append_child("self");
    node.append_attribute("path") = self->listPath.c_str();
    node.append_attribute("size") = static_cast<long long>(self->objectSize);
    node.append_attribute("hash") = self->hash.c_str();
  }
  for (const SourceFile& file : files) {
    pugi::xml_node node = root.append_child(file.critical ? "critical" : "normal");
    node.append_attribute("path") = file.listPath.c_str();
    node.append_attribute("size") = static_cast<long long>(file.objectSize);
    node.append_attribute("hash") = file.hash.c_str();
    node.append_attribute("timestamp") = update::StampText(file.timestamp).c_str();
    if (file.once) node.append_attribute("once") = "once";
  }
  std::ostringstream text;
  document.save(text, "  ", pugi::format_default, pugi::encoding_utf8);
  return text.str();
}

}  // namespace orvalis::publish

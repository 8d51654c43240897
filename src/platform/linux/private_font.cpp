#include "platform/private_font.h"

#include <fontconfig/fontconfig.h>
// After fontconfig.h, whose types it uses.
#include <fontconfig/fcfreetype.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "platform/files.h"

namespace orvalis::platform {
namespace {

std::string XmlEscaped(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

// The family the font file at `path` names, or empty when it is no font.
std::string FamilyOf(const std::string& path) {
  int count = 0;
  FcPattern* pattern =
      FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(path.c_str()), 0, nullptr, &count);
  if (pattern == nullptr) return "";
  FcChar8* family = nullptr;
  std::string name;
  if (FcPatternGetString(pattern, FC_FAMILY, 0, &family) == FcResultMatch) {
    name = reinterpret_cast<const char*>(family);
  }
  FcPatternDestroy(pattern);
  return name;
}

}  // namespace

bool AddPrivateFont(std::string_view bytes, const std::string& face) {
  // fontconfig reads fonts from files only: the bytes live in an anonymous memory file that
  // stays open, and so readable by its /proc path, until the process ends.
  const int fd = ::memfd_create("orvalis-font", MFD_CLOEXEC);
  if (fd < 0) return false;
  FileHandle file(fd);
  if (file.Write(bytes.data(), static_cast<int64_t>(bytes.size())) !=
      static_cast<int64_t>(bytes.size())) {
    return false;
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  const std::string family = FamilyOf(path);
  FcConfig* config = FcConfigGetCurrent();
  if (family.empty() || config == nullptr ||
      !FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(path.c_str()))) {
    return false;
  }
  file.Release();
  if (face == family) return true;
  const std::string rule =
      "<?xml version=\"1.0\"?><!DOCTYPE fontconfig SYSTEM \"fonts.dtd\"><fontconfig>"
      "<alias binding=\"same\"><family>" +
      XmlEscaped(face) + "</family><prefer><family>" + XmlEscaped(family) +
      "</family></prefer></alias></fontconfig>";
  return FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(rule.c_str()),
                                        FcTrue) == FcTrue;
}

}  // namespace orvalis::platform

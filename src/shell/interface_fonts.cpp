/*
 * Walks the language blocks' font entries and registers each font they name, then turns a failed
 * step into a message box and the end of the application. Registering reports its step as text and
 * shows nothing, so it can run on another thread while EndOnFontFailure does the showing.
 */
#include "shell/interface_fonts.h"

#include "platform/application_end.h"
#include "platform/message_box.h"
#include "platform/private_font.h"
#include "platform/text.h"

namespace orvalis::shell {

// Only the first bar splits: "a|b|c" gives resource "a" and face "b|c".
FontEntry ParseFontEntry(const std::u16string& entry) {
  const size_t bar = entry.find(u'|');
  if (bar == std::u16string::npos) return {"", platform::Utf16ToUtf8(entry)};
  return {platform::Utf16ToUtf8(entry.substr(0, bar)),
          platform::Utf16ToUtf8(entry.substr(bar + 1))};
}

std::string RegisterInterfaceFonts(const platform::StringTable& texts,
                                   const platform::ResourceArchive& resources) {
  constexpr int kBlockSize = 100;
  for (int id = 0;; id += kBlockSize) {
    const auto entry = platform::LoadTableString(texts, id);
    // With entries at 0 and 100 but none at 200, one at 300 is never read.
    if (!entry || entry->empty()) return "";
    const FontEntry font = ParseFontEntry(*entry);
    const auto bytes = resources.Find(platform::ResourceType::RawData, font.resource);
    if (!bytes) return "FindResource";
    if (bytes->empty()) return "LoadResource";
    if (!platform::AddPrivateFont(*bytes, font.face)) {
      return "AddFontMemResourceEx";
    }
  }
}

void EndOnFontFailure(const std::string& failedStep) {
  if (failedStep.empty()) return;
  platform::ShowMessageBox(u"Failure", platform::Utf8ToUtf16(failedStep),
                           platform::MessageIcon::Error);
  throw platform::ApplicationEnd{1};
}

}  // namespace orvalis::shell

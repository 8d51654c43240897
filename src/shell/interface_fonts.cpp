#include "shell/interface_fonts.h"

#include "platform/message_box.h"
#include "platform/private_font.h"
#include "platform/process.h"
#include "platform/text.h"

namespace orvalis::shell {

std::string RegisterInterfaceFonts(const platform::StringTable& texts,
                                   const platform::ResourceArchive& resources) {
  constexpr int kBlockSize = 100;
  for (int id = 0;; id += kBlockSize) {
    const auto entry = platform::LoadString(texts, id);
    if (!entry || entry->empty()) return "";
    const size_t bar = entry->find(u'|');
    const std::u16string resource = bar == std::u16string::npos ? u"" : entry->substr(0, bar);
    const std::u16string face = bar == std::u16string::npos ? *entry : entry->substr(bar + 1);
    const auto bytes =
        resources.Find(platform::ResourceType::RawData, platform::Utf16ToUtf8(resource));
    if (!bytes) return "FindResource";
    if (bytes->empty()) return "LoadResource";
    if (!platform::AddPrivateFont(*bytes, platform::Utf16ToUtf8(face))) {
      return "AddFontMemResourceEx";
    }
  }
}

void LoadInterfaceFonts(const platform::StringTable& texts,
                        const platform::ResourceArchive& resources) {
  const std::string failedStep = RegisterInterfaceFonts(texts, resources);
  if (failedStep.empty()) return;
  platform::ShowMessageBox(u"Failure", platform::Utf8ToUtf16(failedStep),
                           platform::MessageIcon::Error);
  platform::ExitProcess(1);
}

}  // namespace orvalis::shell

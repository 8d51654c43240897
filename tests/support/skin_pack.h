#pragma once
// The skin as the build draws it (SKIN_ART_DIR, defined by the including test), carried by a
// stand-in program in a test's folder.

#include <memory>
#include <string>

#include "fixtures.h"
#include "packsmith.h"
#include "platform/resources.h"
#include "skin/png_pack.h"

namespace orvalis::test {

class BuiltSkinPack {
 public:
  // Writes the stand-in program `folder`/prog carrying the pack as raw data 1, the layout's
  // pictures and, when `font` names a font file, the interface font, and loads the pack.
  explicit BuiltSkinPack(const std::string& folder, const std::string& font = "") {
    const std::string program = folder + "/prog";
    WriteFile(program, std::string("\x7f"
                                   "ELF",
                                   4) +
                           "program");
    platform::PutResource(program, {platform::ResourceType::RawData, 1, "",
                                    packsmith::BuildPack(std::string(SKIN_ART_DIR) + "/skin")});
    packsmith::PutLayoutArt(program, std::string(SKIN_ART_DIR) + "/layout");
    if (!font.empty()) {
      platform::PutResource(program,
                            {platform::ResourceType::RawData, 0, "CAMBRIA", ReadFile(font)});
    }
    archive_ = platform::ResourceArchive::Read(program);
    pack_ = std::make_unique<skin::TPngPack>(1, archive_);
  }
  skin::TPngPack& Pack() { return *pack_; }
  const platform::ResourceArchive& Archive() const { return archive_; }

 private:
  platform::ResourceArchive archive_;
  std::unique_ptr<skin::TPngPack> pack_;
};

}  // namespace orvalis::test

/*
 * Switches the window, and the game's own language file, to another language. SwitchLanguage
 * drives the work: it copies the file, has ApplyLanguage reload the texts and redraw captions,
 * fonts and pictures when the base changes, then saves the choices and marks the current
 * language's button. Button pictures follow a table of rules, each tying one pack image to the
 * slots it fills, some of them depending on the button's Tag or enabled state.
 */
#include "shell/localisation.h"

#include <array>

#include "filelist/file_record.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/string_table.h"
#include "platform/text.h"
#include "shell/interface_fonts.h"
#include "skin/pack_ids.h"
#include "update/text_ids.h"

namespace orvalis::shell {
namespace {

enum class Slot { Dis, Picture, Up, Down, Over };
// The condition under which a slot takes its image: no condition, the button's Tag equal to the
// language base, or the button's enabled state.
enum class When { Always, CurrentLanguage, Disabled, Enabled };

struct SlotRule {
  Slot slot;
  When when = When::Always;
};

// One pack image and the pictures of one button that take it, in the order they are set.
struct PackPictureRule {
  int id;
  bool plusBase;  // the id is counted from the language base
  const char* button;
  std::array<SlotRule, 4> slots;
  int slotCount;
};

constexpr When kCurrent = When::CurrentLanguage;

// A language button: its plain picture, then its "current" picture.
constexpr PackPictureRule LanguageRules(int plain, const char* button, bool current) {
  // The "current" image directly follows the plain one in the pack. The plain rule fills its slots
  // for either language; the current rule then overwrites Up and Picture, and sets Down, just on
  // the button whose Tag is the base. Over has no condition, so both language buttons show their
  // current look under the pointer.
  return current ? PackPictureRule{plain + 1,
                                   false,
                                   button,
                                   {{{Slot::Up, kCurrent},
                                     {Slot::Picture, kCurrent},
                                     {Slot::Down, kCurrent},
                                     {Slot::Over}}},
                                   4}
                 : PackPictureRule{
                       plain, false, button, {{{Slot::Dis}, {Slot::Picture}, {Slot::Up}}}, 3};
}

// Start and Full check: disabled, normal and pressed, pointer over.
constexpr std::array<PackPictureRule, 3> ActionRules(int first, const char* button) {
  // Picture appears twice under opposite conditions, so exactly one of the first two images fills
  // it.
  return {
      {{first, true, button, {{{Slot::Dis}, {Slot::Picture, When::Disabled}}}, 2},
       {first + 1, true, button, {{{Slot::Up}, {Slot::Down}, {Slot::Picture, When::Enabled}}}, 3},
       {first + 2, true, button, {{{Slot::Over}}}, 1}}};
}

// The links: one picture for every state but pointer over.
constexpr std::array<PackPictureRule, 2> LinkRules(int first, const char* button) {
  return {{{first, true, button, {{{Slot::Up}, {Slot::Down}, {Slot::Picture}, {Slot::Dis}}}, 4},
           {first + 1, true, button, {{{Slot::Over}}}, 1}}};
}

const std::array<PackPictureRule, 16>& Rules() {
  // Rules are applied in array order and a later one overwrites an earlier, so a language button's
  // plain rule must stand before its current one. The size is 2 languages × 2 rules + 2 actions ×
  // 3 + 3 links × 2 = 16.
  static const std::array<PackPictureRule, 16> rules = [] {
    const auto fullCheck = ActionRules(skin::kFullCheckImage, "FullCheckBtn");
    const auto start = ActionRules(skin::kStartImage, "StartBtn");
    const auto account = LinkRules(skin::kAccountLinkImage, "AccountBtn");
    const auto shop = LinkRules(skin::kShopLinkImage, "ShopBtn");
    const auto website = LinkRules(skin::kWebsiteLinkImage, "WebsiteBtn");
    return std::array<PackPictureRule, 16>{
        LanguageRules(skin::kEnglishButtonImage, "SwitchBtn_EN", false),
        LanguageRules(skin::kEnglishButtonImage, "SwitchBtn_EN", true),
        fullCheck[0],
        fullCheck[1],
        fullCheck[2],
        LanguageRules(skin::kRussianButtonImage, "SwitchBtn_RU", false),
        LanguageRules(skin::kRussianButtonImage, "SwitchBtn_RU", true),
        start[0],
        start[1],
        start[2],
        account[0],
        account[1],
        shop[0],
        shop[1],
        website[0],
        website[1]};
  }();
  return rules;
}

bool Holds(When when, const skin::TImgBtn& button, int base) {
  switch (when) {
    case When::Always:
      return true;
    case When::CurrentLanguage:
      // A language button's Tag is the base it selects; a click passes the same value to
      // SwitchLanguage.
      return button.Tag == base;
    case When::Disabled:
      return !button.Enabled();
    case When::Enabled:
      return button.Enabled();
  }
  return false;
}

void Set(skin::TImgBtn& button, Slot slot, const ui::TPicture& picture) {
  switch (slot) {
    case Slot::Dis:
      button.SetDisPict(picture);
      break;
    case Slot::Picture:
      button.Picture.Assign(picture);
      break;
    case Slot::Up:
      button.SetUpPict(picture);
      break;
    case Slot::Down:
      button.SetDownPict(picture);
      break;
    case Slot::Over:
      button.SetOverPict(picture);
      break;
  }
}

void ShowPackImage(skin::TPngPack& pack, int id, skin::TImgBtn& button,
                   std::initializer_list<Slot> slots) {
  ui::TPngImage image;
  pack.GetImage(id, image);
  ui::TPicture picture;
  picture.Assign(image);
  for (Slot slot : slots) Set(button, slot, picture);
}

}  // namespace

void ApplyPackPictures(skin::TPngPack& pack, int base, const ButtonByName& button) {
  ui::TPngImage image;
  ui::TPicture picture;
  for (const PackPictureRule& rule : Rules()) {
    // With base 100, a rule with plusBase and id n reads image 100 + n. The language buttons'
    // images are not shifted, as they are the same in both languages.
    pack.GetImage(rule.plusBase ? base + rule.id : rule.id, image);
    picture.Assign(image);
    skin::TImgBtn& target = button(rule.button);
    for (int i = 0; i < rule.slotCount; ++i) {
      // The conditions are tested against the button as it is now, so a language switch while
      // Start is disabled leaves its disabled picture showing.
      if (Holds(rule.slots[i].when, target, base)) Set(target, rule.slots[i].slot, picture);
    }
  }
}

void UpdateLanguageButtons(skin::TPngPack& pack, int base, const ButtonByName& button) {
  if (base != kEnglishBase && base != kRussianBase) {
    platform::ShowMessageBox(u"Invalid LangId!", platform::Widen(std::to_string(base)),
                             platform::MessageIcon::Error);
    return;
  }
  const bool russian = base == kRussianBase;
  // For base 100 the Russian button takes its image + 1 and the English one its plain image; for
  // base 0 it is the other way round. Only Up and Picture change here.
  ShowPackImage(pack, skin::kRussianButtonImage + (russian ? 1 : 0), button("SwitchBtn_RU"),
                {Slot::Up, Slot::Picture});
  ShowPackImage(pack, skin::kEnglishButtonImage + (russian ? 0 : 1), button("SwitchBtn_EN"),
                {Slot::Picture, Slot::Up});
}

std::u16string StatusCaption(const platform::LockedTextList& texts, int index,
                             const std::u16string& suffix) {
  // The sign says whether there is a suffix: −7 gives text 7 followed by `suffix`, while 7 gives
  // text 7 alone.
  return index < 0 ? texts.At(-index) + suffix : texts.At(index);
}

std::u16string StatusSuffix(const std::u16string& caption, const platform::LockedTextList& texts,
                            int index) {
  if (index >= 0) return u"";
  // Only the length of the text counts: with a text of 12 characters and a caption of 20, the last
  // 8 are the suffix. A caption no longer than the text gives an empty suffix, so substr is never
  // asked to start past the end.
  const size_t prefix = texts.At(-index).size();
  return prefix < caption.size() ? caption.substr(prefix) : u"";
}

// Any tag other than 100 gives "eu".
std::string LanguageFolder(int tag) { return tag == kRussianBase ? "ru" : "eu"; }

void CopyLocalizationIni(const std::string& launcherFolder, const std::u16string& gamePath,
                         const std::string& languageFolder) {
  const std::string gameFolder = filelist::LocalPath(filelist::FolderPart(gamePath));
  try {
    // The source is read before the write begins, since it is an argument of the call. A missing
    // source therefore throws before the file in place is touched.
    platform::WriteWholeFile(launcherFolder + gameFolder + "localization.ini",
                             platform::ReadWholeFile(launcherFolder + gameFolder + languageFolder +
                                                     "/localization.ini"));
  } catch (const std::exception&) {
    // The game's own file: a language without one leaves it as it is.
  }
}

void ApplyLanguage(WindowLanguage& window, const std::u16string& suffix) {
  // The list is shared with the running job, so the texts that the job looks up from now on are in
  // the new language too.
  window.texts.Assign(platform::LoadTextBlock(platform::BuiltInStringTable(), window.base));
  // Only the face is needed here; the font resources of the language blocks were registered at
  // start-up.
  const std::string fontName =
      ParseFontEntry(window.texts.At(update::Index(update::TextId::kFontEntry))).face;

  const int index = window.lblStatus.Tag;
  if (index != 0) {
    window.lblStatus.SetCaption(StatusCaption(window.texts, index, suffix));
    for (ui::TLabel* label : {&window.lblStatus, &window.downloadStatus, &window.speedStatus,
                              &window.totalProgress, &window.fileProgress, &window.ChooseLang}) {
      label->SetFontName(fontName);
    }
  }
  window.fileProgress.SetCaption(window.texts.At(update::Index(update::TextId::kFileProgress)));
  window.totalProgress.SetCaption(window.texts.At(update::Index(update::TextId::kTotalProgress)));
  window.ChooseLang.SetCaption(window.texts.At(update::Index(update::TextId::kChooseLanguage)));
  ApplyPackPictures(window.pack, window.base, window.button);
}

void SwitchLanguage(WindowLanguage& window, int tag, const std::string& launcherFolder,
                    Choices& choices) {
  CopyLocalizationIni(launcherFolder, choices.gamePath, LanguageFolder(tag));
  if (tag != window.base) {
    // Must run while window.texts still holds the old language, because the suffix is found by the
    // length of the old text.
    const std::u16string suffix =
        StatusSuffix(window.lblStatus.Caption(), window.texts, window.lblStatus.Tag);
    window.base = tag;
    ApplyLanguage(window, suffix);
  }
  // The copy above needed the player's own path, so the reset comes after it. It also happens on a
  // click on the language already shown.
  choices.gamePath = kDefaultGamePath;
  choices.languageBase = window.base;
  // If saving throws, the window already shows the new language and `choices` already holds the
  // new values; only the button update below is skipped.
  SaveChoices(launcherFolder, choices);
  UpdateLanguageButtons(window.pack, window.base, window.button);
}

}  // namespace orvalis::shell

#pragma once
// The language of the window: which pack pictures the buttons take for a language base, how
// the status line is translated again, and the game client's language file.

#include <functional>
#include <string>

#include "platform/text_list.h"
#include "shell/startup.h"
#include "skin/img_btn.h"
#include "skin/png_pack.h"
#include "ui/label.h"

namespace orvalis::shell {

inline constexpr int kEnglishBase = 0;
inline constexpr int kRussianBase = 100;

// Finds a button of the window by its layout name.
using ButtonByName = std::function<skin::TImgBtn&(const char* name)>;

// Gives the language, Start, Full check and link buttons their pictures from `pack` for the
// language base `base`; a button's enabled state and Tag decide some of them.
void ApplyPackPictures(skin::TPngPack& pack, int base, const ButtonByName& button);

// Shows the current language on its button ("current" picture) and the other one plain. A base
// other than English and Russian shows "Invalid LangId!" (caption: the base) and changes
// nothing.
void UpdateLanguageButtons(skin::TPngPack& pack, int base, const ButtonByName& button);

// The status line for status index `index` in the language of `texts`: text index, or text
// −index followed by `suffix`. Throws the list's index error for a text the list lacks.
std::u16string StatusCaption(const platform::LockedTextList& texts, int index,
                             const std::u16string& suffix);

// The untranslated part of a status line showing text −index followed by a suffix: the caption
// without the length of that text in the old language. Empty for any other index.
std::u16string StatusSuffix(const std::u16string& caption, const platform::LockedTextList& texts,
                            int index);

// The language folder of a language button's Tag: "eu" for English, "ru" for Russian.
std::string LanguageFolder(int tag);

// Copies the game's localization.ini for `languageFolder` into place: from launcher folder +
// folder of `gamePath` + languageFolder + "/localization.ini" to launcher folder + folder of
// `gamePath` + "localization.ini". The folder of `gamePath` is its text up to and including its
// last "\". The outcome is ignored: a missing file copies nothing.
void CopyLocalizationIni(const std::string& launcherFolder, const std::u16string& gamePath,
                         const std::string& languageFolder);

// The window's side of the language: its base and texts (the texts are shared with the running
// job), its pack, and the controls that change with the language. The status index is the Tag
// of lblStatus.
struct WindowLanguage {
  int& base;
  platform::LockedTextList& texts;
  skin::TPngPack& pack;
  ui::TLabel& lblStatus;
  ui::TLabel& downloadStatus;
  ui::TLabel& speedStatus;
  ui::TLabel& totalProgress;
  ui::TLabel& fileProgress;
  ui::TLabel& ChooseLang;
  ButtonByName button;
};

// Loads the texts of the current base and shows them: the status line again (with `suffix`
// after a text that had one) and the labels' font, unless the status index is 0; the three
// fixed captions; the buttons' pack pictures.
void ApplyLanguage(WindowLanguage& window, const std::u16string& suffix);

// The click on a language button with Tag `tag`: puts the game's language file of that
// language in place; when the language changes, shows the window in it, keeping the status
// line's untranslated suffix; then resets the game path, saves the choices (an error there
// propagates, and the language buttons are not updated) and updates the language buttons.
void SwitchLanguage(WindowLanguage& window, int tag, const std::string& launcherFolder,
                    Choices& choices);

}  // namespace orvalis::shell

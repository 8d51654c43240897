#pragma once
// The language of the window: which pack pictures the buttons take for a language base, how
// the status line is translated again, and the game client's language file.

#include <functional>
#include <string>

#include "platform/text_list.h"
#include "skin/img_btn.h"
#include "skin/png_pack.h"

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

}  // namespace orvalis::shell

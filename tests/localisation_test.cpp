// The window's language: the pack pictures of each language, the language buttons, the status
// line translated again, and the game's language file.

#include "shell/localisation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>

#include "fixtures.h"
#include "platform/string_table.h"
#include "skin_pack.h"

namespace orvalis::shell {
namespace {

class LocalisationTest : public test::GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    skin_ = std::make_unique<test::BuiltSkinPack>(folder_);
    pack_ = &skin_->Pack();
    MakeButtons();
  }

  // The buttons of the window that take pack pictures, as the layout leaves them.
  void MakeButtons() {
    for (const auto& [name, tag, enabled] : {std::tuple{"SwitchBtn_EN", 0, true},
                                             {"SwitchBtn_RU", 100, true},
                                             {"StartBtn", 0, false},
                                             {"FullCheckBtn", 0, true},
                                             {"AccountBtn", 0, true},
                                             {"ShopBtn", 0, true},
                                             {"WebsiteBtn", 0, true}}) {
      auto& button = buttons_[name];
      button = std::make_unique<skin::TImgBtn>();
      button->Tag = tag;
      button->SetEnabled(enabled);
    }
  }

  // The boxes that name a language base.
  std::vector<test::RecordingPresenter::Box> LanguageBoxes() const {
    std::vector<test::RecordingPresenter::Box> found;
    for (const auto& box : boxes_.Boxes()) {
      if (box.text == "Invalid LangId!") found.push_back(box);
    }
    return found;
  }

  ButtonByName Lookup() {
    return [this](const char* name) -> skin::TImgBtn& { return *buttons_.at(name); };
  }

  // The pack image id a picture holds (-1000: none of the candidates, 0: empty).
  int IdOf(const ui::TPicture& picture, std::initializer_list<int> candidates) {
    if (!picture.HasGraphic()) return 0;
    for (int id : candidates) {
      ui::TPngImage image;
      pack_->GetImage(id, image);
      if (image.Width() != picture.Width() || image.Height() != picture.Height()) continue;
      bool same = true;
      for (int y = 0; same && y < image.Height(); ++y) {
        same = std::equal(image.Row(y), image.Row(y) + image.Width() * 4, picture.Png()->Row(y));
      }
      if (same) return id;
    }
    return -1000;
  }

  // The five pictures of a button: disabled, shown, up, down, over.
  std::vector<int> Pictures(const char* name, std::initializer_list<int> candidates) {
    skin::TImgBtn& b = *buttons_.at(name);
    return {IdOf(b.DisPict(), candidates), IdOf(b.Picture, candidates),
            IdOf(b.UpPict(), candidates), IdOf(b.DownPict(), candidates),
            IdOf(b.OverPict(), candidates)};
  }

  test::RecordingPresenter boxes_;
  std::unique_ptr<test::BuiltSkinPack> skin_;
  skin::TPngPack* pack_ = nullptr;
  std::map<std::string, std::unique_ptr<skin::TImgBtn>> buttons_;
};

TEST_F(LocalisationTest, EachLanguageGivesTheButtonsItsPackPictures) {
  for (int base : {kEnglishBase, kRussianBase}) {
    SCOPED_TRACE(base);
    MakeButtons();
    ApplyPackPictures(*pack_, base, Lookup());
    const int b = base;
    // Disabled, shown, up, down, over; 0 where the picture is not set.
    EXPECT_EQ(Pictures("SwitchBtn_EN", {50, 51}),
              (base == kEnglishBase ? std::vector<int>{50, 51, 51, 51, 51}
                                    : std::vector<int>{50, 50, 50, 0, 51}));
    EXPECT_EQ(Pictures("SwitchBtn_RU", {55, 56}),
              (base == kRussianBase ? std::vector<int>{55, 56, 56, 56, 56}
                                    : std::vector<int>{55, 55, 55, 0, 56}));
    // Full check is enabled: its enabled picture shows. Start is disabled: its disabled one.
    EXPECT_EQ(Pictures("FullCheckBtn", {b + 52, b + 53, b + 54}),
              (std::vector<int>{b + 52, b + 53, b + 53, b + 53, b + 54}));
    EXPECT_EQ(Pictures("StartBtn", {b + 57, b + 58, b + 59}),
              (std::vector<int>{b + 57, b + 57, b + 58, b + 58, b + 59}));
    for (const auto& [name, first] :
         {std::pair{"AccountBtn", 60}, {"ShopBtn", 62}, {"WebsiteBtn", 64}}) {
      const int id = b + first;
      EXPECT_EQ(Pictures(name, {id, id + 1}), (std::vector<int>{id, id, id, id, id + 1})) << name;
    }
  }
}

TEST_F(LocalisationTest, TheCurrentLanguageButtonShowsItsCurrentPicture) {
  UpdateLanguageButtons(*pack_, kRussianBase, Lookup());
  EXPECT_EQ(Pictures("SwitchBtn_RU", {55, 56}), (std::vector<int>{0, 56, 56, 0, 0}));
  EXPECT_EQ(Pictures("SwitchBtn_EN", {50, 51}), (std::vector<int>{0, 50, 50, 0, 0}));
  UpdateLanguageButtons(*pack_, kEnglishBase, Lookup());
  EXPECT_EQ(Pictures("SwitchBtn_RU", {55, 56}), (std::vector<int>{0, 55, 55, 0, 0}));
  EXPECT_EQ(Pictures("SwitchBtn_EN", {50, 51}), (std::vector<int>{0, 51, 51, 0, 0}));
  EXPECT_TRUE(LanguageBoxes().empty());

  UpdateLanguageButtons(*pack_, 5, Lookup());
  ASSERT_EQ(LanguageBoxes().size(), 1u);
  EXPECT_EQ(LanguageBoxes()[0].caption, "5");
  EXPECT_EQ(Pictures("SwitchBtn_EN", {50, 51}), (std::vector<int>{0, 51, 51, 0, 0}));
}

// The window's language as the buttons switch it.
class LanguageSwitchTest : public LocalisationTest {
 protected:
  WindowLanguage Window() {
    return {base_,        texts_,         *pack_,        lblStatus_,  downloadStatus_,
            speedStatus_, totalProgress_, fileProgress_, chooseLang_, Lookup()};
  }

  int base_ = kEnglishBase;
  platform::LockedTextList texts_;
  ui::TLabel lblStatus_, downloadStatus_, speedStatus_, totalProgress_, fileProgress_, chooseLang_;
  Choices choices_;
};

TEST_F(LanguageSwitchTest, SwitchingTranslatesTheWindowAndRemembersTheChoice) {
  std::filesystem::create_directories(Local("system/ru"));
  test::WriteFile(Local("system/ru/localization.ini"), "language=ru\r\n");
  lblStatus_.Tag = 1;
  WindowLanguage window = Window();
  ApplyLanguage(window, u"");
  EXPECT_EQ(test::Utf8(lblStatus_.Caption()), "Checking files, please wait...");
  EXPECT_EQ(test::Utf8(fileProgress_.Caption()), "File Progress");
  EXPECT_EQ(lblStatus_.FontName(), "Cambria");

  // A download is under way when the player picks Russian.
  lblStatus_.Tag = -4;
  lblStatus_.SetCaption(u"Downloading data.bin");
  choices_.gamePath = u"bin\\game";
  SwitchLanguage(window, kRussianBase, Local(""), choices_);
  EXPECT_EQ(base_, kRussianBase);
  EXPECT_EQ(test::Utf8(lblStatus_.Caption()), "Загружаем data.bin");
  EXPECT_EQ(test::Utf8(fileProgress_.Caption()), "Загрузка файлов");
  EXPECT_EQ(test::Utf8(totalProgress_.Caption()), "Общий показатель");
  EXPECT_EQ(test::Utf8(chooseLang_.Caption()), "Choose language:");
  EXPECT_EQ(test::ReadFile(Local("system/custom.dat")), "system\\L2.exe\r\n100\r\n");
  EXPECT_EQ(test::Utf8(choices_.gamePath), "system\\L2.exe");
  EXPECT_EQ(Pictures("SwitchBtn_RU", {55, 56}), (std::vector<int>{55, 56, 56, 56, 56}));
  EXPECT_EQ(Pictures("StartBtn", {157, 158, 159}), (std::vector<int>{157, 157, 158, 158, 159}));
  // The language file follows the game path as it was before the switch reset it.
  EXPECT_FALSE(std::filesystem::exists(Local("system/localization.ini")));

  // Back to English: the same file name after the English prefix; the ini file is copied now.
  std::filesystem::create_directories(Local("system/eu"));
  test::WriteFile(Local("system/eu/localization.ini"), "language=en\r\n");
  SwitchLanguage(window, kEnglishBase, Local(""), choices_);
  EXPECT_EQ(test::Utf8(lblStatus_.Caption()), "Downloading data.bin");
  EXPECT_EQ(test::ReadFile(Local("system/localization.ini")), "language=en\r\n");
  EXPECT_EQ(test::ReadFile(Local("system/custom.dat")), "system\\L2.exe\r\n0\r\n");
}

TEST_F(LanguageSwitchTest, StatusIndexZeroAndTheCurrentLanguage) {
  std::filesystem::create_directories(Local("system"));
  WindowLanguage window = Window();
  ApplyLanguage(window, u"");
  // Status index 0: neither the status caption nor the fonts change; the rest does.
  lblStatus_.Tag = 0;
  lblStatus_.SetCaption(u"kept as it is");
  lblStatus_.SetFontName("Kept Face");
  SwitchLanguage(window, kRussianBase, Local(""), choices_);
  EXPECT_EQ(test::Utf8(lblStatus_.Caption()), "kept as it is");
  EXPECT_EQ(lblStatus_.FontName(), "Kept Face");
  EXPECT_EQ(test::Utf8(fileProgress_.Caption()), "Загрузка файлов");

  // A click on the current language reloads nothing but still saves the choices.
  lblStatus_.Tag = 6;
  fileProgress_.SetCaption(u"not reloaded");
  choices_.gamePath = u"other\\game.exe";
  SwitchLanguage(window, kRussianBase, Local(""), choices_);
  EXPECT_EQ(test::Utf8(fileProgress_.Caption()), "not reloaded");
  EXPECT_EQ(test::ReadFile(Local("system/custom.dat")), "system\\L2.exe\r\n100\r\n");

  // Choices that cannot be saved: the error reaches the caller (the window's error display);
  // the language has changed already.
  std::filesystem::remove_all(Local("system"));
  test::WriteFile(Local("system"), "a file where the folder belongs");
  EXPECT_THROW(SwitchLanguage(window, kEnglishBase, Local(""), choices_), std::runtime_error);
  EXPECT_EQ(base_, kEnglishBase);
  EXPECT_EQ(test::Utf8(fileProgress_.Caption()), "File Progress");
}

TEST(StatusLine, IsTranslatedAgainWithItsUntranslatedSuffix) {
  const auto& table = platform::BuiltInStringTable();
  const platform::LockedTextList english(platform::LoadTextBlock(table, kEnglishBase));
  const platform::LockedTextList russian(platform::LoadTextBlock(table, kRussianBase));
  struct Case {
    int index;
    std::u16string shown, english, russian;
  } cases[] = {
      {-4, u"Downloading data.bin", u"Downloading data.bin", u"Загружаем data.bin"},
      {6, u"Download complete, You may start the game",
       u"Download complete, You may start the game", u"Вы можете начать игру"},
      {-4, u"Downloading ", u"Downloading ", u"Загружаем "},
  };
  for (const Case& c : cases) {
    const std::u16string suffix = StatusSuffix(c.shown, english, c.index);
    EXPECT_EQ(StatusCaption(russian, c.index, suffix), c.russian);
    const std::u16string back =
        StatusSuffix(StatusCaption(russian, c.index, suffix), russian, c.index);
    EXPECT_EQ(StatusCaption(english, c.index, back), c.english);
  }
  EXPECT_EQ(StatusSuffix(u"anything", english, 0), u"");
  EXPECT_THROW(StatusCaption(english, 40, u""), std::out_of_range);
}

TEST_F(LocalisationTest, TheGamesLanguageFileIsCopiedIntoPlace) {
  std::filesystem::create_directories(Local("system/eu"));
  std::filesystem::create_directories(Local("system/ru"));
  test::WriteFile(Local("system/eu/localization.ini"), "language=en\r\n");
  test::WriteFile(Local("system/ru/localization.ini"), "language=ru\r\n");
  const std::string folder = Local("");
  CopyLocalizationIni(folder, u"system\\L2.exe", LanguageFolder(kRussianBase));
  EXPECT_EQ(test::ReadFile(Local("system/localization.ini")), "language=ru\r\n");
  CopyLocalizationIni(folder, u"system\\L2.exe", LanguageFolder(kEnglishBase));
  EXPECT_EQ(test::ReadFile(Local("system/localization.ini")), "language=en\r\n");

  // A game path without a folder: the language folders are looked for beside the launcher.
  std::filesystem::create_directories(Local("ru"));
  test::WriteFile(Local("ru/localization.ini"), "top=ru\r\n");
  CopyLocalizationIni(folder, u"L2.exe", "ru");
  EXPECT_EQ(test::ReadFile(Local("localization.ini")), "top=ru\r\n");
  // A language without its file changes nothing.
  CopyLocalizationIni(folder, u"L2.exe", "eu");
  EXPECT_EQ(test::ReadFile(Local("localization.ini")), "top=ru\r\n");
}

}  // namespace
}  // namespace orvalis::shell

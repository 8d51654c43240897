#include "shell/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "fixtures.h"
#include "packsmith.h"
#include "platform/text.h"

namespace orvalis::shell {
namespace {

using platform::ResourceArchive;
using platform::ResourceType;
using test::ReadFile;

class SettingsTest : public test::GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    launcher_ = Local("orvalis-launcher");
    std::filesystem::copy_file(ORVALIS_LAUNCHER, launcher_);
  }
  Settings Read(const std::string& raw) {
    std::string scrambled = raw;
    Scramble(scrambled);
    platform::PutResource(launcher_, {ResourceType::RawData, kSettingsResourceId, "", scrambled});
    return Settings(ResourceArchive::Read(launcher_), kSettingsResourceId, 2.5);
  }
  std::string launcher_;
};

TEST_F(SettingsTest, PacksmithWritesWhatTheLauncherReads) {
  const std::string before = ReadFile(launcher_);
  const ResourceArchive original = ResourceArchive::Read(launcher_);
  packsmith::SettingsValues values{"https://news.example/Новости", "https://up.example/g/",
                                   "Орвалис Онлайн", false, false};
  packsmith::WriteSettings(launcher_, values);
  const ResourceArchive archive = ResourceArchive::Read(launcher_);
  const Settings settings(archive, kSettingsResourceId, 2.5);
  EXPECT_EQ(settings.newsUrl, u"https://news.example/Новости");
  EXPECT_EQ(settings.updateUrl, u"https://up.example/g/");
  EXPECT_EQ(settings.shortcutName, u"Орвалис Онлайн");
  EXPECT_FALSE(settings.skipShortcut);
  EXPECT_TRUE(settings.startJobFlag);
  EXPECT_EQ(settings.gamePath, u"system\\L2.exe");
  EXPECT_EQ(settings.updateStamp, 2.5);
  // The program and every other resource stay byte for byte; the run bit stays.
  EXPECT_EQ(ReadFile(launcher_).substr(0, original.ProgramSize()),
            before.substr(0, original.ProgramSize()));
  for (const auto& r : original.Entries()) {
    EXPECT_EQ(r.name.empty() ? archive.Find(r.type, r.id) : archive.Find(r.type, r.name), r.data);
  }
  struct stat st {};
  ::stat(launcher_.c_str(), &st);
  EXPECT_TRUE(st.st_mode & S_IXUSR);

  // Packing again replaces the resource.
  values.skipShortcut = values.noStartFlag = true;
  values.updateUrl = "http://other.example/";
  packsmith::WriteSettings(launcher_, values);
  const ResourceArchive again = ResourceArchive::Read(launcher_);
  EXPECT_EQ(again.Entries().size(), archive.Entries().size());
  const Settings rebound(again, kSettingsResourceId, 0.0);
  EXPECT_EQ(rebound.updateUrl, u"http://other.example/");
  EXPECT_TRUE(rebound.skipShortcut);
  EXPECT_FALSE(rebound.startJobFlag);
}

TEST_F(SettingsTest, SwitchesAreFalseOnlyForTheTextZero) {
  struct Case {
    std::u16string text;
    bool value;
  } cases[] = {{u"0", false}, {u"1", true}, {u"", true}, {u"00", true}, {u" 0", true}};
  for (const auto& c : cases) {
    const Settings s = Read(EncodeSettingsStrings(u"n", u"u/", u"s", c.text, c.text) + "extra");
    EXPECT_EQ(s.skipShortcut, c.value) << test::Utf8(c.text);
    EXPECT_EQ(s.startJobFlag, c.value) << test::Utf8(c.text);
  }
}

TEST_F(SettingsTest, ResourcesLongerThanTheTableUnscrambleWithItsStart) {
  const std::u16string news(400, u'Ж');  // 800 bytes: the table is used again from byte 512
  const Settings s = Read(EncodeSettingsStrings(news, u"u/", u"", u"1", u"0"));
  EXPECT_EQ(s.newsUrl, news);
  EXPECT_TRUE(s.shortcutName.empty());
  std::string bytes(1030, 'a');
  std::string scrambled = bytes;
  Scramble(scrambled);
  EXPECT_EQ(static_cast<uint8_t>(scrambled[512] ^ 'a'), SettingsKey()[0]);
  EXPECT_EQ(static_cast<uint8_t>(scrambled[1025] ^ 'a'), SettingsKey()[1]);
}

TEST_F(SettingsTest, MissingOrShortResourcesShowTheBoxThenFail) {
  const std::string full = EncodeSettingsStrings(u"news", u"up/", u"name", u"0", u"0");
  for (const std::string& raw :
       {full.substr(0, full.size() - 1), full.substr(0, 3), std::string()}) {
    test::RecordingPresenter boxes;
    try {
      Read(raw);
      ADD_FAILURE() << raw.size();
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "No resource!");
    }
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "No settings. Please use Packsmith.exe");
    EXPECT_EQ(boxes.Boxes()[0].caption, "Error");
  }
  test::RecordingPresenter boxes;
  EXPECT_THROW(Settings(ResourceArchive::Read(Local("nothing")), kSettingsResourceId, 0.0),
               std::runtime_error);
  EXPECT_EQ(boxes.Boxes().size(), 1u);
}

TEST_F(SettingsTest, PacksmithRefusesAndLeavesTheFileAlone) {
  const std::string before = ReadFile(launcher_);
  test::WriteFile(Local("not-elf"), "#!/bin/sh\n");
  std::filesystem::copy_file(ORVALIS_UPDATE_TOOL, Local("other-program"));
  struct Case {
    std::string file;
    packsmith::SettingsValues values;
    std::string message;
  } cases[] = {
      {Local("not-elf"), {"n", "u/", "s"}, "not an executable"},
      {Local("other-program"), {"n", "u/", "s"}, "not an Orvalis launcher"},
      {launcher_, {"n", "http://up.example", "s"}, "must end with \"/\""},
      {launcher_, {std::string(70000, 'x'), "u/", "s"}, "at most 65535"},
  };
  for (const auto& c : cases) {
    try {
      packsmith::WriteSettings(c.file, c.values);
      ADD_FAILURE() << c.message;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(ReadFile(launcher_), before);
}

TEST_F(SettingsTest, PacksmithCommandLine) {
  const std::string packsmith = PACKSMITH;
  auto run = test::RunCommand(packsmith + " settings " + launcher_ +
                              " --news https://n.example/ --update https://u.example/ --shortcut "
                              "'Orvalis Play' --no-start-flag");
  EXPECT_EQ(run.code, 0);
  run = test::RunCommand(packsmith + " show " + launcher_);
  EXPECT_EQ(run.code, 0);
  const auto has = [&](const std::string& line) {
    return std::find(run.out.begin(), run.out.end(), line) != run.out.end();
  };
  EXPECT_TRUE(has("  update: https://u.example/"));
  EXPECT_TRUE(has("  shortcut: Orvalis Play"));
  EXPECT_TRUE(has("  start job flag: no"));
  EXPECT_TRUE(has("  raw data 64832: " +
                  std::to_string(ResourceArchive::Read(launcher_)
                                     .Find(ResourceType::RawData, kSettingsResourceId)
                                     ->size()) +
                  " bytes"));
  run =
      test::RunCommand(packsmith + " settings " + launcher_ + " --news n --update u --shortcut s");
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err,
            std::vector<std::string>{"packsmith: the update address must end with \"/\": u"});
  EXPECT_EQ(test::RunCommand(packsmith + " settings " + launcher_).code, 2);
}

}  // namespace
}  // namespace orvalis::shell

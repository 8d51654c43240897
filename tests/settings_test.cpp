/*
 * Checks that the settings and links packsmith binds into a launcher file are what the launcher
 * reads back out of it. Each fixture test gets its own copy of the built launcher; the tests
 * change its resources through the packsmith functions, the packsmith program or a raw resource
 * write, then reopen the file and build Settings or the link table from the archive. Reopening
 * matters because an archive read earlier is kept for comparison with the state after the write.
 * Refused input is checked from the other side: the error text must match and the launcher's bytes
 * must not change. The last test runs the built tools and compares exit codes and first output
 * lines.
 */
#include "shell/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "fixtures.h"
#include "packsmith.h"
#include "platform/text.h"
#include "shell/links.h"

namespace orvalis::shell {
namespace {

using platform::ResourceArchive;
using platform::ResourceType;
using test::ReadFile;

// Works on a copy of the launcher, so tests can rewrite its resources without touching the built
// program that other tests start from.
class SettingsTest : public test::GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    launcher_ = Local("orvalis-launcher");
    std::filesystem::copy_file(ORVALIS_LAUNCHER, launcher_);
  }
  // Takes the plain bytes of a settings resource, scrambles them as the launcher expects, stores
  // them in the copy and parses them again. This bypasses packsmith's own checks, so tests can
  // feed in truncated or oddly valued resources that WriteSettings would not produce. The 2.5 is
  // only the update stamp handed to the constructor.
  Settings Read(const std::string& raw) {
    std::string scrambled = raw;
    Scramble(scrambled);
    platform::PutResource(launcher_, {ResourceType::RawData, kSettingsResourceId, "", scrambled});
    return Settings(ResourceArchive::Read(launcher_), kSettingsResourceId, 2.5);
  }
  std::string launcher_;
};

TEST_F(SettingsTest, PacksmithWritesWhatTheLauncherReads) {
  // Two snapshots from before the write: the raw bytes to compare the program part, and the parsed
  // archive to compare the resources one by one.
  const std::string before = ReadFile(launcher_);
  const ResourceArchive original = ResourceArchive::Read(launcher_);
  packsmith::SettingsValues values{"https://news.example/Новости", "https://up.example/g/",
                                   "Орвалис Онлайн", false, false};
  packsmith::WriteSettings(launcher_, values);
  const ResourceArchive archive = ResourceArchive::Read(launcher_);
  // The stamp comes from this argument and not from the resource, which is why 2.5 is expected
  // back below although packsmith was never given it.
  const Settings settings(archive, kSettingsResourceId, 2.5);
  EXPECT_EQ(settings.newsUrl, u"https://news.example/Новости");
  EXPECT_EQ(settings.updateUrl, u"https://up.example/g/");
  EXPECT_EQ(settings.shortcutName, u"Орвалис Онлайн");
  EXPECT_FALSE(settings.skipShortcut);
  // The sense is inverted between the two sides: noStartFlag false is read back as startJobFlag
  // true.
  EXPECT_TRUE(settings.startJobFlag);
  EXPECT_EQ(settings.gamePath, u"system\\L2.exe");
  EXPECT_EQ(settings.updateStamp, 2.5);
  // The program and every other resource stay byte for byte; the run bit stays.
  EXPECT_EQ(ReadFile(launcher_).substr(0, original.ProgramSize()),
            before.substr(0, original.ProgramSize()));
  // Resources are looked up by name when they have one and by id otherwise. A resource that was
  // lost in the rewrite fails here just as a changed one does.
  for (const auto& r : original.Entries()) {
    EXPECT_EQ(r.name.empty() ? archive.Find(r.type, r.id) : archive.Find(r.type, r.name), r.data);
  }
  struct stat st {};
  ::stat(launcher_.c_str(), &st);
  // Without the owner's execute bit the rewritten launcher could not be started.
  EXPECT_TRUE(st.st_mode & S_IXUSR);

  // Packing again replaces the resource.
  values.skipShortcut = values.noStartFlag = true;
  values.updateUrl = "http://other.example/";
  packsmith::WriteSettings(launcher_, values);
  const ResourceArchive again = ResourceArchive::Read(launcher_);
  // An equal count shows the second write took the place of the first settings resource; adding
  // another would make it one higher.
  EXPECT_EQ(again.Entries().size(), archive.Entries().size());
  const Settings rebound(again, kSettingsResourceId, 0.0);
  EXPECT_EQ(rebound.updateUrl, u"http://other.example/");
  EXPECT_TRUE(rebound.skipShortcut);
  EXPECT_FALSE(rebound.startJobFlag);
}

// Both switches are given the same text in each case. "00" and " 0" read as true, so the text is
// compared as a whole and not parsed as a number, and an empty text is true as well.
TEST_F(SettingsTest, SwitchesAreFalseOnlyForTheTextZero) {
  struct Case {
    std::u16string text;
    bool value;
  } cases[] = {{u"0", false}, {u"1", true}, {u"", true}, {u"00", true}, {u" 0", true}};
  for (const auto& c : cases) {
    // The trailing "extra" shows that bytes after the last string are ignored.
    const Settings s = Read(EncodeSettingsStrings(u"n", u"u/", u"s", c.text, c.text) + "extra");
    EXPECT_EQ(s.skipShortcut, c.value) << test::Utf8(c.text);
    EXPECT_EQ(s.startJobFlag, c.value) << test::Utf8(c.text);
  }
}

TEST_F(SettingsTest, ResourcesLongerThanTheTableUnscrambleWithItsStart) {
  const std::u16string news(400, u'Ж');  // 800 bytes: the table is used again from byte 512
  const Settings s = Read(EncodeSettingsStrings(news, u"u/", u"", u"1", u"0"));
  EXPECT_EQ(s.newsUrl, news);
  // An empty string in the middle keeps its place; it does not shift the switches that follow it.
  EXPECT_TRUE(s.shortcutName.empty());
  // 1030 bytes run past two full passes of the 512-byte table, so a later wrap is covered too.
  std::string bytes(1030, 'a');
  std::string scrambled = bytes;
  Scramble(scrambled);
  // Scrambling is an XOR with the table, so XOR with the known 'a' gives back the table byte used.
  // Offset 512 is 0 in the second pass, and 1025 = 2 * 512 + 1 is 1 in the third.
  EXPECT_EQ(static_cast<uint8_t>(scrambled[512] ^ 'a'), SettingsKey()[0]);
  EXPECT_EQ(static_cast<uint8_t>(scrambled[1025] ^ 'a'), SettingsKey()[1]);
}

// The inputs are one byte short of complete, too short to hold even the first strings, and empty.
// Each must show exactly one box and then throw.
TEST_F(SettingsTest, MissingOrShortResourcesShowTheBoxThenFail) {
  const std::string full = EncodeSettingsStrings(u"news", u"up/", u"name", u"0", u"0");
  for (const std::string& raw :
       {full.substr(0, full.size() - 1), full.substr(0, 3), std::string()}) {
    // Created before Read, which is not passed it, and anew for each case, so the count of one
    // below belongs to this case alone.
    test::RecordingPresenter boxes;
    try {
      Read(raw);
      ADD_FAILURE() << raw.size();
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "No resource!");
    }
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "No settings. Please use packsmith");
    EXPECT_EQ(boxes.Boxes()[0].caption, "Error");
  }
  test::RecordingPresenter boxes;
  // A launcher path that does not exist ends the same way, with one box and an exception.
  EXPECT_THROW(Settings(ResourceArchive::Read(Local("nothing")), kSettingsResourceId, 0.0),
               std::runtime_error);
  EXPECT_EQ(boxes.Boxes().size(), 1u);
}

TEST_F(SettingsTest, PacksmithRefusesAndLeavesTheFileAlone) {
  const std::string before = ReadFile(launcher_);
  test::WriteFile(Local("not-elf"), "#!/bin/sh\n");
  std::filesystem::copy_file(ORVALIS_UPDATE_TOOL, Local("other-program"));
  // Each case has a single fault, so the message found tells which check refused it. For example,
  // "up.example/" ends with the slash and lacks only the scheme, and the last news address is 7 +
  // 70000 characters, over the 65535 limit.
  struct Case {
    std::string file;
    packsmith::SettingsValues values;
    std::string message;
  } cases[] = {
      {Local("not-elf"), {"", "http://u/", "s"}, "not an executable"},
      {Local("other-program"), {"", "http://u/", "s"}, "not an Orvalis launcher"},
      {launcher_, {"", "http://up.example", "s"}, "must end with \"/\""},
      {launcher_, {"", "up.example/", "s"}, "update address must start with http://"},
      {launcher_, {"", "ftp://up.example/", "s"}, "update address must start with http://"},
      {launcher_, {"file:///news.html", "http://u/", "s"}, "news address must start with http://"},
      {launcher_, {"http://" + std::string(70000, 'x'), "http://u/", "s"}, "at most 65535"},
  };
  for (const auto& c : cases) {
    try {
      packsmith::WriteSettings(c.file, c.values);
      ADD_FAILURE() << c.message;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  // Compared once after all cases: a single refusal that had already written something would show
  // here.
  EXPECT_EQ(ReadFile(launcher_), before);
}

TEST_F(SettingsTest, PacksmithCommandLine) {
  const std::string packsmith = PACKSMITH;
  auto run = test::RunCommand(packsmith + " settings " + launcher_ +
                              " --news https://n.example/ --update https://u.example/ --shortcut "
                              "'Orvalis Play' --no-start-flag");
  EXPECT_EQ(run.code, 0);
  run = test::RunCommand(packsmith + " show --resources " + launcher_);
  EXPECT_EQ(run.code, 0);
  // Matches a whole output line, indentation included, and looks at the output of the latest run,
  // since run is captured by reference.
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
  // A refused value exits with 1; a mistake in the command line itself exits with 2, as the last
  // test shows.
  run = test::RunCommand(packsmith + " settings " + launcher_ + " --update http://u");
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err, std::vector<std::string>{
                         "packsmith: the update address must end with \"/\": http://u"});

  // Only the update address is required: no news page, no desktop shortcut.
  run = test::RunCommand(packsmith + " settings " + launcher_ + " --update https://u.example/");
  EXPECT_EQ(run.code, 0) << (run.err.empty() ? "" : run.err[0]);
  // The news page, shortcut and start flag from the first command are gone: settings writes the
  // full set each time, and options left out fall back to their defaults. Having no shortcut name
  // also turns skipShortcut on.
  const Settings bare(ResourceArchive::Read(launcher_), kSettingsResourceId, 0.0);
  EXPECT_EQ(bare.newsUrl, u"");
  EXPECT_EQ(bare.shortcutName, u"");
  EXPECT_TRUE(bare.skipShortcut);
  EXPECT_TRUE(bare.startJobFlag);
}

// Unlike settings, links changes only the addresses it is given, so the second command must leave
// the website and discord links of the first in place.
TEST_F(SettingsTest, PacksmithBindsTheLinksAndKeepsWhatItWasNotGiven) {
  const std::string packsmith = PACKSMITH;
  auto run = test::RunCommand(packsmith + " links " + launcher_ +
                              " --website https://w.example/ --discord http://d.example/join");
  EXPECT_EQ(run.code, 0) << (run.err.empty() ? "" : run.err[0]);
  run = test::RunCommand(packsmith + " links " + launcher_ + " --shop https://w.example/shop");
  EXPECT_EQ(run.code, 0);
  // Starting from the built-in table and comparing the whole of it also proves that links nobody
  // set keep their built-in address.
  LinkTable expected = BuiltInLinks();
  expected["WebsiteBtn"] = "https://w.example/";
  expected["DiscordBtn"] = "http://d.example/join";
  expected["ShopBtn"] = "https://w.example/shop";
  EXPECT_EQ(LauncherLinks(ResourceArchive::Read(launcher_)), expected);
  run = test::RunCommand(packsmith + " show " + launcher_);
  EXPECT_NE(std::find(run.out.begin(), run.out.end(), "  shop: https://w.example/shop"),
            run.out.end());

  const std::string before = ReadFile(launcher_);
  // The website address is valid and only the discord one is bad, so the unchanged file proves
  // that no part of a command is applied when one address is refused. The quotes keep the shell
  // from interpreting the parentheses.
  for (const char* address : {"ftp://d.example/", "javascript:alert(1)", "d.example"}) {
    run = test::RunCommand(packsmith + " links " + launcher_ + " --website https://x.example/" +
                           " --discord '" + address + "'");
    EXPECT_EQ(run.code, 1) << address;
    EXPECT_EQ(run.err, std::vector<std::string>{
                           std::string("packsmith: the discord address must be an http:// or "
                                       "https:// address: ") +
                           address});
  }
  EXPECT_EQ(ReadFile(launcher_), before);
}

TEST_F(SettingsTest, EveryToolNamesWhatItDoesNotKnow) {
  struct Case {
    std::string command;
    int code;
    std::string line;  // the first line of standard output, or of standard error
  } cases[] = {
      // The launcher answers without a display: it opens no window for these.
      {"DISPLAY= " ORVALIS_LAUNCHER " --version", 0, "orvalis-launcher " ORVALIS_VERSION},
      {"DISPLAY= " ORVALIS_LAUNCHER " --help", 0,
       "Keeps the Orvalis game in this program's folder up to date and starts it. It takes no "
       "arguments: the server's addresses are bound into it with packsmith."},
      {"DISPLAY= " ORVALIS_LAUNCHER " --update", 2,
       "orvalis-launcher: unknown option --update (see --help)"},
      {std::string(PACKSMITH) + " --version", 0, "packsmith " ORVALIS_VERSION},
      {std::string(ORVALIS_UPDATE_TOOL) + " --version", 0, "orvalis-update " ORVALIS_VERSION},
      {std::string(PACKSMITH) + " setings x", 2,
       "packsmith: unknown command setings; the commands are settings, links, trust, show, pack, "
       "layout, resource (see --help)"},
      {std::string(PACKSMITH) + " settings " + launcher_ + " --update http://u/ --bogus", 2,
       "packsmith: unknown option --bogus (see --help)"},
      {std::string(PACKSMITH) + " settings " + launcher_, 2,
       "packsmith: --update is required (see --help)"},
      {std::string(ORVALIS_UPDATE_TOOL) + " --ful http://u/", 2,
       "orvalis-update: unknown option --ful (see --help)"},
      {std::string(ORVALIS_UPDATE_TOOL), 2, "orvalis-update: URL is required (see --help)"},
  };
  for (const Case& c : cases) {
    const test::CommandResult run = test::RunCommand(c.command);
    EXPECT_EQ(run.code, c.code) << c.command;
    // Answers are expected on standard output and complaints on standard error, so the exit code
    // decides which one is read.
    const std::vector<std::string>& lines = c.code == 0 ? run.out : run.err;
    // Stops the test before lines[0] would be read from an empty vector.
    ASSERT_FALSE(lines.empty()) << c.command;
    EXPECT_EQ(lines[0], c.line) << c.command;
  }
}

}  // namespace
}  // namespace orvalis::shell

// packsmith as an operator runs it, on a program of the system it was built for: a pack made
// from PNG files, bound as the image pack, settings and links written and shown, and the
// program still running with its resources appended.

#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <vector>

#include "fixtures.h"
#include "platform/files.h"
#include "platform/resources.h"
#include "platform/text.h"
#include "shell/links.h"
#include "shell/settings.h"
#include "shell/trusted_keys.h"
#include "signing/ed25519_key.h"

namespace orvalis::test {
namespace {

namespace fs = std::filesystem;

// A PNG file of `width` x `height` pixels of one RGBA colour, written by libpng.
std::string PngFile(int width, int height, uint32_t rgba) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels;
  // The bytes are pushed from the highest down, so the result does not depend on the machine's
  // byte order: 0x80402010 becomes red 80, green 40, blue 20, alpha 10 (hex). A 4 x 3 picture
  // takes 48 bytes.
  for (int i = 0; i < width * height; ++i) {
    for (int shift : {24, 16, 8, 0}) pixels.push_back(static_cast<uint8_t>(rgba >> shift));
  }
  png_alloc_size_t size = 0;
  // With no buffer given, libpng just works out how many bytes the PNG needs and puts that in
  // `size`. The row stride of 0 tells it that the rows lie packed one after another.
  png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
  std::string bytes(size, '\0');
  EXPECT_TRUE(png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr))
      << image.message;
  // The second call sets `size` to the bytes really written, so the string is cut to that and
  // carries no padding after the PNG.
  bytes.resize(size);
  return bytes;
}

class PacksmithTool : public GameFolderTest {
 protected:
  // The arguments go into one command line as they are, so the caller must quote a path or value
  // that may hold a space.
  CommandResult Packsmith(const std::string& arguments) {
    return RunCommand(std::string(PACKSMITH) + " " + arguments);
  }
};

TEST_F(PacksmithTool, BindsASkinSettingsAndLinksIntoAProgramThatStillRuns) {
  WriteFile(Local("skin/-1.png"), PngFile(4, 3, 0x80402010));
  WriteFile(Local("skin/7.png"), PngFile(2, 2, 0xffffffff));
  // One text file serves two refusals below: as a public key file for trust and as a program for
  // settings. Each has its own message.
  WriteFile(Local("not-a-program"), "#!/bin/sh\n");
  // The Cyrillic name takes a path outside ASCII through the command line and the messages. The
  // extension is kept so that the copy can still be run where programs need one.
  const std::string program = Local("Лаунчер" + fs::path(RESOURCE_READER).extension().string());
  fs::copy_file(RESOURCE_READER, platform::FsPath(program));
  const std::string quoted = '"' + program + '"';
  // Taken before packsmith touches the copy; the last checks compare the start of the finished
  // program with it.
  const std::string before = ReadFile(program);
  // The keys are new in each run, so the expected lines are built from their ids and not written
  // out as constants.
  const signing::PublicKey oldKey = signing::SigningKey::Generate().Public();
  const signing::PublicKey newKey = signing::SigningKey::Generate().Public();
  WriteFile(Local("old.pub"), signing::PublicKeyPem(oldKey));
  WriteFile(Local("new.pub"), signing::PublicKeyPem(newKey));
  const std::string oldId = signing::KeyId(oldKey), newId = signing::KeyId(newKey);

  // One run of packsmith: what it is given, the exit code it must return and the line it must open
  // with.
  struct Step {
    std::string arguments;
    int code;
    std::string line;  // the first line of standard output, or of standard error
  };
  // The order matters, because the steps work on the same program file. Settings is refused until
  // resource 1 holds the pack, and is accepted afterwards. The refused steps that follow a success
  // must change nothing: the checks below still find the address ending in /g/ and both keys. A
  // refused request exits with 1, an unknown command with 2.
  for (const Step& step : std::vector<Step>{
           {"pack \"" + Local("skin") + "\" \"" + Local("skin.pack") + '"', 0, ""},
           {"settings " + quoted + " --update https://u.example/", 1,
            "packsmith: " + program + ": not an Orvalis launcher (it carries no image pack)"},
           {"resource " + quoted + " --id 1 \"" + Local("skin.pack") + '"', 0, ""},
           {"settings " + quoted +
                " --update https://u.example/g/ --news https://n.example/ --shortcut \"Орвалис "
                "Онлайн\"",
            0, program + ": settings written"},
           {"settings " + quoted + " --update http://u", 1,
            "packsmith: the update address must end with \"/\": http://u"},
           {"links " + quoted + " --website https://w.example/", 0, program + ": links written"},
           {"trust " + quoted + " \"" + Local("old.pub") + "\" \"" + Local("new.pub") + '"', 0,
            program + ": trusts " + oldId + " " + newId},
           {"trust " + quoted + " \"" + Local("old.pub") + "\" \"" + Local("old.pub") + '"', 1,
            "packsmith: both files hold the same key " + oldId},
           {"trust " + quoted + " \"" + Local("not-a-program") + '"', 1,
            "packsmith: " + Local("not-a-program") + ": not an Ed25519 public key file"},
           {"settings \"" + Local("not-a-program") + "\" --update https://u.example/", 1,
            "packsmith: " + Local("not-a-program") + ": not an executable (no ELF or PE header)"},
           {"setings x", 2,
            "packsmith: unknown command setings; the commands are settings, links, trust, show, "
            "pack, layout, resource (see --help)"},
       }) {
    const CommandResult run = Packsmith(step.arguments);
    EXPECT_EQ(run.code, step.code) << step.arguments;
    // A success is judged by standard output and a failure by standard error; the other stream is
    // not looked at.
    const std::vector<std::string>& lines = step.code == 0 ? run.out : run.err;
    // An empty expected line means that the stream must be silent, not that the line goes
    // unchecked.
    if (step.line.empty()) {
      EXPECT_TRUE(lines.empty()) << step.arguments << ": " << ::testing::PrintToString(lines);
    } else {
      // Stops the test here, since lines[0] below must not be read from an empty vector.
      ASSERT_FALSE(lines.empty()) << step.arguments;
      EXPECT_EQ(lines[0], step.line) << step.arguments;
    }
  }

  const CommandResult shown = Packsmith("show " + quoted);
  EXPECT_EQ(shown.code, 0);
  for (const char* line :
       {"  update: https://u.example/g/", "  news: https://n.example/",
        "  shortcut: Орвалис Онлайн", "  website: https://w.example/", "trusted keys:",
        "  account: https://orvalis.example.org/login (the build's example address)",
        "  still at the build's example addresses: account, shop, discord, facebook, instagram "
        "(bind them with packsmith links)"}) {
    // The match is on a whole line, indentation included, at any place in the output. The website
    // was bound above, so it is missing from the list of example addresses, while account is still
    // in it.
    EXPECT_NE(std::find(shown.out.begin(), shown.out.end(), line), shown.out.end())
        << line << " in " << ::testing::PrintToString(shown.out);
  }
  // The resources come last, counted; listed only when asked for.
  ASSERT_FALSE(shown.out.empty());
  EXPECT_EQ(shown.out.back().rfind("resources: ", 0), 0u) << shown.out.back();
  EXPECT_NE(shown.out.back().find("(packsmith show --resources lists them)"), std::string::npos);
  const CommandResult listed = Packsmith("show --resources " + quoted);
  EXPECT_EQ(listed.code, 0);
  const auto resourcesLine = std::find(listed.out.begin(), listed.out.end(), "resources:");
  ASSERT_NE(resourcesLine, listed.out.end());
  // The search starts at the heading, so the entry must come after it. The size expected is that
  // of skin.pack, which was bound with --id 1.
  EXPECT_NE(
      std::find(resourcesLine, listed.out.end(),
                "  raw data 1: " + std::to_string(ReadFile(Local("skin.pack")).size()) + " bytes"),
      listed.out.end())
      << ::testing::PrintToString(listed.out);
  // The help says which picture each round button shows.
  const CommandResult help = Packsmith("links --help");
  const std::string helpText = ::testing::PrintToString(help.out);
  for (const char* looks : {"speech bubble (DiscordBtn)", "play triangle (FacebookBtn)",
                            "paper plane (InstagramBtn)"}) {
    EXPECT_NE(helpText.find(looks), std::string::npos) << looks << " in " << helpText;
  }
  // What the launcher reads back, and the program's own bytes untouched.
  const auto archive = platform::ResourceArchive::Read(program);
  const shell::Settings settings(archive, shell::kSettingsResourceId, 0.0);
  EXPECT_EQ(settings.updateUrl, u"https://u.example/g/");
  EXPECT_EQ(settings.shortcutName, u"Орвалис Онлайн");
  EXPECT_EQ(shell::LauncherLinks(archive).at("WebsiteBtn"), "https://w.example/");
  // The comparison is by order too: the old key first, as the trust command named them. The later
  // trust with the same key twice has not replaced them.
  EXPECT_EQ(shell::ReadTrustedKeys(archive), (std::vector{oldKey, newKey}));
  const auto trustedLine = std::find(shown.out.begin(), shown.out.end(), "trusted keys:");
  // Two id lines must follow the heading. The range read next ends one past the second of them,
  // which may be the end of the output.
  ASSERT_LE(trustedLine + 3, shown.out.end());
  EXPECT_EQ(std::vector<std::string>(trustedLine + 1, trustedLine + 3),
            (std::vector<std::string>{"  " + oldId, "  " + newId}));
  // Both the bytes and the length must agree: a ProgramSize() that is too small or too large fails
  // here as well as a changed byte.
  EXPECT_EQ(ReadFile(program).substr(0, archive.ProgramSize()), before);
  EXPECT_EQ(archive.Find(platform::ResourceType::RawData, 1), ReadFile(Local("skin.pack")));

  // It prints its resource 1 (the pack's bytes), or "none" when it finds no resources.
  const CommandResult ran = RunCommand(quoted);
  EXPECT_EQ(ran.code, 0);
  // Needed beside the next check, because empty output would also differ from "none".
  EXPECT_FALSE(ran.out.empty());
  EXPECT_NE(ran.out, std::vector<std::string>{"none"});
}

}  // namespace
}  // namespace orvalis::test

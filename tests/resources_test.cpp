/*
 * Tests that named or numbered resources can be appended to a program file and read back without
 * disturbing the program in front of them. The fixture writes a fake program into a scratch
 * folder; the tests change it through PutResource and read it again with ResourceArchive::Read, so
 * whatever they check has passed through the disk. One test does the same to a real executable and
 * runs it, and the last corrupts chosen archive fields and expects readers to report damage and
 * writers to refuse.
 */
#include "platform/resources.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "fixtures.h"
#include "platform/process.h"

namespace orvalis::platform {
namespace {

using test::ReadFile;
using test::WriteFile;

class ResourcesTest : public test::GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    program_ = kProgramMagic + test::MakeNoise(5000, 1);
    WriteFile(Local("prog"), program_);
    if (test::kFilesHaveExecuteBits) {
      // Mode 0751 is an unusual one, so a rewrite that fell back to a common default such as 0644
      // or 0755 would fail the permission check in the first test.
      std::filesystem::permissions(Local("prog"), std::filesystem::perms(0751));
    }
  }
  // How the system's programs start: an ELF or a PE (MZ) file.
  const std::string kProgramMagic = test::kFilesHaveExecuteBits ? "\x7f"
                                                                  "ELF"
                                                                : "MZ";
  std::string program_;
};

TEST_F(ResourcesTest, AppendedResourcesReadBackAndReplacingOneKeepsTheRest) {
  const std::string file = Local("prog");
  EXPECT_TRUE(ResourceArchive::Read(file).Entries().empty());
  EXPECT_EQ(ResourceArchive::Read(file).ProgramSize(), program_.size());

  PutResource(file, {ResourceType::RawData, 1, "", "pack bytes"});
  PutResource(file, {ResourceType::RawData, 0, "CAMBRIA", test::MakeNoise(3000, 2)});
  PutResource(file, {ResourceType::StringTable, 1, "", "0\thello\n"});
  // An empty resource is still an entry: Find must return an empty value for it, distinct from the
  // no-value result for an absent key.
  PutResource(file, {ResourceType::Icon, 1, "", ""});
  ResourceArchive archive = ResourceArchive::Read(file);
  ASSERT_EQ(archive.Entries().size(), 4u);
  EXPECT_EQ(archive.ProgramSize(), program_.size());
  EXPECT_EQ(archive.Find(ResourceType::RawData, 1), "pack bytes");
  EXPECT_EQ(archive.Find(ResourceType::RawData, "cambria"), test::MakeNoise(3000, 2));
  EXPECT_EQ(archive.Find(ResourceType::Icon, 1), "");
  EXPECT_FALSE(archive.Find(ResourceType::RawData, 2));
  // The type is part of the key, so a name stored under RawData must not be found under
  // StringTable.
  EXPECT_FALSE(archive.Find(ResourceType::StringTable, "CAMBRIA"));

  // Names match without regard to case, so this replaces CAMBRIA: the count stays at 4 instead of
  // growing to 5.
  PutResource(file, {ResourceType::RawData, 0, "Cambria", "new font"});
  archive = ResourceArchive::Read(file);
  ASSERT_EQ(archive.Entries().size(), 4u);
  EXPECT_EQ(archive.Find(ResourceType::RawData, "CAMBRIA"), "new font");
  EXPECT_EQ(archive.Find(ResourceType::RawData, 1), "pack bytes");
  EXPECT_EQ(ReadFile(file).substr(0, program_.size()), program_);
  if (test::kFilesHaveExecuteBits) {
    EXPECT_EQ(std::filesystem::status(file).permissions(), std::filesystem::perms(0751));
  }
}

// A real program of this system with an archive appended still runs, and finds its resources.
TEST_F(ResourcesTest, AProgramFindsTheResourcesAppendedToIt) {
  const std::string program = Local(platform::ProgramFileName("reader"));
  std::filesystem::copy_file(RESOURCE_READER, program);
  EXPECT_EQ(test::RunCommand(test::Shown(program)).out, std::vector<std::string>{"none"});
  PutResource(program, {ResourceType::RawData, 1, "", "Ресурс 1"});
  // Adding a second, larger resource rewrites the archive, and the reader must still find resource
  // 1 afterwards.
  PutResource(program, {ResourceType::RawData, 2, "", test::MakeNoise(100'000, 3)});
  const test::CommandResult run = test::RunCommand(test::Shown(program));
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.out, std::vector<std::string>{"Ресурс 1"});
}

// A footer that announces an archive which does not hold together: no resources, a damage
// report, and nothing that writes resources writes after it (that would hide the old archive).
TEST_F(ResourcesTest, DamagedArchivesCountAsNoResourcesAndAreNeverWrittenOver) {
  const std::string file = Local("prog");
  PutResource(file, {ResourceType::RawData, 1, "", "0123456789"});
  const std::string good = ReadFile(file);
  // The footer is the last 32 bytes: magic at 0, archive start at 8, directory offset at 16, entry
  // count at 24. The directory ends right before it, so the single entry's data offset and length
  // are at footer - 16 and footer - 8.
  const size_t footer = good.size() - 32;
  // Overwrites eight bytes in little-endian order: 1000 (0x3E8) becomes E8 03 and six zeros. The
  // bytes are taken by value, so good stays intact for the other cases.
  const auto patch64 = [](std::string bytes, size_t at, uint64_t value) {
    for (int i = 0; i < 8; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
    return bytes;
  };
  struct Case {
    const char* name;
    std::string bytes;
    bool damaged;  // false: the file shows no archive at all
  } cases[] = {
      {"archive start past the directory", patch64(good, footer + 8, footer), true},
      {"directory past the footer", patch64(good, footer + 16, good.size()), true},
      {"directory offset far beyond the file", patch64(good, footer + 16, ~0ull / 2), true},
      {"count larger than the directory", patch64(good, footer + 24, 1000), true},
      {"entry length beyond the data", patch64(good, footer - 8, 1ull << 40), true},
      {"entry offset before the archive", patch64(good, footer - 16, 0), true},
      {"truncated file", good.substr(0, good.size() - 5), false},
      {"footer only", good.substr(footer), true},
      {"magic changed",
       [&] {
         std::string bytes = good;
         bytes[footer] = 'X';
         return bytes;
       }(),
       false},
  };
  for (const auto& c : cases) {
    WriteFile(file, c.bytes);
    const ResourceArchive archive = ResourceArchive::Read(file);
    EXPECT_TRUE(archive.Entries().empty()) << c.name;
    EXPECT_EQ(!archive.Damage().empty(), c.damaged) << c.name;
    // Without a recognized footer there is no old archive to protect, so the refusal checks don't
    // apply.
    if (!c.damaged) continue;
    EXPECT_THROW(PutResource(file, {ResourceType::RawData, 2, "", "more"}), std::runtime_error)
        << c.name;
    EXPECT_EQ(ReadFile(file), c.bytes) << c.name;
#ifdef PACKSMITH
    // Only the footer-only case lacks the program's first bytes.
    if (c.bytes.compare(0, kProgramMagic.size(), kProgramMagic) != 0) {
      continue;  // packsmith wants a program
    }
    for (const std::string& command : {"show " + file, "resource " + file + " --id 3 " + file}) {
      const test::CommandResult run = test::RunCommand(std::string(PACKSMITH) + " " + command);
      EXPECT_EQ(run.code, 1) << c.name << ": " << command;
      ASSERT_FALSE(run.err.empty()) << c.name;
      EXPECT_NE(run.err[0].find("its resource archive is damaged"), std::string::npos)
          << run.err[0];
    }
#endif
    EXPECT_EQ(ReadFile(file), c.bytes) << c.name;
  }
  WriteFile(file, good);
  EXPECT_EQ(ResourceArchive::Read(file).Find(ResourceType::RawData, 1), "0123456789");
  EXPECT_TRUE(ResourceArchive::Read(Local("missing")).Entries().empty());
}

}  // namespace
}  // namespace orvalis::platform

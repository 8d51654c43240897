#include "platform/resources.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "fixtures.h"

namespace orvalis::platform {
namespace {

using test::ReadFile;
using test::WriteFile;

class ResourcesTest : public test::GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    program_ = std::string(
                   "\x7f"
                   "ELF",
                   4) +
               test::MakeNoise(5000, 1);
    WriteFile(Local("prog"), program_);
    ::chmod(Local("prog").c_str(), 0751);
  }
  std::string program_;
};

TEST_F(ResourcesTest, AppendedResourcesReadBackAndReplacingOneKeepsTheRest) {
  const std::string file = Local("prog");
  EXPECT_TRUE(ResourceArchive::Read(file).Entries().empty());
  EXPECT_EQ(ResourceArchive::Read(file).ProgramSize(), program_.size());

  PutResource(file, {ResourceType::RawData, 1, "", "pack bytes"});
  PutResource(file, {ResourceType::RawData, 0, "CAMBRIA", test::MakeNoise(3000, 2)});
  PutResource(file, {ResourceType::StringTable, 1, "", "0\thello\n"});
  PutResource(file, {ResourceType::Icon, 1, "", ""});
  ResourceArchive archive = ResourceArchive::Read(file);
  ASSERT_EQ(archive.Entries().size(), 4u);
  EXPECT_EQ(archive.ProgramSize(), program_.size());
  EXPECT_EQ(archive.Find(ResourceType::RawData, 1), "pack bytes");
  EXPECT_EQ(archive.Find(ResourceType::RawData, "cambria"), test::MakeNoise(3000, 2));
  EXPECT_EQ(archive.Find(ResourceType::Icon, 1), "");
  EXPECT_FALSE(archive.Find(ResourceType::RawData, 2));
  EXPECT_FALSE(archive.Find(ResourceType::StringTable, "CAMBRIA"));

  PutResource(file, {ResourceType::RawData, 0, "Cambria", "new font"});
  archive = ResourceArchive::Read(file);
  ASSERT_EQ(archive.Entries().size(), 4u);
  EXPECT_EQ(archive.Find(ResourceType::RawData, "CAMBRIA"), "new font");
  EXPECT_EQ(archive.Find(ResourceType::RawData, 1), "pack bytes");
  EXPECT_EQ(ReadFile(file).substr(0, program_.size()), program_);
  struct stat st {};
  ::stat(file.c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0751u);
}

TEST_F(ResourcesTest, DamagedArchivesCountAsNoResources) {
  const std::string file = Local("prog");
  PutResource(file, {ResourceType::RawData, 1, "", "0123456789"});
  const std::string good = ReadFile(file);
  const size_t footer = good.size() - 32;
  const auto patch64 = [](std::string bytes, size_t at, uint64_t value) {
    for (int i = 0; i < 8; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
    return bytes;
  };
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"archive start past the directory", patch64(good, footer + 8, footer)},
      {"directory past the footer", patch64(good, footer + 16, good.size())},
      {"directory offset far beyond the file", patch64(good, footer + 16, ~0ull / 2)},
      {"count larger than the directory", patch64(good, footer + 24, 1000)},
      {"entry length beyond the data", patch64(good, footer - 8, 1ull << 40)},
      {"entry offset before the archive", patch64(good, footer - 16, 0)},
      {"truncated file", good.substr(0, good.size() - 5)},
      {"footer only", good.substr(footer)},
      {"magic changed",
       [&] {
         std::string bytes = good;
         bytes[footer] = 'X';
         return bytes;
       }()},
  };
  for (const auto& c : cases) {
    WriteFile(file, c.bytes);
    EXPECT_TRUE(ResourceArchive::Read(file).Entries().empty()) << c.name;
  }
  WriteFile(file, good);
  EXPECT_EQ(ResourceArchive::Read(file).Find(ResourceType::RawData, 1), "0123456789");
  EXPECT_TRUE(ResourceArchive::Read(Local("missing")).Entries().empty());
}

}  // namespace
}  // namespace orvalis::platform

// The publisher's immutable names: every object, block map and pack under o/, named by its
// digest, second names of the named tree's files; packs of the small files' objects; and how long
// a publication keeps what the one before it named.

#include "immutable_objects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "filelist/file_list.h"
#include "fixtures.h"
#include "platform/file_system.h"
#include "publisher.h"
#include "signing/sha256.h"
#include "update/path_warning.h"

namespace orvalis::publish {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::WriteFile;

std::string Sha256Hex(const std::string& bytes) {
  return signing::HexText(signing::Sha256Of(bytes));
}

filelist::WorkList ReadEntries(const std::string& listPath) {
  test::RecordingPresenter boxes;
  test::PresenterDisplay display;
  filelist::WorkList files;
  filelist::File self;
  EXPECT_FALSE(filelist::ParseFileList(ReadFile(listPath), files, self,
                                       update::TooLongWarning(display.display)));
  return files;
}

std::string Immutable(const fs::path& root, const std::string& hex, const char* suffix) {
  return ImmutablePath(root, hex, suffix).string();
}

class ImmutableObjects : public test::GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    WriteFile(Local("game/data/world.pak"), test::MakeContent(1'500'000, 1));  // mapped
    for (int i = 0; i < 8; ++i) {
      WriteFile(Local("game/music/track" + std::to_string(i) + ".ogg"),
                test::MakeContent(static_cast<size_t>(2000 + 300 * i), static_cast<unsigned>(i)));
    }
    options_.gameDir = Local("game");
    options_.outDir = Local("web");
    options_.jobs = 2;
  }

  fs::path Web() const { return fs::canonical(Local("web")); }

  PublishOptions options_;
};

TEST_F(ImmutableObjects, EveryObjectMapAndPackLiesUnderItsDigest) {
  Publish(options_);
  const fs::path web = Web();
  std::set<std::string> packs;
  for (const filelist::File& entry : ReadEntries(Local("web/files.xml"))) {
    const std::string path = update::LocalPath(entry.path);
    SCOPED_TRACE(path);
    const std::string objectPath = Local("web/" + path + ".bz2");
    const std::string object = ReadFile(objectPath);
    ASSERT_TRUE(entry.object);
    const std::string digest = signing::HexText(*entry.object);
    EXPECT_EQ(digest, Sha256Hex(object));
    const std::string named = Immutable(web, digest, kObjectSuffix);
    EXPECT_EQ(ReadFile(named), object);
    if (test::kUnixNamesAndLinks) {
      // A second name of the same file: no disk of its own.
      EXPECT_EQ(platform::PlainFileIdentity(named)->id,
                platform::PlainFileIdentity(objectPath)->id);
    }
    if (entry.map) {
      EXPECT_EQ(ReadFile(Immutable(web, signing::HexText(*entry.map), kMapSuffix)),
                ReadFile(objectPath + ".map"));
    }
    // Every object here is small: it lies in a pack, at its offset.
    ASSERT_TRUE(entry.pack);
    const std::string pack = ReadFile(Immutable(web, signing::HexText(*entry.pack), kPackSuffix));
    ASSERT_LE(entry.packOffset + entry.size, static_cast<int64_t>(pack.size()));
    EXPECT_EQ(pack.substr(static_cast<size_t>(entry.packOffset), static_cast<size_t>(entry.size)),
              object);
    packs.insert(signing::HexText(*entry.pack));
  }
  EXPECT_EQ(packs.size(), 1u);  // 1.6 MB of objects make one pack
}

TEST_F(ImmutableObjects, APublicationKeepsWhatThePreviousListNamedUntilTheNext) {
  Publish(options_);
  const std::string before = ReadFile(Local("web/music/track3.ogg.bz2"));
  const std::string oldName = Immutable(Web(), Sha256Hex(before), kObjectSuffix);
  WriteFile(Local("game/music/track3.ogg"), "remastered");
  Publish(options_);
  // A launcher that read the previous list just before the switch still finds its object.
  EXPECT_EQ(ReadFile(Immutable(Web(), Sha256Hex(before), kObjectSuffix)), before);
  const std::string after = ReadFile(Local("web/music/track3.ogg.bz2"));
  EXPECT_EQ(ReadFile(Immutable(Web(), Sha256Hex(after), kObjectSuffix)), after);

  // Nothing changed: nothing is written, and the object two lists back is gone.
  std::vector<std::pair<std::string, int64_t>> times;
  for (const auto& entry : fs::recursive_directory_iterator(Web() / kImmutableFolder)) {
    if (!entry.is_regular_file()) continue;
    const std::string path = entry.path().string();
    if (path != Immutable(Web(), Sha256Hex(before), kObjectSuffix)) {
      times.emplace_back(path, platform::PlainFileIdentity(path)->modifiedNs);
    }
  }
  const PublishSummary again = Publish(options_);
  EXPECT_EQ(again.bytesWritten, 0);
  EXPECT_FALSE(fs::exists(Immutable(Web(), Sha256Hex(before), kObjectSuffix)));
  for (const auto& [path, time] : times) {
    if (!fs::exists(path)) continue;  // the previous pack, gone with its list
    EXPECT_EQ(platform::PlainFileIdentity(path)->modifiedNs, time) << path;
  }
}

TEST_F(ImmutableObjects, PacksEndWhereTheirContentSaysSoAnAddedFileChangesOnlyItsOwn) {
  // Objects of 20 to 200 KB (sizes and digests as the publisher would see them), 88 MB in all.
  std::vector<SourceFile> files;
  for (int i = 0; files.size() < 800; ++i) {
    SourceFile file;
    file.listPath = "file" + std::to_string(100000 + i);
    file.objectSize = 20'000 + (i * 7919) % 180'000;
    file.object = Sha256Hex(file.listPath);
    files.push_back(file);
  }
  const auto plan = [](std::vector<SourceFile>& all) {
    std::vector<SourceFile*> pointers;
    for (SourceFile& file : all) pointers.push_back(&file);
    std::set<std::string> names;
    for (const Pack& pack : PlanPacks(pointers)) {
      EXPECT_LE(pack.size, kLargestPack);
      names.insert(pack.name);
    }
    return names;
  };
  const std::set<std::string> before = plan(files);
  EXPECT_GE(before.size(), 3u);
  // The offsets follow each other inside every pack.
  for (size_t i = 1; i < files.size(); ++i) {
    if (files[i].pack == files[i - 1].pack) {
      EXPECT_EQ(files[i].packOffset, files[i - 1].packOffset + files[i - 1].objectSize);
    } else {
      EXPECT_EQ(files[i].packOffset, 0);
      EXPECT_GE(files[i - 1].packOffset + files[i - 1].objectSize, kSmallestPack);
    }
  }
  SourceFile added;
  added.listPath = "file100400a";
  added.objectSize = 50'000;
  added.object = Sha256Hex(added.listPath);
  files.insert(files.begin() + 401, added);
  const std::set<std::string> after = plan(files);
  std::vector<std::string> changed;
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                      std::back_inserter(changed));
  EXPECT_LE(changed.size(), 2u);
}

TEST_F(ImmutableObjects, TheUploadOrderShowsNoListBeforeWhatItNames) {
  Publish(options_);
  const std::vector<std::string> order = UploadOrder(Local("web"));
  ASSERT_FALSE(order.empty());
  EXPECT_EQ(order.back(), "files.xml");
  const auto firstNamed = std::find_if(
      order.begin(), order.end(), [](const std::string& path) { return path.rfind("o/", 0) != 0; });
  // Every immutable file first; the publication's own record is not for upload.
  EXPECT_TRUE(std::all_of(firstNamed, order.end(),
                          [](const std::string& path) { return path.rfind("o/", 0) != 0; }));
  EXPECT_NE(firstNamed, order.begin());
  EXPECT_EQ(std::count(order.begin(), order.end(), ".orvalis-publish"), 0);
  EXPECT_NE(std::find(firstNamed, order.end(), "download.php"), order.end());
}

TEST_F(ImmutableObjects, WithoutImmutableNamesTheListAndWebRootAreAsBefore) {
  options_.immutableObjects = false;
  Publish(options_);
  EXPECT_FALSE(fs::exists(Web() / kImmutableFolder));
  const std::string list = ReadFile(Local("web/files.xml"));
  EXPECT_EQ(list.find(" object="), std::string::npos);
  EXPECT_EQ(list.find(" pack="), std::string::npos);
}

}  // namespace
}  // namespace orvalis::publish

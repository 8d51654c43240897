#include "filelist/file_list.h"

#include <gtest/gtest.h>

#include "fixtures.h"
#include "platform/executable_format.h"

namespace orvalis::filelist {
namespace {

constexpr char kHash[] = "00112233445566778899aabbccddeeff";

std::string Entry(const std::string& name, const std::string& attributes) {
  return "<" + name + " " + attributes + " hash=\"" + kHash + "\"/>";
}

struct Parsed {
  bool ok;
  WorkList files;
  File self;
};

Parsed Parse(const std::string& body) {
  Parsed parsed{};
  parsed.ok = !ParseFileList(body, parsed.files, parsed.self, nullptr);
  return parsed;
}

TEST(FileList, ReadsSelfEntryAndEntriesInPathOrder) {
  const auto parsed = Parse(
      "\xEF\xBB\xBF<list>\r\n"
      "<self path=\"L.exe\" size=\"77\" hash=\"" +
      std::string(kHash) + "\"/>\r" +
      Entry("normal", "path=\"b\\z.dat\" size=\"10\" timestamp=\"3ff0000000000000\"") + "\n" +
      Entry("critical", "path=\"a.dat\" size=\"20\" once=\"no\" extra=\"1\" executable=\"1\"") +
      "</list>");
  ASSERT_TRUE(parsed.ok);
  EXPECT_EQ(parsed.self.path, u"L.exe");
  EXPECT_EQ(parsed.self.size, 77);
  EXPECT_EQ(parsed.self.hash[15], 0xff);
  ASSERT_EQ(parsed.files.size(), 2u);
  const File& first = *parsed.files.begin();
  const File& second = *std::next(parsed.files.begin());
  EXPECT_EQ(first.path, u"a.dat");
  EXPECT_TRUE(first.critical);
  EXPECT_TRUE(first.once);  // presence counts, not the value
  EXPECT_TRUE(first.executable);
  EXPECT_FALSE(second.executable);
  EXPECT_EQ(first.timestamp, 0.0);
  EXPECT_EQ(second.path, u"b\\z.dat");
  EXPECT_FALSE(second.critical);
  EXPECT_EQ(second.size, 10);
  EXPECT_EQ(second.timestamp, 1.0);
}

// A list in any order is read in path order, and of two spellings of one path the one earlier in
// the list is kept: paths that agree in their first eight units, differ in letter case beyond
// ASCII, or are the beginning of another.
TEST(FileList, AListInAnyOrderIsReadInPathOrderKeepingTheFirstSpelling) {
  const std::vector<std::pair<std::string, int>> listed = {
      {"Данные\\Карты\\Б.dat", 1},
      {"data\\maps\\b", 2},
      {"ДАННЫЕ\\карты\\б.DAT", 3},
      {"Данные\\Карты\\а.dat", 4},
      {"data\\maps\\B", 5},
      {"data\\maps\\a", 6},
      {"data\\maps", 7},
      {"data\\maps\\ab", 8},
      {"Ёж", 9},
      {"ёж", 10},
      {"DATA\\MAPS\\A", 11},
      {"data\\mapsX", 12},
  };
  const std::vector<std::pair<std::u16string, int>> expected = {
      {u"data\\maps", 7},           {u"data\\maps\\a", 6},
      {u"data\\maps\\ab", 8},       {u"data\\maps\\b", 2},
      {u"data\\mapsX", 12},         {u"Данные\\Карты\\а.dat", 4},
      {u"Данные\\Карты\\Б.dat", 1}, {u"Ёж", 9},
  };
  const auto read = [](const std::vector<std::pair<std::string, int>>& order) {
    std::string body = "<files>";
    for (const auto& [path, size] : order) {
      body += Entry("normal", "path=\"" + path + "\" size=\"" + std::to_string(size) + "\"");
    }
    const Parsed parsed = Parse(body + "</files>");
    EXPECT_TRUE(parsed.ok);
    std::vector<std::pair<std::u16string, int>> files;
    for (const File& file : parsed.files)
      files.emplace_back(file.path, static_cast<int>(file.size));
    return files;
  };
  EXPECT_EQ(read(listed), expected);
  // Reversed, the other spelling of a path is the earlier one, and the one kept.
  const auto reversed = read({listed.rbegin(), listed.rend()});
  ASSERT_EQ(reversed.size(), expected.size());
  const std::vector<int> keptWhenReversed = {7, 11, 8, 5, 12, 4, 3, 10};
  for (size_t i = 0; i < reversed.size(); ++i) {
    SCOPED_TRACE(test::Utf8(reversed[i].first));
    EXPECT_FALSE(ComparePathTexts(reversed[i].first, expected[i].first));
    EXPECT_FALSE(ComparePathTexts(expected[i].first, reversed[i].first));
    EXPECT_EQ(reversed[i].second, keptWhenReversed[i]);
  }
}

TEST(FileList, DefaultsAndFirstChildRules) {
  // "self" that is not the first child is an ordinary entry; a self entry's missing size is
  // -1; the first of two case variants wins.
  auto parsed = Parse("<r>" + Entry("normal", "path=\"self\" size=\"3\"") +
                      Entry("self", "path=\"X\" size=\"5\"") +
                      Entry("critical", "path=\"x\" size=\"6\"") + "</r>");
  ASSERT_TRUE(parsed.ok);
  EXPECT_TRUE(parsed.self.path.empty());
  ASSERT_EQ(parsed.files.size(), 2u);
  const File& x = *std::next(parsed.files.begin());
  EXPECT_EQ(x.path, u"X");
  EXPECT_EQ(x.size, 5);
  EXPECT_FALSE(x.critical);
  EXPECT_EQ(parsed.files.begin()->size, 3);

  parsed = Parse("<r><self path=\"L\" hash=\"" + std::string(kHash) + "\"/></r>");
  ASSERT_TRUE(parsed.ok);
  EXPECT_EQ(parsed.self.size, -1);
  EXPECT_TRUE(parsed.files.empty());

  parsed = Parse("<r/>");
  EXPECT_TRUE(parsed.ok);
  EXPECT_TRUE(parsed.files.empty());
}

// A list may name a launcher for each system: the outer "self" (which earlier launchers read)
// and further "self" elements inside it, each with its system. A launcher takes the one for its
// own system, or none; a list whose launchers say no system keeps the outer one.
TEST(FileList, TakesTheLauncherForThisSystem) {
  const std::string here = platform::ThisProgramSystem().value();
  const auto self = [](const std::string& path, const std::string& system) {
    return "path=\"" + path + "\" size=\"9\" hash=\"" + kHash + "\"" +
           (system.empty() ? "" : " system=\"" + system + "\"");
  };
  const auto list = [&](const std::string& outer, const std::vector<std::string>& inner) {
    std::string body = "<files><self " + outer + ">";
    for (const std::string& attributes : inner) body += "<self " + attributes + "/>";
    return body + "</self>" + Entry("normal", "path=\"a\" size=\"1\"") + "</files>";
  };
  const struct {
    const char* name;
    std::string body;
    std::u16string chosen;  // empty: none for this system
  } rows[] = {
      {"unlabelled", list(self("L.exe", ""), {}), u"L.exe"},
      {"ours outside", list(self("mine", here), {self("L.exe", "windows-arm64")}), u"mine"},
      {"ours inside", list(self("L.exe", "linux-arm64"), {self("mine", here)}), u"mine"},
      {"none ours", list(self("L.exe", "linux-arm64"), {self("x", "windows-arm64")}), u""},
      {"only one labelled", list(self("L.exe", ""), {self("x", "linux-arm64")}), u""},
  };
  for (const auto& row : rows) {
    const Parsed parsed = Parse(row.body);
    ASSERT_TRUE(parsed.ok) << row.name;
    EXPECT_EQ(test::Utf8(parsed.self.path), test::Utf8(row.chosen)) << row.name;
    EXPECT_EQ(parsed.self.size, row.chosen.empty() ? 0 : 9) << row.name;
    EXPECT_EQ(parsed.files.size(), 1u) << row.name;
  }
}

TEST(FileList, RefusedListsShowABoxAndLeaveTheSetsUntouched) {
  struct Case {
    std::string body;
    std::string text;
  } cases[] = {
      {"<html><body>404</html>", "Start-end tags mismatch"},
      {"", "No document element found"},
      {"<r><a><timestamp/></a></r>", "Invalid XML (contains <timestamp />)!"},
      {"<timestamp/>", "Invalid XML (contains <timestamp />)!"},
      {"<r>" + Entry("normal", "path=\"..\\..\\etc\\x\" size=\"1\"") + "</r>",
       "Unsafe path: ..\\..\\etc\\x"},
      {"<r>" + Entry("self", "path=\"/usr/bin/x\" size=\"1\"") + "</r>", "Unsafe path: /usr/bin/x"},
      {"<r>" + Entry("normal", "path=\"C:\\x\" size=\"1\"") + "</r>", "Unsafe path: C:\\x"},
      {"<r><self path=\"L\" size=\"1\" hash=\"" + std::string(kHash) + "\">" +
           Entry("self", "path=\"../up\" size=\"1\" system=\"other\"") + "</self></r>",
       "Unsafe path: ../up"},
      // Of several, the first in path order is named, and a path that leaves the folder before
      // an entry that cannot be trusted.
      {"<r>" + Entry("normal", "path=\"..\\m\" size=\"1\"") +
           Entry("normal", "path=\"..\\a\" size=\"1\"") +
           Entry("normal", "path=\"..\\z\" size=\"1\"") + "</r>",
       "Unsafe path: ..\\a"},
      {"<r>" + Entry("normal", "path=\"a\" size=\"0\"") +
           Entry("normal", "path=\"..\\b\" size=\"1\"") + "</r>",
       "Unsafe path: ..\\b"},
      {"<r>" + Entry("normal", "path=\"m\" size=\"0\"") +
           Entry("normal", "path=\"A\" size=\"-5\"") + Entry("normal", "path=\"z\" size=\"0\"") +
           "</r>",
       "Invalid size for A: -5"},
  };
  for (const auto& c : cases) {
    WorkList files;
    File keep;
    keep.path = u"kept";
    files.push_back(keep);
    const std::optional<std::u16string> error = ParseFileList(c.body, files, keep, nullptr);
    ASSERT_TRUE(error) << c.body;
    EXPECT_EQ(test::Utf8(kListErrorCaption), "Error in XML file!");
    EXPECT_EQ(test::Utf8(*error), c.text);
    EXPECT_EQ(files.size(), 1u);
    EXPECT_EQ(keep.path, u"kept");
  }
}

// Entries that no check can trust refuse the whole list, naming the entry: a size that is no
// length (a missing one is 0, which would read as "nothing to fetch"), one whose sums would not
// be exact, a stamp that is no finite number (it would outrank every later publication).
TEST(FileList, RefusesSizesAndStampsNoCheckCanTrust) {
  struct Case {
    std::string attributes;
    std::string text;
  } cases[] = {
      {"path=\"a\"", "Invalid size for a: 0"},
      {"path=\"a\" size=\"0\"", "Invalid size for a: 0"},
      {"path=\"a\" size=\"-5\"", "Invalid size for a: -5"},
      {"path=\"a\" size=\"9007199254740992\"", "Invalid size for a: 9007199254740992"},
      {"path=\"a\" size=\"9223372036854775807\"", "Invalid size for a: 9223372036854775807"},
      {"path=\"a\" size=\"1\" timestamp=\"7ff0000000000000\"",
       "Invalid timestamp for a: 7ff0000000000000"},
      {"path=\"a\" size=\"1\" timestamp=\"fff0000000000000\"",
       "Invalid timestamp for a: fff0000000000000"},
      {"path=\"a\" size=\"1\" timestamp=\"7ff8000000000000\"",
       "Invalid timestamp for a: 7ff8000000000000"},
  };
  for (const auto& c : cases) {
    WorkList files;
    File self;
    const std::string body = "<r>" + Entry("normal", "path=\"b\" size=\"9007199254740991\"") +
                             Entry("normal", c.attributes) + "</r>";
    const std::optional<std::u16string> error = ParseFileList(body, files, self, nullptr);
    ASSERT_TRUE(error) << c.attributes;
    EXPECT_EQ(test::Utf8(*error), c.text);
    EXPECT_TRUE(files.empty());
  }
}

TEST(FileList, BadHashOrStampTextRaisesAnError) {
  struct Case {
    std::string body;
    std::string message;
  } cases[] = {
      {"<r><normal path=\"a\" hash=\"abc\"/></r>", "Invalid hash: abc"},
      {"<r><normal path=\"a\"/></r>", "Invalid hash: "},
      {"<r><self path=\"a\" hash=\"" + std::string(kHash) + "00\"/></r>",
       "Invalid hash: " + std::string(kHash) + "00"},
      {"<r>" + Entry("normal", "path=\"a\" timestamp=\"\"") + "</r>",
       "'0x' is not a valid integer value"},
      {"<r>" + Entry("normal", "path=\"a\" timestamp=\"12345678901234567\"") + "</r>",
       "'0x12345678901234567' is not a valid integer value"},
      {"<r>" + Entry("normal", "path=\"a\" timestamp=\"-1\"") + "</r>",
       "'0x-1' is not a valid integer value"},
  };
  for (const auto& c : cases) {
    WorkList files;
    File self;
    try {
      ParseFileList(c.body, files, self, nullptr);
      ADD_FAILURE() << "no error for " << c.body;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

TEST(FileList, LineEndsAreNormalisedBeforeParsing) {
  EXPECT_EQ(NormaliseLineEnds("a\r\nb\rc\nd"), "a\nb\nc\nd\n");
  EXPECT_EQ(NormaliseLineEnds(""), "");
  EXPECT_EQ(ParseStampBits("3FF0000000000000"), 0x3ff0000000000000u);
}

TEST(FileList, NonAsciiPathsAreReadAsUtf8) {
  const auto parsed =
      Parse("<r>" + Entry("normal", "path=\"система\\файл.dat\" size=\"1\"") + "</r>");
  ASSERT_TRUE(parsed.ok);
  EXPECT_EQ(parsed.files.begin()->path, u"система\\файл.dat");
}

}  // namespace
}  // namespace orvalis::filelist

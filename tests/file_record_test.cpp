/*
 * Pins down the rules for a file record and its path text: how hash digits become 16 bytes, how
 * paths are ordered and looked up, which list paths are refused, and where a long path is cut.
 * Most tests call one function with values on both sides of a limit; the cutting tests also count
 * the warnings that reach a recording presenter.
 */
#include "filelist/file_record.h"

#include <gtest/gtest.h>

#include "filelist/path_text.h"
#include "fixtures.h"
#include "update/path_warning.h"

namespace orvalis::filelist {
namespace {

using test::RecordingPresenter;

// The engine's warning about a path that was cut, shown through the process's presenter.
const TooLongHandler& ShowTooLongWarning() {
  // The display comes first because the warning is built from it. Both are static, so the returned
  // reference stays valid and one handler serves each test, while the boxes go to whichever
  // presenter that test has set up.
  static test::PresenterDisplay display;
  static const TooLongHandler warning = update::TooLongWarning(display.display);
  return warning;
}

TEST(HashText, SelfEntryNeedsExactly32HexDigitsInEitherCase) {
  File lower, upper;
  ParseHashText(lower, "0123456789abcdef0123456789abcdef");
  ParseHashText(upper, "0123456789ABCDEF0123456789ABCDEF");
  EXPECT_EQ(lower.hash, upper.hash);
  EXPECT_EQ(lower.hash[0], 0x01);
  EXPECT_EQ(lower.hash[15], 0xef);
  // Empty, 31 digits, 34 digits, and 32 characters ending in a non-hex "g". The message must
  // repeat the refused text unchanged.
  for (const char* bad :
       {"", "0123456789abcdef0123456789abcde", "0123456789abcdef0123456789abcdef00",
        "0123456789abcdef0123456789abcdeg"}) {
    File record;
    try {
      ParseHashText(record, bad);
      ADD_FAILURE() << "accepted " << bad;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Invalid hash: ") + bad);
    }
  }
}

// The 40 digits here lose their last 8, whereas ParseHashText refuses any surplus. Too few digits,
// or a bad one among the first 32, still throw.
TEST(HashText, OrdinaryEntryUsesTheFirst32Digits) {
  const File entry(false, false, u"a", "0123456789abcdef0123456789abcdef01234567", 1, 0);
  File self;
  ParseHashText(self, "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(entry.hash, self.hash);
  EXPECT_THROW(File(false, false, u"a", "0123", 1, 0), std::runtime_error);
  EXPECT_THROW(File(false, false, u"a", "x123456789abcdef0123456789abcdef", 1, 0),
               std::runtime_error);
}

TEST(ComparePaths, IgnoresLetterCaseInLatinAndCyrillic) {
  const auto less = [](std::u16string a, std::u16string b) {
    File x, y;
    x.path = std::move(a);
    y.path = std::move(b);
    return ComparePaths(x, y);
  };
  EXPECT_FALSE(less(u"System\\A.dat", u"system\\a.DAT"));
  EXPECT_FALSE(less(u"system\\a.DAT", u"System\\A.dat"));
  EXPECT_FALSE(less(u"ПАПКА", u"папка"));
  EXPECT_FALSE(less(u"папка", u"ПАПКА"));
  // By plain code units "B" (0x42) would come before "a" (0x61), so this holds only when case is
  // folded for ordering too.
  EXPECT_TRUE(less(u"a", u"B"));
  EXPECT_TRUE(less(u"a", u"ab"));
}

TEST(HoldsPath, FindsAPathOfAListInPathOrderInAnyLetterCase) {
  WorkList entries;
  // Added in path order, as the lookup expects; a new path must go in its sorted place. Cyrillic
  // sorts after "z", so "zz" falls between the last two entries.
  for (const char16_t* path : {u"Data\\a", u"data\\ab", u"z", u"Данные\\Б.dat"}) {
    entries.emplace_back().path = path;
  }
  const std::pair<std::u16string, bool> cases[] = {
      {u"data\\A", true},    {u"DATA\\AB", true},   {u"данные\\б.DAT", true}, {u"Z", true},
      {u"data", false},      {u"data\\a\\", false}, {u"data\\b", false},      {u"", false},
      {u"Данные\\Б", false}, {u"zz", false},
  };
  for (const auto& [path, held] : cases) {
    EXPECT_EQ(HoldsPath(entries, path), held) << test::Utf8(path);
  }
  EXPECT_FALSE(HoldsPath(WorkList(), u"a"));
}

// A ".." is refused when it is a whole component, after either kind of slash, even where the path
// would stay inside, as in "system\..". Dots within a name, as in "a..b", are allowed.
TEST(SafeListPath, RefusesPathsThatLeaveTheInstallation) {
  struct Case {
    std::u16string path;
    bool safe;
  } cases[] = {
      {u"system\\L2.exe", true},     {u"a..b\\c", true},         {u"..\\evil", false},
      {u"system\\..\\..\\x", false}, {u"a/../../x", false},      {u"\\etc\\passwd", false},
      {u"/etc/passwd", false},       {u"C:\\Windows\\x", false}, {u"c:x", false},
      {u"system\\..", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsSafeListPath(c.path), c.safe) << test::Utf8(c.path);
  }
}

TEST(PathText, Utf8ToPathWarnsFrom8191UnitsAndCutsWithoutSplittingAPair) {
  RecordingPresenter boxes;
  EXPECT_EQ(Utf8ToPath(std::string(8190, 'a'), ShowTooLongWarning()).size(), 8190u);
  EXPECT_TRUE(boxes.Boxes().empty());

  EXPECT_EQ(Utf8ToPath(std::string(8191, 'a'), ShowTooLongWarning()).size(), 8191u);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].caption, "Warning");
  EXPECT_EQ(boxes.Boxes()[0].text.substr(0, 12), "Too long: \"a");
  EXPECT_EQ(boxes.Boxes()[0].text.back(), '"');

  // 8,190 units, then a pair that would straddle the limit.
  const std::u16string cut =
      Utf8ToPath(std::string(8190, 'a') + "\xF0\x9F\x98\x80" + "b", ShowTooLongWarning());
  // The pair would end at unit 8,192, past the 8,191 that fit, so it is dropped whole, and the "b"
  // after it is not pulled forward into the free unit.
  EXPECT_EQ(cut.size(), 8190u);
}

TEST(PathText, PathToUtf8WarnsFrom4095BytesAndCutsAtACharacter) {
  RecordingPresenter boxes;
  EXPECT_EQ(PathToUtf8(std::u16string(4094, u'a'), ShowTooLongWarning()).size(), 4094u);
  EXPECT_TRUE(boxes.Boxes().empty());
  EXPECT_EQ(PathToUtf8(std::u16string(4095, u'a'), ShowTooLongWarning()).size(), 4095u);
  EXPECT_EQ(boxes.Boxes().size(), 1u);
  // 4,094 bytes, then a two-byte letter that would pass the limit.
  const std::string cut = PathToUtf8(std::u16string(4094, u'a') + u"Жx", ShowTooLongWarning());
  // The letter would end at byte 4,096, one too many. The cut ends the text there, so "x" is lost
  // although one byte is still free.
  EXPECT_EQ(cut, std::string(4094, 'a'));
}

}  // namespace
}  // namespace orvalis::filelist

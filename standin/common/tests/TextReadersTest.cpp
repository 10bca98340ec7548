// How the stand-ins read whole numbers, compare ASCII letter case and read XML files.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ScratchDirectory.h"
#include "TextFile.h"
#include "standin/common/AsciiText.h"
#include "standin/common/WholeNumber.h"
#include "standin/common/XmlFile.h"

namespace standin {
namespace {

// The limits are those of a 64-bit signed number, and the value counts rather than the number of
// digits: 22 digits with leading zeros still read as 42, while one past either limit gives no
// number instead of a wrapped or clamped one. Blanks, exponents, hexadecimal and fractions are
// refused because the whole text has to be the number.
TEST(WholeNumber, DigitsAndWhereAllowedASign) {
  struct Case {
    const char* text;
    std::optional<long long> plain;
    std::optional<long long> signedNumber;
  } cases[] = {{"0", 0, 0},
               {"8089", 8089, 8089},
               {"0000000000000000000042", 42, 42},
               {"9223372036854775807", 9223372036854775807LL, 9223372036854775807LL},
               {"9223372036854775808", std::nullopt, std::nullopt},
               {"99999999999999999999", std::nullopt, std::nullopt},
               {"-9223372036854775808", std::nullopt, -9223372036854775807LL - 1},
               {"-9223372036854775809", std::nullopt, std::nullopt},
               {"-14", std::nullopt, -14},
               {"+12", std::nullopt, 12},
               {"", std::nullopt, std::nullopt},
               {"-", std::nullopt, std::nullopt},
               {"+-1", std::nullopt, std::nullopt},
               {" 5", std::nullopt, std::nullopt},
               {"5 ", std::nullopt, std::nullopt},
               {"1e3", std::nullopt, std::nullopt},
               {"0x10", std::nullopt, std::nullopt},
               {"12.0", std::nullopt, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Without Sign::allowed even a plus is refused, so "+12" gives nothing here and 12 on the next
    // line.
    EXPECT_EQ(parseWholeNumber(c.text), c.plain);
    EXPECT_EQ(parseWholeNumber(c.text, Sign::allowed), c.signedNumber);
  }
}

// Bytes beyond ASCII have to match exactly. The last case is equal because its two leading bytes
// are the same on both sides and only "rzte" and "RZTE" differ in case.
TEST(AsciiText, LetterCaseIsSetAsideForAsciiLettersAlone) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {{"Encoding", "encoding", true},
               {"HTTP://", "http://", true},
               {"Guide.LAN", "guide.lan", true},
               {"", "", true},
               {"News", "News One", false},
               {"[", "{", false},  // a byte beside the letters, not a letter of another case
               {"\xc3\x84", "\xc3\xa4", false},  // "Ä" and "ä" are bytes beyond ASCII
               {"\xc3\x84rzte", "\xc3\x84RZTE", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(equalNoCase(c.a, c.b), c.equal);
    // Comparing the lowered texts has to agree with equalNoCase, so that code using lowered keys
    // and code comparing directly treat the same names as equal.
    EXPECT_EQ(lowerCase(c.a) == lowerCase(c.b), c.equal);
  }
  EXPECT_EQ(lowerCase("News \xc3\x84 ONE"), "news \xc3\x84 one");
  EXPECT_TRUE(startsWithNoCase("HTTPS://host/", "https://"));
  // A text shorter than the prefix does not start with it, even though all its characters match.
  EXPECT_FALSE(startsWithNoCase("http", "https://"));
}

TEST(XmlFile, FailuresSayWhatAndWhere) {
  const test::ScratchDirectory directory;
  test::writeFile(directory.path() / "broken.xml", "<settings>\n<setting id=\"a\">\n</settings>");
  test::writeFile(directory.path() / "good.xml",
                  "<lineup>\n<channel id=\"7\" number=\"x\"/>\n</lineup>\n");
  struct Case {
    std::string file;
    XmlFileError::Kind kind;
    std::string message;
  } cases[] = {{"missing.xml", XmlFileError::Kind::cannotOpen,
                "cannot read " + directory.file("missing.xml") + ": No such file or directory"},
               {"broken.xml", XmlFileError::Kind::malformed,
                "malformed XML in " + directory.file("broken.xml") + " line 3: "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    try {
      const XmlFile file(directory.path() / c.file);
      ADD_FAILURE() << "read";
    } catch (const XmlFileError& error) {
      EXPECT_EQ(error.kind, c.kind);
      // Searching backwards from position 0 can match only at the very start, so this is a prefix
      // test. The expected text for the malformed file ends before the parser's own wording, which
      // the next check covers through error.cause.
      EXPECT_EQ(std::string(error.what()).rfind(c.message, 0), 0u) << error.what();
      EXPECT_NE(std::string(error.what()).find(error.cause), std::string::npos);
    }
  }
  const XmlFile file(directory.path() / "good.xml");
  const XmlNode& channel = *file.root("lineup").first_node("channel");
  // The last two arguments are the lowest and highest number accepted; 7 lies between 1 and 10.
  EXPECT_EQ(file.numberAttribute(channel, "id", 1, 10), 7);
  try {
    file.numberAttribute(channel, "number", 1, 10);
    ADD_FAILURE() << "read as a number";
  } catch (const StandInError& error) {
    // The message gives the line of the element, 2 here, so the position is still known after
    // parsing is done.
    EXPECT_EQ(std::string(error.what()),
              directory.file("good.xml") + " line 2: number \"x\" is not a number from 1 to 10");
  }
  // Asking for a root element of another name throws, so a well-formed file of the wrong type is
  // not taken for an empty one.
  EXPECT_THROW(file.root("records"), StandInError);
}

}  // namespace
}  // namespace standin

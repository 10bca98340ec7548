// The add-on library's services: settings, log, registrations and file access on the real file
// system and over HTTP on loopback.

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstring>
#include <thread>
#include <vector>

#include "HostFixture.h"
#include "LoopbackHttpServer.h"

namespace standin::test {
namespace {

using AddonServicesTest = HostFixture;

// One setting of every type the media center hands over, in two categories.
const char* const settingsDescription = R"(<?xml version="1.0" encoding="utf-8"?>
<settings>
  <category label="30000">
    <setting id="ServerURL" type="text" label="30001" default="http://127.0.0.1:8089/" />
    <setting id="Address" type="ipaddress" default="127.0.0.1" />
    <setting id="TimeZone" type="slider" label="30002" default="0" range="-12,0.25,14" />
    <setting type="sep" />
  </category>
  <category label="30010">
    <setting id="Retries" type="number" label="30011" default="3" />
    <setting id="Quality" type="enum" values="low|high" default="0" />
    <setting id="Language" type="labelenum" values="de|en" default="1" />
    <setting id="Volume" type="slider" option="int" range="0,1,100" default="50" />
    <setting id="Old" type="integer" default="4" />
    <setting id="Untyped" default="x" />
    <setting id="UseCache" type="bool" default="false" />
  </category>
</settings>
)";

// What get_setting wrote: the answer and the value, read in the form the case expects.
struct HandedOver {
  // The return value of get_setting. When it is false, a text read holds the buffer's fill pattern
  // and no setting.
  bool answered;
  // Only the member that belongs to the requested form is filled. The others stay empty or zero,
  // which lets a case table compare all of them.
  std::string text;
  int number;
  float fraction;
  bool flag;
};

// The output buffer carries no type, so the caller has to name the form that fits the setting's
// described type: an enum, for example, is handed over as an int.
enum class Form { Text, Int, Float, Bool };

// Adds a typed read to the shared fixture. The tests put the description under clientDir and the
// stored values under userDir, then ask through the same library entry an add-on uses.
class SettingsTest : public HostFixture {
 protected:
  // Fills the buffer with a known byte, lets the host write into it and reads the start of it in
  // the given form. The host copies a text without a bound, so a text read through here must fit
  // 1024 bytes with its terminator; longer ones need a buffer of their own.
  HandedOver get(const char* name, Form form) {
    char buffer[1024];
    // Without the fill, a host that wrote nothing could not be told from one that wrote zeros or
    // an empty text.
    std::memset(buffer, 0x5a, sizeof buffer);
    HandedOver result{};
    result.answered = addon->get_setting(&hostHandle, addonRegistration, name, buffer);
    switch (form) {
      case Form::Text:
        // An untouched buffer has no terminator. The bound ends the read after 1024 bytes, so a
        // refused text setting comes back as 1024 fill bytes.
        result.text.assign(buffer, strnlen(buffer, sizeof buffer));
        break;
      case Form::Int:
        // Copying the bytes avoids reading a char array through an int pointer, which alignment
        // and aliasing rules do not allow.
        std::memcpy(&result.number, buffer, sizeof result.number);
        break;
      case Form::Float:
        std::memcpy(&result.fraction, buffer, sizeof result.fraction);
        break;
      case Form::Bool:
        std::memcpy(&result.flag, buffer, sizeof result.flag);
        break;
    }
    return result;
  }
};

// Covers both ways to a default: Address is absent from the stored file, and Language is there but
// has no value attribute. Numbers lose their fraction, so 7.9 gives 7 and 33.6 gives 33, and the
// slider with option="int" is handed over as an int while the plain slider is a float.
TEST_F(SettingsTest, EachTypeIsHandedOverInItsFormWithTheDefaultForAnUnstoredValue) {
  writeFile(clientDir / "resources" / "settings.xml", settingsDescription);
  writeFile(userDir / "settings.xml", R"(<settings>
    <setting id="ServerURL" value="http://127.0.0.1:8089/?a=1&amp;b=&quot;2&quot;" />
    <setting id="TimeZone" value="-3.75" />
    <setting id="Retries" value="7.9" />
    <setting id="Quality" value="1" />
    <setting id="Volume" value="33.6" />
    <setting id="UseCache" value="true" />
    <setting id="Language" />
</settings>)");
  // A case lists the expected content of every member of HandedOver; those outside its form are
  // expected empty or zero.
  struct Case {
    const char* name;
    Form form;
    const char* text;
    int number;
    float fraction;
    bool flag;
  } cases[] = {
      {"ServerURL", Form::Text, "http://127.0.0.1:8089/?a=1&b=\"2\"", 0, 0, false},
      {"Address", Form::Text, "127.0.0.1", 0, 0, false},  // default
      {"TimeZone", Form::Float, "", 0, -3.75f, false},
      {"Retries", Form::Int, "", 7, 0, false},  // read as atoi reads it
      {"Quality", Form::Int, "", 1, 0, false},
      {"Language", Form::Int, "", 1, 0, false},  // stored without a value: default
      {"Volume", Form::Int, "", 33, 0, false},   // option="int"
      {"UseCache", Form::Bool, "", 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HandedOver handed = get(c.name, c.form);
    ASSERT_TRUE(handed.answered);
    EXPECT_EQ(handed.text, c.text);
    EXPECT_EQ(handed.number, c.number);
    // Comparing for equality is exact here, because -3.75 has an exact binary representation.
    EXPECT_EQ(handed.fraction, c.fraction);
    EXPECT_EQ(handed.flag, c.flag);
  }
}

// A stored text that is no number gives 0 and not the described default: Retries stored as "abc"
// or "" answers 0 although its default is 3. Leading blanks are skipped and reading stops at the
// first character that does not fit, so " -12x" gives -12.
TEST_F(SettingsTest, StoredTextsAreReadAsTheMediaCenterReadsThem) {
  writeFile(clientDir / "resources" / "settings.xml", settingsDescription);
  struct Case {
    const char* name;
    const char* stored;
    Form form;
    int number;
    float fraction;
    bool flag;
  } cases[] = {
      {"UseCache", "True", Form::Bool, 0, 0, false},  // only "true" is true
      {"UseCache", "1", Form::Bool, 0, 0, false},
      {"UseCache", "true", Form::Bool, 0, 0, true},
      {"Retries", "", Form::Int, 0, 0, false},
      {"Retries", "abc", Form::Int, 0, 0, false},
      {"Retries", " -12x", Form::Int, -12, 0, false},
      {"TimeZone", "5.5", Form::Float, 0, 5.5f, false},
      {"TimeZone", "", Form::Float, 0, 0, false},
      {"TimeZone", "14", Form::Float, 0, 14, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.stored);
    // The settings are written anew before each read, so the host must not go on answering from
    // values it read earlier: UseCache has to change from false to true between the second and
    // third case.
    writeSettings(userDir.string(), {{c.name, c.stored}});
    const HandedOver handed = get(c.name, c.form);
    ASSERT_TRUE(handed.answered);
    EXPECT_EQ(handed.number, c.number);
    EXPECT_EQ(handed.fraction, c.fraction);
    EXPECT_EQ(handed.flag, c.flag);
  }
}

// A setting counts when it is a direct child of a top-level category, or of the root if the root
// has no category at all. An empty category is enough to rule out settings beside it, and deeper
// nesting is not searched. Ids and types match in any letter case, but an id must match as a
// whole: ServerURLs does not find ServerURL.
TEST_F(SettingsTest, SettingsAreLookedUpInTopLevelCategoriesWithoutRegardToCase) {
  const std::string serverUrl = R"(<setting id="ServerURL" type="text" default="d" />)";
  struct Case {
    const char* what;
    std::string description;
    const char* asked;
    bool answered;
  } cases[] = {
      {"same case", "<settings><category>" + serverUrl + "</category></settings>", "ServerURL",
       true},
      {"id in other case", "<settings><category>" + serverUrl + "</category></settings>",
       "serverURL", true},
      {"type in other case",
       R"(<settings><category><setting id="ServerURL" type="TeXt" /></category></settings>)",
       "ServerURL", true},
      {"second category", "<settings><category/><category>" + serverUrl + "</category></settings>",
       "SERVERURL", true},
      {"root without categories", "<settings>" + serverUrl + "</settings>", "serverurl", true},
      {"root beside a category", "<settings><category/>" + serverUrl + "</settings>", "ServerURL",
       false},
      {"nested in a category",
       "<settings><category><group>" + serverUrl + "</group></category></settings>", "ServerURL",
       false},
      {"category in a category",
       "<settings><category><category>" + serverUrl + "</category></category></settings>",
       "ServerURL", false},
      {"other id", "<settings><category>" + serverUrl + "</category></settings>", "ServerURLs",
       false},
  };
  // The stored value is the same for all cases, so the description alone decides whether the host
  // answers.
  writeSettings(userDir.string(), {{"ServerURL", "stored"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(clientDir / "resources" / "settings.xml", c.description);
    const HandedOver handed = get(c.asked, Form::Text);
    EXPECT_EQ(handed.answered, c.answered);
    // The host finds the stored value under the description's own id.
    EXPECT_EQ(handed.text, c.answered ? "stored" : std::string(1024, 0x5a))
        << "the buffer as it was";
  }
}

// A stored value does not make a setting known. Undescribed has no description, Old has a type the
// host does not hand over and Untyped has no type; all three are stored and still refused, and the
// default of Old does not help either.
TEST_F(SettingsTest, UndescribedIdsAndUnknownTypesAnswerFalseAndLeaveTheOutput) {
  writeFile(clientDir / "resources" / "settings.xml", settingsDescription);
  writeSettings(userDir.string(), {{"Undescribed", "plain"}, {"Old", "4"}, {"Untyped", "y"}});
  for (const char* name : {"Undescribed", "NoSuchSetting", "Old", "Untyped"}) {
    SCOPED_TRACE(name);
    char output[1024];
    std::memset(output, 0x5a, sizeof output);
    EXPECT_FALSE(addon->get_setting(&hostHandle, addonRegistration, name, output));
    // The first byte is enough: a text, a number or a flag would each be written from the start of
    // the buffer.
    EXPECT_EQ(output[0], 0x5a);
  }
}

TEST_F(SettingsTest, WithoutADescriptionTheHostKnowsNoSetting) {
  // The value is stored before either question, so both refusals come from the description and not
  // from a lack of data.
  writeSettings(userDir.string(), {{"ServerURL", "http://127.0.0.1:8089/"}});
  EXPECT_FALSE(get("ServerURL", Form::Text).answered);
  // The text breaks off inside a tag. The host treats such a description like a missing one, but
  // logs an error that names the file.
  writeFile(clientDir / "resources" / "settings.xml", "<settings><setting id=");
  EXPECT_FALSE(get("ServerURL", Form::Text).answered);
  // Level 3 is the error level; lines logged with it appear in the log file after "ERROR: ".
  EXPECT_TRUE(host->logged((clientDir / "resources" / "settings.xml").string(), 3));
}

// Unlike a bad description, a missing or bad stored file does not make the host refuse: it still
// answers true and hands over the described default, here 3. The malformed file is also logged as
// an error.
TEST_F(SettingsTest, MissingOrMalformedStoredSettingsGiveTheDefaults) {
  writeFile(clientDir / "resources" / "settings.xml", settingsDescription);
  EXPECT_EQ(get("Retries", Form::Int).number, 3);
  // The value 2 stands complete before the break, yet must not be used: a file that does not parse
  // as a whole counts for nothing.
  writeFile(userDir / "settings.xml", "<settings><setting id=\"Retries\" value=\"2\"");
  const HandedOver handed = get("Retries", Form::Int);
  EXPECT_TRUE(handed.answered);
  EXPECT_EQ(handed.number, 3);
  EXPECT_TRUE(host->logged((userDir / "settings.xml").string(), 3));
}

// get_setting is not told the size of the buffer, so a caller has to provide enough room itself.
// 2000 characters, nearly twice what the fixture's get() could hold, must arrive uncut.
TEST_F(SettingsTest, LongTextSettingIsCopiedWholeWithNoBound) {
  writeFile(clientDir / "resources" / "settings.xml", settingsDescription);
  const std::string longValue(2000, 'u');
  writeSettings(userDir.string(), {{"ServerURL", longValue}});
  char buffer[2100];
  std::memset(buffer, 'x', sizeof buffer);
  ASSERT_TRUE(addon->get_setting(&hostHandle, addonRegistration, "ServerURL", buffer));
  EXPECT_EQ(std::string(buffer), longValue);
  // With 2000 characters the terminator is at index 2000, and index 2001 must still hold the fill.
  EXPECT_EQ(buffer[longValue.size() + 1], 'x') << "the host writes the text and its terminator";
}

TEST_F(SettingsTest, WrittenSettingsReadBackUnchanged) {
  writeFile(clientDir / "resources" / "settings.xml", settingsDescription);
  // Holds the characters with a meaning in XML: the angle brackets, the ampersand and both quotes.
  // They come back intact only if writing escapes them and reading undoes it.
  const std::string url = "http://127.0.0.1:8089/<a href=\"x\">&'";
  writeSettings(userDir.string(), {{"ServerURL", url}, {"TimeZone", "5.5"}});
  EXPECT_EQ(get("ServerURL", Form::Text).text, url);
  EXPECT_EQ(get("TimeZone", Form::Float).fraction, 5.5f);
}

// A missing file reads as an empty list, while a malformed one throws a HostError that names it.
// Only direct children of the root that have a value are returned: b has no value and c lies
// inside a group, so a and d remain, with the entities in d resolved.
TEST_F(SettingsTest, TheDriverReadsTheStoredSettingsTheHostCounts) {
  using Settings = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(readSettings(userDir.string()), Settings{}) << "no file yet";
  writeFile(userDir / "settings.xml",
            R"(<settings><setting id="a" value="1"/><setting id="b"/><group>)"
            R"(<setting id="c" value="3"/></group><setting id="d" value="&lt;4&gt;"/>)"
            "</settings>");
  EXPECT_EQ(readSettings(userDir.string()), (Settings{{"a", "1"}, {"d", "<4>"}}));

  // The first text does not parse. The second is well-formed XML, but its root is not settings,
  // and it is refused all the same.
  for (const char* malformed : {"<settings><setting id=", "<config><setting id=\"a\"/></config>"}) {
    SCOPED_TRACE(malformed);
    writeFile(userDir / "settings.xml", malformed);
    try {
      readSettings(userDir.string());
      // Without this line a readSettings that throws nothing would pass the test unnoticed.
      ADD_FAILURE() << "a malformed file was read";
    } catch (const HostError& error) {
      EXPECT_NE(std::string(error.what()).find((userDir / "settings.xml").string()),
                std::string::npos)
          << error.what();
    }
  }
}

// Level 2 appears as NOTICE and level 3 as ERROR in the file. The driver keeps the level with each
// line and holds notifications in a list of their own.
TEST_F(AddonServicesTest, LogLinesAndNotificationsReachTheLogFileAndTheDriver) {
  addon->log(&hostHandle, addonRegistration, 2, "Loaded 12 channels.");
  addon->log(&hostHandle, addonRegistration, 3, "Unable to load playlist");
  addon->queue_notification(&hostHandle, addonRegistration, 0, "12 channels loaded.");

  const std::string logText = readFile(logFile);
  EXPECT_NE(logText.find("NOTICE: Loaded 12 channels.\n"), std::string::npos) << logText;
  EXPECT_NE(logText.find("ERROR: Unable to load playlist\n"), std::string::npos) << logText;
  EXPECT_TRUE(host->logged("Loaded 12 channels.", 2));
  // The same text asked for with another level must not be found, which shows that logged()
  // compares both.
  EXPECT_FALSE(host->logged("Loaded 12 channels.", 3));
  ASSERT_EQ(host->notifications().size(), 1u);
  EXPECT_EQ(host->notifications()[0].type, 0);
  EXPECT_EQ(host->notifications()[0].text, "12 channels loaded.");
}

// Sends descriptor 2 to a file for a while, because the library writes to the standard error of
// this very process. One line is logged with quiet off and one with quiet on, and only the first
// may reach the file.
TEST_F(AddonServicesTest, LogLinesGoToStandardErrorUnlessQuiet) {
  const std::filesystem::path captured = root / "stderr.txt";
  const int savedStderr = dup(STDERR_FILENO);
  FILE* capture = std::fopen(captured.c_str(), "w");
  // Checked before descriptor 2 is replaced, so that a failure here leaves standard error as it
  // was.
  ASSERT_NE(capture, nullptr);
  dup2(fileno(capture), STDERR_FILENO);
  host->quiet(false);
  addon->log(&hostHandle, addonRegistration, 0, "shown line");
  addon->queue_notification(&hostHandle, addonRegistration, 1, "shown notice");
  host->quiet(true);
  addon->log(&hostHandle, addonRegistration, 0, "hidden line");
  // Restores the original standard error before the captured file is read, so that later output no
  // longer lands in it.
  dup2(savedStderr, STDERR_FILENO);
  ::close(savedStderr);
  std::fclose(capture);

  const std::string text = readFile(captured);
  EXPECT_NE(text.find("DEBUG: shown line\n"), std::string::npos) << text;
  EXPECT_NE(text.find("shown notice"), std::string::npos) << text;
  EXPECT_EQ(text.find("hidden line"), std::string::npos) << text;
}

// Refusing is switched for each library by itself, and a refused call must not change the number
// of live registrations. Once allowed again, each library hands out a new value.
TEST_F(AddonServicesTest, RefusedRegistrationAnswersNullInBothLibraries) {
  // The fixture has registrations of its own, so counts are compared with this number and not with
  // zero.
  const int before = host->liveRegistrations();
  host->refuseAddonRegistration(true);
  host->refusePvrRegistration(true);
  EXPECT_EQ(addon->register_me(&hostHandle), nullptr);
  EXPECT_EQ(pvr->register_me(&hostHandle), nullptr);
  EXPECT_EQ(host->liveRegistrations(), before);

  host->refuseAddonRegistration(false);
  host->refusePvrRegistration(false);
  void* addonValue = addon->register_me(&hostHandle);
  void* pvrValue = pvr->register_me(&hostHandle);
  ASSERT_NE(addonValue, nullptr);
  ASSERT_NE(pvrValue, nullptr);
  // The same host handle registered twice gives two different values, so one can be released while
  // the fixture's stays valid.
  EXPECT_NE(addonValue, addonRegistration);
  // The driver's number covers both libraries: one more from the add-on library and one from the
  // PVR library.
  EXPECT_EQ(host->liveRegistrations(), before + 2);
  addon->unregister_me(&hostHandle, addonValue);
  pvr->unregister_me(&hostHandle, pvrValue);
  // A second release of the same value changes nothing, but is a call after unregistering.
  addon->unregister_me(&hostHandle, addonValue);
  EXPECT_EQ(host->liveRegistrations(), before);
  // Of the three unregister calls the first two release live values and are not counted; only the
  // repeated one is.
  EXPECT_EQ(host->takeCallsAfterUnregistering(), 1);
}

// The media center frees its table when the add-on unregisters, so any call made with the value
// afterwards would use freed memory: the host counts each, in both libraries, for the test to
// fail; calls with live values are not counted.
TEST_F(AddonServicesTest, CallsAfterUnregisteringAreCounted) {
  void* addonValue = addon->register_me(&hostHandle);
  void* pvrValue = pvr->register_me(&hostHandle);
  addon->log(&hostHandle, addonValue, 1, "while registered");
  pvr->trigger_timer_update(&hostHandle, pvrValue);
  EXPECT_EQ(host->takeCallsAfterUnregistering(), 0);
  addon->unregister_me(&hostHandle, addonValue);
  pvr->unregister_me(&hostHandle, pvrValue);
  addon->log(&hostHandle, addonValue, 1, "after unregistering");
  pvr->trigger_timer_update(&hostHandle, pvrValue);
  // One call from each library, 1 + 1. Taking the number also resets it, which the next line
  // relies on.
  EXPECT_EQ(host->takeCallsAfterUnregistering(), 2);
  EXPECT_EQ(host->takeCallsAfterUnregistering(), 0) << "taken once";
  // Releasing addonValue must not affect the fixture's own registration, which was made with the
  // same host handle.
  addon->log(&hostHandle, addonRegistration, 1, "the fixture's value is still registered");
  EXPECT_EQ(host->takeCallsAfterUnregistering(), 0);
}

TEST_F(AddonServicesTest, LocalFileIsReadInChunksUntilTheEnd) {
  std::string content;
  for (int i = 0; i < 2500; ++i) {
    // The letters repeat every 26 bytes and 1024 is no multiple of 26, so a chunk that is repeated
    // or out of order shows up in the comparison.
    content += static_cast<char>('a' + i % 26);
  }
  const std::filesystem::path path = root / "playlist.xml";
  writeFile(path, content);

  for (const std::string& url : {path.string(), "file://" + path.string()}) {
    SCOPED_TRACE(url);
    void* file = open(url);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(host->openFiles(), 1);
    char buffer[1024];
    std::vector<unsigned int> chunks;
    while (unsigned int placed =
               addon->read_file(&hostHandle, addonRegistration, file, buffer, sizeof buffer)) {
      chunks.push_back(placed);
    }
    EXPECT_EQ(chunks, (std::vector<unsigned int>{1024, 1024, 452}));
    EXPECT_EQ(addon->get_file_position(&hostHandle, addonRegistration, file), 2500);
    // The reads above left the position at the end; going back to 0 on the same handle must make
    // the whole content readable again.
    EXPECT_EQ(addon->seek_file(&hostHandle, addonRegistration, file, 0, SEEK_SET), 0);
    EXPECT_EQ(readAll(file), content);
    close(file);
    EXPECT_EQ(host->openFiles(), 0);
  }
  // Each open is noted once, with the address as it was passed in. Reading the file a second time
  // after the seek adds nothing.
  EXPECT_EQ(host->fetches(), (std::vector<std::string>{path.string(), "file://" + path.string()}));
}

// Opening a directory for reading succeeds at system level on Linux, so the host has to refuse it
// itself. Attempts that fail still count as fetches, hence 2.
TEST_F(AddonServicesTest, MissingFilesAndDirectoriesCannotBeOpened) {
  EXPECT_EQ(open((root / "absent.xml").string()), nullptr);
  EXPECT_EQ(open(root.string()), nullptr);
  EXPECT_EQ(host->openFiles(), 0);
  EXPECT_EQ(host->fetches().size(), 2u);
}

// The body has 6190 bytes, more than six times the 1000 passed to readAll, so it cannot arrive in
// one piece. A redirect is followed by the host; the add-on sees only the final body and its
// length.
TEST_F(AddonServicesTest, HttpBodyIsServedChunkByChunkAlsoAfterARedirect) {
  LoopbackHttpServer server;
  std::string body;
  for (int i = 0; i < 300; ++i) {
    body += "<channel id=\"" + std::to_string(i) + "\" />\n";
  }
  server.set("/xbmc.pvr/playlist", {200, {}, body});
  server.set("/moved", {302, {{"Location", "/xbmc.pvr/playlist"}}, ""});

  for (const char* path : {"/xbmc.pvr/playlist", "/moved"}) {
    SCOPED_TRACE(path);
    void* file = open(server.url(path));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(addon->get_file_length(&hostHandle, addonRegistration, file),
              static_cast<int64_t>(body.size()));
    EXPECT_EQ(readAll(file, 1000), body);
    close(file);
  }
  // The server sees three requests, because /moved leads to a second one. The host lists two
  // fetches, under the addresses that were asked for.
  EXPECT_EQ(server.requests(),
            (std::vector<std::string>{"/xbmc.pvr/playlist", "/moved", "/xbmc.pvr/playlist"}));
  EXPECT_EQ(host->fetches(),
            (std::vector<std::string>{server.url("/xbmc.pvr/playlist"), server.url("/moved")}));
  EXPECT_EQ(host->openFiles(), 0);
}

// Zero stands for an unknown length, so a caller must read until the end and not conclude that the
// body is empty. The same body is served in both cases, and only the announced one has its size
// answered.
TEST_F(AddonServicesTest, HttpLengthIsTheAnnouncedOneAndUnknownIsZero) {
  LoopbackHttpServer server;
  // Larger than what the host holds of a reply at once, so that the body arrives while it is read.
  std::string body;
  for (int i = 0; body.size() < 300 * 1024; ++i) {
    body += "<program n=\"" + std::to_string(i) + "\"/>\n";
  }
  server.set("/announced", {200, {}, body});
  server.set("/unannounced", {200, {}, body, false, true});
  struct Case {
    const char* path;
    int64_t length;
  } cases[] = {{"/announced", static_cast<int64_t>(body.size())}, {"/unannounced", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    void* file = open(server.url(c.path));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(addon->get_file_length(&hostHandle, addonRegistration, file), c.length);
    EXPECT_EQ(readAll(file, 1024), body);
    close(file);
  }
  // Read line by line, the body is whole as well.
  void* file = open(server.url("/unannounced"));
  ASSERT_NE(file, nullptr);
  std::string lines;
  char line[100];
  // Line ends are not handed over, so the loop adds them again before comparing. The lines have at
  // most 20 characters and fit the 100 byte buffer, so none is split and given a line end too
  // many.
  while (addon->read_file_string(&hostHandle, addonRegistration, file, line, sizeof(line))) {
    lines += line;
    lines += "\n";
  }
  close(file);
  EXPECT_EQ(lines, body);
  EXPECT_EQ(host->openFiles(), 0);
}

// Four ways to fail: a path the server does not know, a server error, a reply that never comes and
// a port without a listener. Each must give a null handle and exactly one error line with both
// address and cause.
TEST_F(AddonServicesTest, FailedHttpFetchAnswersNoHandleAndLogsTheUrlAndCause) {
  LoopbackHttpServer server;
  server.set("/broken", {500, {}, "internal trouble"});
  server.set("/stalled", {200, {}, "", true});
  // A port that was just free: nothing listens there.
  std::string refusedUrl;
  {
    LoopbackHttpServer closed;
    refusedUrl = closed.url("/xbmc.pvr/epg");
  }
  // Set low so that the stalled reply fails soon instead of holding up the test.
  host->setTimeouts(2000, 300);

  struct Case {
    std::string url;
    const char* cause;
  } cases[] = {{server.url("/xbmc.pvr/records"), "HTTP status 404"},
               {server.url("/broken"), "HTTP status 500"},
               {server.url("/stalled"), "timed out"},
               {refusedUrl, "connect"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // Drops the lines of earlier cases; without it the count of one below would hold for the first
    // case only.
    host->clear();
    EXPECT_EQ(open(c.url), nullptr);
    const std::vector<LogLine> logs = host->logs();
    // Must stop the test when it fails, since the lines below read logs[0].
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].level, LogLevel::Error);
    EXPECT_NE(logs[0].text.find(c.url), std::string::npos) << logs[0].text;
    EXPECT_NE(logs[0].text.find(c.cause), std::string::npos) << logs[0].text;
    EXPECT_NE(readFile(logFile).find("ERROR: " + logs[0].text), std::string::npos);
  }
  EXPECT_EQ(host->openFiles(), 0);
}

// As the media center's file cache reads it, a body cut short reads as a shorter body that ends:
// its bytes, then 0, never a failed read; the host logs the failure once and reports the cut.
TEST_F(AddonServicesTest, ACutBodyReadsAsAShorterBodyThatEnds) {
  LoopbackHttpServer server;
  // Announces 100000 bytes but sends the 14 of "the first part" before the reply ends.
  server.set("/cut", {200, {{"Content-Length", "100000"}}, "the first part", false, true});
  void* file = open(server.url("/cut"));
  ASSERT_NE(file, nullptr);
  // The length comes from the header, so it says nothing about how many bytes can really be read.
  EXPECT_EQ(addon->get_file_length(&hostHandle, addonRegistration, file), 100000);
  char buffer[64];
  std::string read;
  unsigned int placed = 0;
  // A failed read answers 0xFFFFFFFF, which is above zero. The second condition ends the loop on
  // it, before append would copy far past the 64 byte buffer.
  while ((placed = addon->read_file(&hostHandle, addonRegistration, file, buffer, sizeof buffer)) >
             0 &&
         placed <= sizeof buffer) {
    read.append(buffer, placed);
  }
  // Tells the two ways out of the loop apart: 0 is a regular end, anything else a failed read.
  EXPECT_EQ(placed, 0u);
  EXPECT_EQ(addon->read_file(&hostHandle, addonRegistration, file, buffer, sizeof buffer), 0u);
  EXPECT_EQ(read, "the first part");
  close(file);
  const std::vector<LogLine> logs = host->logs();
  ASSERT_EQ(logs.size(), 1u);
  // The add-on logs nothing in this test, so the single line is the host's own.
  EXPECT_TRUE(logs[0].fromHost);
  // Searching backwards from position 0 finds the text only at the very start, so this checks a
  // prefix; the cause that follows is left open.
  EXPECT_EQ(logs[0].text.rfind("cannot fetch " + server.url("/cut") + ": ", 0), 0u);
  const std::vector<TransferRecord> transfers = host->transfers();
  ASSERT_EQ(transfers.size(), 1u);
  // The status is still 200, since the headers arrived intact. The outcome, the error and a byte
  // count of 14 against the announced 100000 show the cut.
  EXPECT_EQ(transfers[0].outcome, TransferOutcome::Cut);
  EXPECT_EQ(transfers[0].bytes, static_cast<long long>(read.size()));
  EXPECT_EQ(transfers[0].status, 200);
  EXPECT_FALSE(transfers[0].error.empty());
  EXPECT_EQ(host->openFiles(), 0);
}

// The limit itself is allowed: 4096 bytes are served and 4097 are not. An oversized reply gives no
// handle at all, even when no announced length reveals its size beforehand.
TEST_F(AddonServicesTest, ReplyOverTheLimitIsAFailedFetchWithAnError) {
  const long long kLimit = 4096;
  const std::string atLimit(kLimit, 'x');
  LoopbackHttpServer server;
  server.set("/at-limit", {200, {}, atLimit});
  server.set("/over", {200, {}, atLimit + "y"});
  server.set("/over-unannounced", {200, {}, atLimit + "y", false, true});
  host->setReplyLimit(kLimit);
  struct Case {
    const char* path;
    bool fetched;
  } cases[] = {{"/at-limit", true}, {"/over", false}, {"/over-unannounced", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    host->clear();
    void* file = open(server.url(c.path));
    if (c.fetched) {
      ASSERT_NE(file, nullptr);
      EXPECT_EQ(readAll(file), atLimit);
      close(file);
      EXPECT_TRUE(host->logs().empty());
    } else {
      EXPECT_EQ(file, nullptr);
      EXPECT_TRUE(host->logged(server.url(c.path) + ": the reply is larger than the host's limit "
                                                    "of 4096 bytes",
                               3));
    }
  }
  EXPECT_EQ(host->openFiles(), 0);
}

// Time and size come from the reply headers. A resource without a date gets time 0, and one the
// server does not know makes stat_file answer -1 and file_exists answer false.
TEST_F(AddonServicesTest, HttpResourcesAreStatedFromTheirHeaders) {
  LoopbackHttpServer server;
  server.set("/epg.xml",
             {200, {{"Last-Modified", "Sun, 06 Nov 1994 08:49:37 GMT"}}, std::string(321, 'e')});
  server.set("/undated", {200, {}, "x"});

  struct stat64 status {};
  ASSERT_EQ(
      addon->stat_file(&hostHandle, addonRegistration, server.url("/epg.xml").c_str(), &status), 0);
  // The date in the header above, expressed in seconds since 1970 UTC.
  EXPECT_EQ(status.st_mtime, 784111777);
  EXPECT_EQ(status.st_size, 321);
  ASSERT_EQ(
      addon->stat_file(&hostHandle, addonRegistration, server.url("/undated").c_str(), &status), 0);
  // The struct still holds the time of the previous resource, so the host has to write the 0
  // itself.
  EXPECT_EQ(status.st_mtime, 0);
  EXPECT_TRUE(
      addon->file_exists(&hostHandle, addonRegistration, server.url("/epg.xml").c_str(), false));
  EXPECT_FALSE(
      addon->file_exists(&hostHandle, addonRegistration, server.url("/absent").c_str(), false));
  EXPECT_EQ(
      addon->stat_file(&hostHandle, addonRegistration, server.url("/absent").c_str(), &status), -1);
}

// Both "\r\n" and "\n" end a line and are removed, and a last line without an end is still
// delivered. A line too long for the buffer is continued by the next call: 16 bytes hold 15
// characters and the terminator, so "a line longer t" is followed by "han the buffer".
TEST_F(AddonServicesTest, WrittenFileReadsBackLineByLine) {
  const std::string path = (root / "cache" / "epg.cache").string();
  // Has to come first, because opening a file for writing does not create missing directories.
  ASSERT_TRUE(addon->create_directory(&hostHandle, addonRegistration, (root / "cache").c_str()));
  void* file = addon->open_file_for_write(&hostHandle, addonRegistration, path.c_str(), true);
  ASSERT_NE(file, nullptr);
  const std::string text = "first\r\nsecond\n\na line longer than the buffer\nlast";
  EXPECT_EQ(addon->write_file(&hostHandle, addonRegistration, file, text.data(),
                              static_cast<int64_t>(text.size())),
            static_cast<int>(text.size()));
  EXPECT_EQ(addon->get_file_length(&hostHandle, addonRegistration, file),
            static_cast<int64_t>(text.size()));
  close(file);
  EXPECT_EQ(readFile(path), text);

  file = open(path);
  ASSERT_NE(file, nullptr);
  std::vector<std::string> lines;
  char buffer[16];
  // The answer and not the text ends the loop: the empty third line must answer true, or the lines
  // after it would be lost.
  while (addon->read_file_string(&hostHandle, addonRegistration, file, buffer, sizeof buffer)) {
    lines.push_back(buffer);
  }
  close(file);
  EXPECT_EQ(lines, (std::vector<std::string>{"first", "second", "", "a line longer t",
                                             "han the buffer", "last"}));
}

// With overwrite false the new bytes go behind the old ones, "abc" and "def" giving "abcdef"; with
// true the old content is gone.
TEST_F(AddonServicesTest, OpenForWriteOverwritesOrAppends) {
  const std::string path = (root / "records.cache").string();
  writeFile(path, "abc");
  struct Case {
    bool overwrite;
    const char* expected;
  } cases[] = {{false, "abcdef"}, {true, "def"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.overwrite);
    // Puts the starting content back, since the previous case changed the file.
    writeFile(path, "abc");
    void* file =
        addon->open_file_for_write(&hostHandle, addonRegistration, path.c_str(), c.overwrite);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(addon->write_file(&hostHandle, addonRegistration, file, "def", 3), 3);
    close(file);
    EXPECT_EQ(readFile(path), c.expected);
  }
  // The parent directories do not exist and are not created; the host answers null and logs an
  // error with the path.
  EXPECT_EQ(addon->open_file_for_write(&hostHandle, addonRegistration,
                                       (root / "no" / "dir" / "file").c_str(), true),
            nullptr);
  EXPECT_TRUE(host->logged((root / "no" / "dir" / "file").string(), 3));
}

// Follows one position through a file of ten digits. Four back from the end is 6, and two back
// from there is 4. Writing "ab" there gives "0123ab6789", and cutting to 8 bytes leaves
// "0123ab67".
TEST_F(AddonServicesTest, SeekAndTruncateWorkOnTheOpenFile) {
  const std::string path = (root / "data.bin").string();
  void* file = addon->open_file_for_write(&hostHandle, addonRegistration, path.c_str(), true);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(addon->write_file(&hostHandle, addonRegistration, file, "0123456789", 10), 10);
  EXPECT_EQ(addon->seek_file(&hostHandle, addonRegistration, file, -4, SEEK_END), 6);
  EXPECT_EQ(addon->seek_file(&hostHandle, addonRegistration, file, -2, SEEK_CUR), 4);
  // A target before the start of the file is refused, and the position must stay at 4, where the
  // next write goes.
  EXPECT_EQ(addon->seek_file(&hostHandle, addonRegistration, file, -1, SEEK_SET), -1);
  EXPECT_EQ(addon->get_file_position(&hostHandle, addonRegistration, file), 4);
  EXPECT_EQ(addon->write_file(&hostHandle, addonRegistration, file, "ab", 2), 2);
  EXPECT_EQ(addon->truncate_file(&hostHandle, addonRegistration, file, 8), 0);
  EXPECT_EQ(addon->get_file_length(&hostHandle, addonRegistration, file), 8);
  close(file);
  EXPECT_EQ(readFile(path), "0123ab67");
  // Closed handles are refused rather than used.
  EXPECT_EQ(addon->seek_file(&hostHandle, addonRegistration, file, 0, SEEK_SET), -1);
  EXPECT_EQ(addon->get_file_length(&hostHandle, addonRegistration, file), 0);
}

// These three calls answer 0 for a handle that is not open, where seek_file answers -1. To a
// caller a read from such a handle therefore looks like the end of a file.
TEST_F(AddonServicesTest, UnknownHandlesAnswerZeroFromReadPositionAndLength) {
  const std::filesystem::path path = root / "data.txt";
  writeFile(path, "some bytes");
  void* closed = open(path.string());
  ASSERT_NE(closed, nullptr);
  close(closed);
  // Its address is a valid pointer that the host never gave out as a file.
  int neverOpened = 0;
  for (void* handle : {closed, static_cast<void*>(nullptr), static_cast<void*>(&neverOpened)}) {
    SCOPED_TRACE(handle == nullptr ? "null" : handle == closed ? "closed" : "never opened");
    char buffer[16];
    EXPECT_EQ(addon->read_file(&hostHandle, addonRegistration, handle, buffer, sizeof buffer), 0u);
    EXPECT_EQ(addon->get_file_position(&hostHandle, addonRegistration, handle), 0);
    EXPECT_EQ(addon->get_file_length(&hostHandle, addonRegistration, handle), 0);
  }
}

// The return type is unsigned, so a failure appears as 4294967295 and not as a negative number. A
// caller that only checks for more than zero would take it for data.
TEST_F(AddonServicesTest, FailedReadAnswersTheLargestCount) {
  // Nothing lies at address 0 of the process, so reading its memory there fails.
  void* file = open("/proc/self/mem");
  ASSERT_NE(file, nullptr);
  char buffer[1024];
  EXPECT_EQ(addon->read_file(&hostHandle, addonRegistration, file, buffer, sizeof buffer),
            0xFFFFFFFFu);
  close(file);
}

TEST_F(AddonServicesTest, StatExistsAndDeleteWorkOnTheFileSystem) {
  const std::filesystem::path path = root / "guide.cache";
  writeFile(path, std::string(77, 'g'));
  // Access time first, then modification time. They differ so that a host reporting the wrong one
  // is noticed.
  utimbuf times{1500000000, 1600000000};
  ASSERT_EQ(utime(path.c_str(), &times), 0);

  struct stat64 status {};
  ASSERT_EQ(addon->stat_file(&hostHandle, addonRegistration, path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mtime, 1600000000);
  EXPECT_EQ(status.st_size, 77);
  EXPECT_TRUE(addon->file_exists(&hostHandle, addonRegistration, path.c_str(), false));
  EXPECT_TRUE(addon->delete_file(&hostHandle, addonRegistration, path.c_str()));
  EXPECT_FALSE(addon->file_exists(&hostHandle, addonRegistration, path.c_str(), false));
  // Once the file is gone, stat_file answers -1, and deleting it a second time is a failure rather
  // than a success without effect.
  EXPECT_EQ(addon->stat_file(&hostHandle, addonRegistration, path.c_str(), &status), -1);
  EXPECT_FALSE(addon->delete_file(&hostHandle, addonRegistration, path.c_str()));
}

// Creating makes the missing parents too, and creating a directory that already exists answers
// true. Removing takes one empty directory only: a is refused while it contains b, and removing c
// leaves its parents in place.
TEST_F(AddonServicesTest, DirectoriesAreCreatedWithTheirParentsAndRemovedWhenEmpty) {
  const std::filesystem::path top = root / "a";
  const std::filesystem::path deep = top / "b" / "c";
  EXPECT_FALSE(addon->directory_exists(&hostHandle, addonRegistration, deep.c_str()));
  EXPECT_FALSE(addon->can_open_directory(&hostHandle, addonRegistration, deep.c_str()));
  EXPECT_TRUE(addon->create_directory(&hostHandle, addonRegistration, deep.c_str()));
  EXPECT_TRUE(addon->create_directory(&hostHandle, addonRegistration, deep.c_str()));
  EXPECT_TRUE(addon->directory_exists(&hostHandle, addonRegistration, deep.c_str()));
  EXPECT_TRUE(addon->can_open_directory(&hostHandle, addonRegistration, deep.c_str()));
  EXPECT_FALSE(addon->remove_directory(&hostHandle, addonRegistration, top.c_str()));
  EXPECT_TRUE(addon->remove_directory(&hostHandle, addonRegistration, deep.c_str()));
  EXPECT_FALSE(addon->directory_exists(&hostHandle, addonRegistration, deep.c_str()));
  EXPECT_TRUE(addon->directory_exists(&hostHandle, addonRegistration, top.c_str()));

  // A plain file is no directory, and none can be made in its place.
  writeFile(root / "plain", "x");
  EXPECT_FALSE(addon->directory_exists(&hostHandle, addonRegistration, (root / "plain").c_str()));
  EXPECT_FALSE(addon->create_directory(&hostHandle, addonRegistration, (root / "plain").c_str()));
}

// Six threads with five rounds each use one registration at the same time. Rounds 0, 2 and 4 fetch
// over HTTP and rounds 1 and 3 read the local file, which makes 18 fetches and 12 local reads in
// all.
TEST_F(AddonServicesTest, ThreadsLoggingAndFetchingAtOnceAreAllServed) {
  LoopbackHttpServer server;
  server.set("/xbmc.pvr/epg", {200, {}, std::string(3000, 'p')});
  const std::filesystem::path path = root / "local.xml";
  writeFile(path, std::string(2000, 'l'));

  constexpr int threadCount = 6;
  constexpr int roundsPerThread = 5;
  std::vector<std::thread> threads;
  // Sized before the threads start and never resized; each thread writes its own element only, so
  // no lock is needed.
  std::vector<int> goodReads(threadCount, 0);
  for (int t = 0; t < threadCount; ++t) {
    // The thread number is copied because the loop goes on changing t. Everything else is taken by
    // reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int round = 0; round < roundsPerThread; ++round) {
        addon->log(&hostHandle, addonRegistration, 2,
                   ("thread " + std::to_string(t) + " round " + std::to_string(round)).c_str());
        const std::string url = round % 2 == 0 ? server.url("/xbmc.pvr/epg") : path.string();
        const size_t expected = round % 2 == 0 ? 3000 : 2000;
        void* file = open(url);
        if (file != nullptr && readAll(file).size() == expected) {
          ++goodReads[t];
        }
        close(file);
      }
    });
  }
  // The counts and the log may be checked only after all threads have ended.
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (int t = 0; t < threadCount; ++t) {
    EXPECT_EQ(goodReads[t], roundsPerThread) << "thread " << t;
    for (int round = 0; round < roundsPerThread; ++round) {
      // Each of the 30 texts is unique, so a line lost or mixed with another between threads would
      // be missing here.
      EXPECT_TRUE(host->logged("thread " + std::to_string(t) + " round " + std::to_string(round)));
    }
  }
  EXPECT_EQ(host->openFiles(), 0);
}

}  // namespace
}  // namespace standin::test

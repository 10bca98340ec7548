// Reading the two settings from the host, and the path helpers.

#include <gtest/gtest.h>

#include "StoreHarness.h"
#include "client.h"

// With C linkage the symbol carries no parameter types, so a mismatch between this declaration and
// the definition would still link; change the two together.
extern "C" void ADDON_ReadSettings(void);

using testing_support::BoundHost;

namespace {

// The expected values pin truncation toward zero of a float multiplied by 3600 in wider precision.
// The float nearest 2.3 is about 2.29999995, giving 8279.9998 and so 8279; a product rounded back
// to float would give 8280.
TEST(SettingsTest, TimeZoneHoursBecomeWholeSeconds) {
  struct Case {
    const char* hours;
    int seconds;
  } cases[] = {{"5.5", 19800}, {"-3.5", -12600}, {"0.1", 360},  {"2.3", 8279},
               {"1", 3600},    {"0", 0},         {"-0.01", -35}};  // a float a little above -0.01
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hours);
    BoundHost bound;
    standin::writeSettings(g_strUserPath, {{"ServerURL", "http://q:1/"}, {"TimeZone", c.hours}});
    ADDON_ReadSettings();
    EXPECT_EQ(c.seconds, g_iEPGTimeShift);
    EXPECT_EQ("http://q:1/", g_ServerURL);
  }
}

// 596523 hours make 2147482800 seconds, just under the int limit of 2147483647, while 596524 make
// 2147486400 and no longer fit. Out-of-range values, NaN and infinities must all end as 0 with an
// error logged.
TEST(SettingsTest, TimeZoneBeyondAnIntOfSecondsIsNoShift) {
  struct Case {
    const char* hours;
    int seconds;
    bool logged;
  } cases[] = {{"596523", 596523 * 3600, false},
               {"-596523", -596523 * 3600, false},
               {"596524", 0, true},
               {"-596524", 0, true},
               {"1e9", 0, true},
               {"-1e9", 0, true},
               {"nan", 0, true},
               {"inf", 0, true},
               {"-inf", 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hours);
    BoundHost bound;
    // No case expects 77, so a read that left the global untouched would fail.
    g_iEPGTimeShift = 77;
    standin::writeSettings(g_strUserPath, {{"TimeZone", c.hours}});
    ADDON_ReadSettings();
    EXPECT_EQ(c.seconds, g_iEPGTimeShift);
    EXPECT_EQ(c.logged, bound.host().logged("Setting 'TimeZone'", ADDON::LOG_ERROR));
  }
}

TEST(SettingsTest, UnstoredValuesAreThePackagesDefaults) {
  BoundHost bound;
  // Both globals start away from the defaults, so the checks pass only if the read overwrites
  // them.
  g_ServerURL = "http://before/";
  g_iEPGTimeShift = 60;
  standin::writeSettings(g_strUserPath, {});
  ADDON_ReadSettings();
  EXPECT_EQ("http://127.0.0.1:8089/", g_ServerURL);
  EXPECT_EQ(0, g_iEPGTimeShift);
}

TEST(SettingsTest, SettingsTheHostDoesNotKnowKeepWhatTheGlobalsHeld) {
  BoundHost bound;
  // A package directory without a settings description: the host knows no setting.
  standin::test::ScratchDirectory package;
  bound.host().configure(g_strUserPath, package.path(), "");
  // Values are stored here on purpose: they must be ignored because the host has no description of
  // either setting.
  standin::writeSettings(g_strUserPath, {{"ServerURL", "http://stored/"}, {"TimeZone", "2"}});
  g_ServerURL = "http://kept/";
  g_iEPGTimeShift = 60;
  ADDON_ReadSettings();
  EXPECT_EQ("http://kept/", g_ServerURL);
  EXPECT_EQ(60, g_iEPGTimeShift);
}

TEST(SettingsTest, LongServerUrlIsReadWhole) {
  // The host copies the text with no bound: around the 1024 bytes of a host text field, and far
  // beyond what any server takes.
  for (size_t length : {1023, 1024, 1025, 9000, 60000}) {
    SCOPED_TRACE(length);
    BoundHost bound;
    // The fixed parts take 9 and 1 characters, so the URL is exactly length long; a length below
    // 10 would wrap the unsigned subtraction.
    const std::string url = "http://q/" + std::string(length - 10, 'a') + "/";
    standin::writeSettings(g_strUserPath, {{"ServerURL", url}});
    ADDON_ReadSettings();
    EXPECT_EQ(url, g_ServerURL);
  }
}

// A trailing slash or backslash already counts as the separator, and an empty directory adds none,
// so the file name stays relative.
TEST(PathTest, PathCombinePutsOneSeparator) {
  struct Case {
    const char* directory;
    const char* file;
    const char* combined;
  } cases[] = {{"/home/user", "a.xml", "/home/user/a.xml"},
               {"/home/user/", "a.xml", "/home/user/a.xml"},
               {"C:\\data\\", "a.xml", "C:\\data\\a.xml"},
               {"relative", "a", "relative/a"},
               {"", "a.xml", "a.xml"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.combined);
    EXPECT_EQ(c.combined, PathCombine(c.directory, c.file));
  }
  g_strClientPath = "/addons/pvr.nimbrel";
  EXPECT_EQ("/addons/pvr.nimbrel/resources", GetClientFilePath("resources"));
}

}  // namespace

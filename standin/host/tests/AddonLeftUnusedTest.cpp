// The host's creation of an add-on whose capabilities answer an error: as the media center does,
// it asks nothing more and leaves the add-on unused.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HostDriver.h"
#include "TestPaths.h"

namespace standin::test {
namespace {

// Each round opens its own AddonLibrary, sets the answer its capabilities call will give, creates
// the add-on and compares the host's list of calls with the expected one. Of the five answers only
// PVR_ERROR_NO_ERROR leads on to the three name queries; the other four end the list at
// GetAddonCapabilities.
TEST(AddonLeftUnusedTest, OnlyCapabilitiesThatAnswerNoErrorLetTheHostGoOn) {
  const std::vector<std::string> asked = {"GetPVRAPIVersion", "GetGUIAPIVersion", "ADDON_Create",
                                          "GetAddonCapabilities"};
  const std::vector<std::string> names = {"GetBackendName", "GetConnectionString",
                                          "GetBackendVersion"};
  const int answers[] = {PVR_ERROR_NO_ERROR, PVR_ERROR_FAILED, PVR_ERROR_NOT_IMPLEMENTED,
                         PVR_ERROR_UNKNOWN, PVR_ERROR_SERVER_ERROR};
  for (const int answer : answers) {
    SCOPED_TRACE(answer);
    AddonLibrary addon(CapabilitiesFixturePath());
    int* capabilitiesAnswer = static_cast<int*>(addon.symbol("fixture_capabilities_answer"));
    const int* laterCalls = static_cast<const int*>(addon.symbol("fixture_later_calls"));
    ASSERT_NE(capabilitiesAnswer, nullptr);
    ASSERT_NE(laterCalls, nullptr);
    *capabilitiesAnswer = answer;
    // Compared as a difference, so calls counted before this round do not matter: 3 more for the
    // answer without an error, 0 for the others.
    const int before = *laterCalls;

    // Creation itself answers OK in every round; that the add-on is left unused shows in inUse()
    // and in the shorter call list.
    ASSERT_EQ(ADDON_STATUS_OK, addon.create(HostDir(), "/nonexistent/user", "/nonexistent"));
    const bool used = answer == PVR_ERROR_NO_ERROR;
    std::vector<std::string> expected = asked;
    if (used) {
      expected.insert(expected.end(), names.begin(), names.end());
    }
    EXPECT_EQ(expected, addon.hostCalls());
    EXPECT_EQ(answer, addon.creationAnswers().capabilitiesResult);
    EXPECT_EQ(used, addon.inUse());
    EXPECT_EQ(used ? static_cast<int>(names.size()) : 0, *laterCalls - before);
    EXPECT_EQ(used ? "fixture" : "", addon.creationAnswers().backendName);

    // Destruction is the same either way.
    addon.destroy();
    expected.push_back("ADDON_Destroy");
    EXPECT_EQ(expected, addon.hostCalls());
    EXPECT_FALSE(addon.inUse());
  }
}

}  // namespace
}  // namespace standin::test

// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/library.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/version.h>
}

using namespace engine;

namespace {

// Leaves the loader as the program finds it, whatever a test did.
class LibraryLoadTest : public ::testing::Test {
protected:
    // Clears any check a test installed, so the next test starts with the default loader.
    void TearDown() override { setAVLibCheck(nullptr); }
};

} // namespace

TEST_F(LibraryLoadTest, TheInstalledLibrariesPass)
{
    // With no check installed, loading succeeds here even though the given folder does not exist.
    setAVLibCheck(nullptr);
    EXPECT_FALSE(avLibLoaded());
    EXPECT_TRUE(loadAVLib("/nonexistent/LibAV")) << avLibLastErrMsg();
    EXPECT_TRUE(avLibLoaded());
    EXPECT_EQ(avLibLastErrMsg(), "");
    // Every component the program requires must be present in the installed libraries.
    for (const auto& c : requiredComponents())
        EXPECT_TRUE(componentExists(c)) << c.name;
}

TEST_F(LibraryLoadTest, AFailingCheckLeavesTheLibrariesUnloadedWithItsWords)
{
    std::string seenFolder;
    int calls = 0;
    // The check receives the folder passed to loadAVLib. A non-empty string it returns makes
    // loading fail and becomes avLibLastErrMsg.
    setAVLibCheck([&](const std::string& folder) {
        seenFolder = folder;
        ++calls;
        return std::string("The media libraries lack the encoder \"libmp3lame\".");
    });
    EXPECT_FALSE(loadAVLib("/opt/wavelorn/LibAV"));
    EXPECT_FALSE(avLibLoaded());
    EXPECT_EQ(seenFolder, "/opt/wavelorn/LibAV");
    EXPECT_EQ(avLibLastErrMsg(), "The media libraries lack the encoder \"libmp3lame\".");
    // Every later user tries again, as the program loads on demand after a failed start.
    EXPECT_FALSE(loadAVLib("/opt/wavelorn/LibAV"));
    // A failed load is not remembered. The second call runs the check again, so calls reaches 2.
    EXPECT_EQ(calls, 2);

    // An empty string from the check counts as a pass.
    setAVLibCheck([](const std::string&) { return std::string(); });
    EXPECT_TRUE(loadAVLib("x"));
    EXPECT_TRUE(avLibLoaded());
}

TEST_F(LibraryLoadTest, VersionRules)
{
    const unsigned built = AV_VERSION_INT(59, 37, 100);
    struct Case {
        unsigned runtime;
        bool ok;
    };
    // By these cases the runtime must share the built major and be no older. So 59.40.0 passes,
    // 59.36.200 is older and fails, and majors 60 and 58 fail either way.
    for (const Case& c : {Case{AV_VERSION_INT(59, 37, 100), true}, Case{AV_VERSION_INT(59, 40, 0), true},
                          Case{AV_VERSION_INT(59, 36, 200), false}, Case{AV_VERSION_INT(60, 3, 100), false},
                          Case{AV_VERSION_INT(58, 91, 100), false}}) {
        const std::string error = checkLibraryVersions({{"libavcodec", built, c.runtime}});
        EXPECT_EQ(error.empty(), c.ok) << error;
        if (!c.ok) {
            // The message gives the library with its built version in dotted form, and also the
            // runtime's major.
            EXPECT_NE(error.find("libavcodec 59.37.100"), std::string::npos) << error;
            EXPECT_NE(error.find(std::to_string(AV_VERSION_MAJOR(c.runtime)) + "."), std::string::npos)
                << error;
        }
    }
}

TEST_F(LibraryLoadTest, MissingComponentsAreAllNamed)
{
    const std::vector<Component> wanted = {{ComponentKind::Encoder, "libmp3lame"},
                                           {ComponentKind::Muxer, "mp4"},
                                           {ComponentKind::Filter, "yadif"}};
    // The predicate reports only the muxer as present. So the encoder and the filter must both be
    // named, and mp4 must not appear.
    const std::string error =
        checkComponents(wanted, [](const Component& c) { return c.kind == ComponentKind::Muxer; });
    EXPECT_NE(error.find("encoder \"libmp3lame\""), std::string::npos) << error;
    EXPECT_NE(error.find("filter \"yadif\""), std::string::npos) << error;
    EXPECT_EQ(error.find("mp4"), std::string::npos) << error;
    // When every component exists the result is the empty string.
    EXPECT_EQ(checkComponents(wanted, [](const Component&) { return true; }), "");
    EXPECT_FALSE(componentExists({ComponentKind::Encoder, "no_such_encoder"}));
    EXPECT_FALSE(componentExists({ComponentKind::Filter, "no_such_filter"}));
}

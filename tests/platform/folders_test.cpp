/*
 * Checks the home, documents, desktop, data and font folders that the platform layer reports for a
 * given environment. Each test installs a FakeEnvironment as the layer's variable lookup, then
 * compares the answers with fixed paths. Where HOME is set, it names a ScratchFolder declared
 * first, so the folder outlives the environment.
 */
#include "platform/folders.h"

#include "platform/test_scratch_folder.h"

#include <gtest/gtest.h>

#include <map>

namespace
{

// Replaces the environment with a fixed set of variables for the life of the object.
class FakeEnvironment
{
public:
    explicit FakeEnvironment(std::map<std::string, std::string> variables)
    {
        // The lookup holds its own copy of the map. A name missing from it reads as unset, so the
        // real variables of the process cannot leak into a result.
        platform::setEnvironmentLookup([variables](const std::string& name) -> std::optional<std::string> {
            auto it = variables.find(name);
            if (it == variables.end())
                return std::nullopt;
            return it->second;
        });
    }
    // Clears the lookup rather than putting back an earlier one, so two of these objects must not
    // overlap; hence the separate blocks below.
    ~FakeEnvironment() { platform::setEnvironmentLookup(nullptr); }
};

} // namespace

TEST(PlatformFolders, FallbacksUnderTheHomeFolder)
{
    ScratchFolder home;
    FakeEnvironment env({{"HOME", home.path() + "/"}});
    EXPECT_EQ(platform::homeFolder(), home.path());
    EXPECT_EQ(platform::documentsFolder(), home / "Documents");
    EXPECT_EQ(platform::desktopFolder(), home / "Desktop");
    EXPECT_EQ(platform::dataHomeFolder(), home / ".local/share");
    const std::vector<std::string> fonts = platform::fontFolders();
    ASSERT_EQ(fonts.size(), 2u);
    EXPECT_EQ(fonts[0], "/usr/share/fonts");
    EXPECT_EQ(fonts[1], home / ".local/share/fonts");
}

TEST(PlatformFolders, XdgVariablesAndUserDirs)
{
    ScratchFolder home;
    home.makeFolder(".config");
    home.writeFile(".config/user-dirs.dirs", "# written by xdg-user-dirs-update\n"
                                              "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                                              "XDG_DOCUMENTS_DIR=\"$HOME/\"\n" // disabled: the fallback applies
                                              "XDG_MUSIC_DIR=\"/srv/music\"\n");
    {
        FakeEnvironment env({{"HOME", home.path()}, {"XDG_DATA_HOME", "/srv/data/"}});
        EXPECT_EQ(platform::desktopFolder(), home / "Schreibtisch");
        EXPECT_EQ(platform::documentsFolder(), home / "Documents");
        EXPECT_EQ(platform::dataHomeFolder(), "/srv/data");
    }
    {
        // A relative XDG_DATA_HOME is ignored; XDG_CONFIG_HOME moves the user-dirs file.
        FakeEnvironment env({{"HOME", home.path()}, {"XDG_DATA_HOME", "rel/data"}, {"XDG_CONFIG_HOME", home / "cfg"}});
        EXPECT_EQ(platform::dataHomeFolder(), home / ".local/share");
        // No cfg folder was made, so no user-dirs file is found there and Schreibtisch gives way
        // to the fallback.
        EXPECT_EQ(platform::desktopFolder(), home / "Desktop");
    }
}

TEST(PlatformFolders, WithoutHomeTheInjectedEnvironmentStaysSelfContained)
{
    // Every name is unset here, HOME included.
    FakeEnvironment env({});
    EXPECT_EQ(platform::homeFolder(), "/tmp");
    EXPECT_EQ(platform::desktopFolder(), "/tmp/Desktop");
}

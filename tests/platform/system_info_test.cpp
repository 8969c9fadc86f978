/*
 * Checks the platform's system queries: the desktop mode and processor count reported while
 * headless is forced, the home, data, config and documents folders derived from HOME and the XDG
 * variables, and the parser for user-dirs.dirs entries. The tests set each variable through
 * EnvOverride objects, so the order in which they are declared decides which value a query sees.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "env_override.h"
#include "platform/backend.h"
#include "platform/system/system_info.h"
#include "temp_folder.h"

TEST(SystemInfo, HeadlessDesktopAndProcessors) {
    ForceHeadless(true);
    DesktopInfo d = QueryDesktop();
    // Headless is turned back off straight after the one query, so the expectations and later
    // tests run in normal mode whatever the values turn out to be.
    ForceHeadless(false);
    EXPECT_EQ(d.width, 1920);
    EXPECT_EQ(d.height, 1080);
    EXPECT_EQ(d.bitsPerPixel, 32);
    EXPECT_EQ(d.refreshHz, 60);
    EXPECT_GE(ProcessorCount(), 1);
}

TEST(SystemInfo, XdgFoldersFromTheEnvironmentAndUserDirs) {
    EnvOverride home("HOME", "/home/player/");
    EnvOverride data("XDG_DATA_HOME", nullptr), config("XDG_CONFIG_HOME", nullptr);
    // The trailing slash of HOME is dropped: "/home/player/" gives "/home/player", and the derived
    // folders are built on that form.
    EXPECT_EQ(HomeFolder(), "/home/player");
    EXPECT_EQ(AppDataFolder(), "/home/player/.local/share");
    EXPECT_EQ(ConfigFolder(), "/home/player/.config");
    EXPECT_EQ(DocumentsFolder(), "/home/player/Documents");  // no user-dirs.dirs there
    {
        // A relative XDG_DATA_HOME is not used, so the default under HOME is kept.
        EnvOverride relative("XDG_DATA_HOME", "relative/ignored");
        EXPECT_EQ(AppDataFolder(), "/home/player/.local/share");
    }
    EnvOverride data2("XDG_DATA_HOME", "/data");
    EXPECT_EQ(AppDataFolder(), "/data");

    TempFolder configDir;
    // Only XDG_DOCUMENTS_DIR is looked up, so the music entry is passed over, and $HOME expands to
    // the HOME set above.
    configDir.WriteFile("user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/Music\"\nXDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
    EnvOverride config2("XDG_CONFIG_HOME", configDir.path().c_str());
    EXPECT_EQ(ConfigFolder(), configDir.path());
    EXPECT_EQ(DocumentsFolder(), "/home/player/Docs");
}

TEST(SystemInfo, ParsesUserDirsLikeXdgUserDirs) {
    const std::string home = "/home/p";
    struct Case {
        const char* text;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", "/home/p/Dokumente"},
        {"XDG_DOCUMENTS_DIR=\"/srv/docs/\"", "/srv/docs"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"\"\n", "/home/p/My \"Docs\""},
        {"XDG_DOCUMENTS_DIR=\"$HOME\"\n", "/home/p"},
        {"XDG_DOCUMENTS_DIR=\"relative\"\n", std::nullopt},
        {"XDG_DOCUMENTS_DIR=\"$HOMEX/a\"\n", std::nullopt},
        {"XDG_DOCUMENTS_DIR=$HOME/unquoted\n", std::nullopt},
        {"XDG_DOCUMENTS_DIRX=\"/x\"\n", std::nullopt},
        {"XDG_DOCUMENTS_DIR=\"/first\"\nXDG_DOCUMENTS_DIR=\"/second\"\n", "/second"},
        {"", std::nullopt},
    };
    // Every case uses the same key and home. An unusable entry yields nullopt, and when the key
    // repeats the last one wins, as the /first, /second case shows.
    for (const Case& c : cases) EXPECT_EQ(ParseUserDirsEntry(c.text, "XDG_DOCUMENTS_DIR", home), c.want) << c.text;
}

/*
 * Checks how the diagnostics code finds its root folder and builds the paths of its settings and
 * log files from it. Tables of cases set XDG_DATA_HOME, HOME or TMPDIR through ScopedVariable,
 * call one path function and compare the text with the expected path. The later tests go through
 * DistributiveNavigator, where folder lookup, shell version and path joining act together. The
 * environment and the substituted shell version belong to the whole process, so both are set by
 * scoped objects that put the old state back before the next case.
 */
#include "DistributiveNavigator.h"
#include "ShellFolderHelpers.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using namespace diagnostics_test;

// Turns a null result into "<null>", so that it differs from an empty path. Building a std::string
// from a null pointer would be undefined, and comparing the raw pointers would compare addresses
// instead of text.
std::string TextOf(const char* path)
{
    return path != nullptr ? std::string(path) : std::string("<null>");
}

// A shell older than 5.0 until the end of the test.
class OlderShell
{
public:
    OlderShell() { platform::SubstituteShellVersion(4, 72); }
    ~OlderShell() { platform::RestoreShellVersion(); }
    OlderShell(const OlderShell&) = delete;
    OlderShell& operator=(const OlderShell&) = delete;
};

// A null data_home or home unsets that variable, while "" sets it to an empty value; the table
// needs both states.
struct DataRootCase
{
    const char* name;
    const char* data_home;
    const char* home;
    std::string expected;
};

TEST(GetPathByFolderID, FindsTheLocalApplicationDataFolder)
{
    const DataRootCase cases[] = {
        {"absolute data home", "/data/user", "/home/user", "/data/user"},
        {"data home ending in a separator", "/data/user/", "/home/user", "/data/user/"},
        {"relative data home is ignored", "data/user", "/home/user", "/home/user/.local/share"},
        {"empty data home is ignored", "", "/home/user", "/home/user/.local/share"},
        {"no data home", nullptr, "/home/user", "/home/user/.local/share"},
        {"neither", nullptr, nullptr, "<null>"},
        {"relative data home and empty home", "data", "", "<null>"},
    };
    for (const DataRootCase& root : cases)
    {
        SCOPED_TRACE(root.name);
        ScopedVariable data_home("XDG_DATA_HOME", root.data_home);
        ScopedVariable home("HOME", root.home);
        EXPECT_EQ(TextOf(GetPathByFolderID(platform::LOCAL_APPDATA_FOLDER)), root.expected);
    }
}

TEST(GetPathByPIDL, GrowsItsBufferForALongPath)
{
    // The lengths step across 2048: 2047 characters and a terminator take exactly 2048 bytes, and
    // 2048 characters no longer fit in that. The two large values need far more room than that.
    for (const std::size_t length : {2045u, 2046u, 2047u, 2048u, 5000u, 70000u})
    {
        SCOPED_TRACE(length);
        // The leading separator counts towards the length, so the path is absolute and has exactly
        // the number of characters asked for.
        const std::string long_root = "/" + std::string(length - 1, 'r');
        ScopedVariable data_home("XDG_DATA_HOME", long_root.c_str());
        EXPECT_EQ(TextOf(GetPathByFolderID(platform::LOCAL_APPDATA_FOLDER)), long_root);
    }
}

TEST(GetPathByPIDL, TheNextCallReplacesThePath)
{
    ScopedVariable first_home("XDG_DATA_HOME", "/first");
    const char* first = GetPathByFolderID(platform::LOCAL_APPDATA_FOLDER);
    ASSERT_NE(first, nullptr);
    // The text is copied before the second lookup, because the first pointer must not be read once
    // another call has replaced the path.
    const std::string kept = first;
    // This nests inside first_home on the same variable. Destruction runs in reverse, so "/first"
    // comes back first and then the value from before the test.
    ScopedVariable second_home("XDG_DATA_HOME", "/second/root");
    const char* second = GetPathByFolderID(platform::LOCAL_APPDATA_FOLDER);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(kept, "/first");
    EXPECT_STREQ(second, "/second/root");
}

TEST(GetPathByPIDL, ANullListGivesNoPath)
{
    EXPECT_EQ(GetPathByPIDL(nullptr), nullptr);
}

struct TemporaryCase
{
    const char* name;
    const char* tmpdir;
    std::string expected;
};

TEST(PathToTemporaryRootFolder, EndsTheTemporaryFolderInASeparator)
{
    const std::string long_folder = "/" + std::string(3000, 't');
    // 510 characters: the added separator makes 511 and the terminator 512 bytes.
    const std::string at_first_size = "/" + std::string(509, 't');
    // The table keeps bare pointers into long_folder and at_first_size, so both strings must
    // outlive it and stay unmodified.
    const TemporaryCase cases[] = {
        {"unset", nullptr, "/tmp/"},
        {"empty", "", "/tmp/"},
        {"without separator", "/var/scratch", "/var/scratch/"},
        {"with separator", "/var/scratch/", "/var/scratch/"},
        {"filling the first buffer", at_first_size.c_str(), at_first_size + "/"},
        {"longer than the first buffer", long_folder.c_str(), long_folder + "/"},
    };
    for (const TemporaryCase& temporary : cases)
    {
        SCOPED_TRACE(temporary.name);
        ScopedVariable tmpdir("TMPDIR", temporary.tmpdir);
        EXPECT_EQ(TextOf(PathToTemporaryRootFolder()), temporary.expected);
    }
}

TEST(GetDllVersion, TheShellIsVersionFiveUnlessATestSubstitutesAnother)
{
    // The major version stands in the high 16 bits and the minor in the low ones: 5.0 is 0x50000,
    // and 4.72 is 0x40048 because 72 is 0x48. An unknown library gives 0.
    EXPECT_EQ(GetDllVersion("Shell32.dll"), 0x50000u);
    EXPECT_EQ(GetDllVersion("NoSuchLibrary.dll"), 0u);
    {
        OlderShell older;
        EXPECT_EQ(GetDllVersion("Shell32.dll"), 0x40048u);
    }
    EXPECT_EQ(GetDllVersion("Shell32.dll"), 0x50000u);
}

struct ComposeCase
{
    const char* name;
    const char* first;
    const char* second;
    const char* third;
    const char* fourth;
    std::string expected;
};

TEST(ComposePath, JoinsTheComponentsThatAreNotNull)
{
    // Each component after the first brings its own separator, whatever stands before it. So
    // "/tmp/" and "Ostrevik" give "/tmp//Ostrevik", and three empty components with one null give
    // "//". Four nulls give an empty string, not null.
    const ComposeCase cases[] = {
        {"all four", "/root", "a", "b", "c", "/root/a/b/c"},
        {"null second", "/root", nullptr, "Ostrevik", "Debug.ini", "/root/Ostrevik/Debug.ini"},
        {"null first starts with a separator", nullptr, nullptr, "Ostrevik", "Debug.ini", "/Ostrevik/Debug.ini"},
        {"root ending in a separator doubles it", "/tmp/", nullptr, "Ostrevik", "Log.txt", "/tmp//Ostrevik/Log.txt"},
        {"only first", "/root", nullptr, nullptr, nullptr, "/root"},
        {"nothing", nullptr, nullptr, nullptr, nullptr, ""},
        {"empty components", "", "", nullptr, "", "//"},
    };
    for (const ComposeCase& compose : cases)
    {
        SCOPED_TRACE(compose.name);
        EXPECT_EQ(TextOf(ComposePath(compose.first, compose.second, compose.third, compose.fourth)),
                  compose.expected);
    }
}

TEST(DistributiveNavigator, PutsTheDiagnosticsFilesUnderTheLocalApplicationDataFolder)
{
    ScopedVariable data_home("XDG_DATA_HOME", "/data/user");
    EXPECT_EQ(TextOf(DistributiveNavigator::PathToDataRootFolder()), "/data/user");
    EXPECT_EQ(TextOf(DistributiveNavigator::PathToSettingsFile()), "/data/user/Ostrevik/Debug.ini");
    EXPECT_EQ(TextOf(DistributiveNavigator::PathToLogFile()), "/data/user/Ostrevik/Log.txt");
}

TEST(DistributiveNavigator, UsesTheTemporaryFolderUnderAnOlderShell)
{
    OlderShell older;
    // The data home is set as well, to show that the older shell ignores it and takes TMPDIR.
    ScopedVariable data_home("XDG_DATA_HOME", "/data/user");
    ScopedVariable tmpdir("TMPDIR", "/var/scratch");
    EXPECT_EQ(TextOf(DistributiveNavigator::PathToDataRootFolder()), "/var/scratch/");
    // The temporary root already ends in a separator and the join adds another, hence the double
    // one.
    EXPECT_EQ(TextOf(DistributiveNavigator::PathToSettingsFile()), "/var/scratch//Ostrevik/Debug.ini");
    EXPECT_EQ(TextOf(DistributiveNavigator::PathToLogFile()), "/var/scratch//Ostrevik/Log.txt");
}

TEST(DistributiveNavigator, WithoutARootThePathsStartWithASeparator)
{
    // Both variables have to be unset, since HOME alone would still yield a root.
    ScopedVariable data_home("XDG_DATA_HOME", nullptr);
    ScopedVariable home("HOME", nullptr);
    EXPECT_EQ(DistributiveNavigator::PathToDataRootFolder(), nullptr);
    EXPECT_EQ(TextOf(DistributiveNavigator::PathToSettingsFile()), "/Ostrevik/Debug.ini");
}

TEST(DistributiveNavigator, ResolvesTheRootAnewAtEveryCall)
{
    // The long root comes first, so that leftovers of it in a reused buffer would show in the
    // short path. The inner block ends its variable before the second one is set.
    const std::string long_root = "/" + std::string(3000, 'd');
    {
        ScopedVariable data_home("XDG_DATA_HOME", long_root.c_str());
        EXPECT_EQ(TextOf(DistributiveNavigator::PathToSettingsFile()), long_root + "/Ostrevik/Debug.ini");
    }
    ScopedVariable data_home("XDG_DATA_HOME", "/short");
    EXPECT_EQ(TextOf(DistributiveNavigator::PathToLogFile()), "/short/Ostrevik/Log.txt");
}
}

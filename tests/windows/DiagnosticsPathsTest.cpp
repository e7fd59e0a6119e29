// Where the diagnostics files lie on Windows, found through the real shell:
// the local application data folder, or the temporary-files folder under a
// shell older than 5.0, joined with backslashes.
#include "DistributiveNavigator.h"
#include "ShellFolderHelpers.h"
#include "ShellFolders.h"
#include "WindowsTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using windows_test::ScopedDataRoot;
using windows_test::ScopedEnvironmentVariable;
using windows_test::ScratchFolder;

std::string Text(const char* path)
{
    return path == nullptr ? std::string("(null)") : std::string(path);
}

// The shell reports the version given while the object lives.
class SubstitutedShellVersion
{
public:
    SubstitutedShellVersion(unsigned int major, unsigned int minor)
    {
        platform::SubstituteShellVersion(major, minor);
    }
    ~SubstitutedShellVersion() { platform::RestoreShellVersion(); }
    SubstitutedShellVersion(const SubstitutedShellVersion&) = delete;
    SubstitutedShellVersion& operator=(const SubstitutedShellVersion&) = delete;
};

TEST(DiagnosticsPaths, TheRealShellIsNewEnoughForTheLocalApplicationDataFolder)
{
    EXPECT_GE(GetDllVersion("Shell32.dll"), 0x50000u);
}

TEST(DiagnosticsPaths, FilesLieInOstrevikUnderTheLocalApplicationDataFolder)
{
    ScratchFolder root;
    ScopedDataRoot data_root(root.Path());
    ASSERT_TRUE(data_root.Active());
    EXPECT_EQ(Text(DistributiveNavigator::PathToDataRootFolder()), root.Path());
    EXPECT_EQ(Text(DistributiveNavigator::PathToSettingsFile()), root.Path() + "\\Ostrevik\\Debug.ini");
    EXPECT_EQ(Text(DistributiveNavigator::PathToLogFile()), root.Path() + "\\Ostrevik\\Log.txt");
}

TEST(DiagnosticsPaths, AnOldShellPutsThemUnderTheTemporaryFilesFolder)
{
    ScratchFolder temporary;
    ScopedEnvironmentVariable tmp("TMP", temporary.Path().c_str());
    for (const unsigned int minor : {0u, 71u})
    {
        SCOPED_TRACE(minor);
        SubstitutedShellVersion old_shell(4, minor);
        EXPECT_EQ(Text(DistributiveNavigator::PathToDataRootFolder()), temporary.Path() + "\\");
        // The temporary-files folder ends in a backslash of its own.
        EXPECT_EQ(Text(DistributiveNavigator::PathToSettingsFile()), temporary.Path() + "\\\\Ostrevik\\Debug.ini");
    }
}

TEST(DiagnosticsPaths, ShellFolderPathsAreTheShellsOwn)
{
    ScratchFolder root;
    ScopedDataRoot data_root(root.Path());
    ASSERT_TRUE(data_root.Active());
    EXPECT_EQ(Text(GetPathByFolderID(platform::LOCAL_APPDATA_FOLDER)), root.Path());
    EXPECT_EQ(GetPathByFolderID(0x7F), nullptr);
}
}

/*
 * Checks how integers are read from ini files, first through PreferencesStorage and then through
 * the platform function ReadProfileInteger. The two report a missing key differently: ReadInteger
 * returns false and leaves the output alone, while ReadProfileInteger returns the caller's
 * default. The tests write small files into a scratch folder and read them back.
 */
#include "PreferencesStorage.h"
#include "ProfileFile.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using namespace diagnostics_test;

// Put into the output before a read. No file here contains this number, so finding it afterwards
// means that the call wrote nothing.
const unsigned int UNTOUCHED = 0xDEADu;

// The present flag is the expected return value; where it is false, value is UNTOUCHED.
struct ReadCase
{
    const char* name;
    std::string content;
    const char* section;
    const char* key;
    bool present;
    unsigned int value;
};

TEST(PreferencesStorage, ReadsIntegersUnderTheProfileRules)
{
    // A key that is there counts as present whatever its text: "42abc" gives 42, while "on" and
    // "-7" do not start with a digit and give 0, still with a true result. The search ends at the
    // first section of the right name, so ShowThread=4 in a second [Format] is not found.
    const ReadCase cases[] = {
        {"plain value", "[Modules]\nImageProcessing=3\n", "Modules", "ImageProcessing", true, 3},
        {"value 6844 counts as present", "[Format]\nShowTime=6844\n", "Format", "ShowTime", true, 6844},
        {"value 0 counts as present", "[Format]\nShowTime=0\n", "Format", "ShowTime", true, 0},
        {"absent key", "[Format]\nShowModule=1\n", "Format", "ShowTime", false, UNTOUCHED},
        {"absent section", "[Other]\nShowTime=1\n", "Format", "ShowTime", false, UNTOUCHED},
        {"names ignore case", "[fORMAT]\nshowtime=5\n", "Format", "ShowTime", true, 5},
        {"blanks around the value", "[Format]\nShowTime =   12  \n", "Format", "ShowTime", true, 12},
        {"leading digits only", "[Format]\nShowTime=42abc\n", "Format", "ShowTime", true, 42},
        {"no leading digit gives 0", "[Format]\nShowTime=on\n", "Format", "ShowTime", true, 0},
        {"negative gives 0", "[Format]\nShowTime=-7\n", "Format", "ShowTime", true, 0},
        {"first occurrence counts", "[Format]\nShowTime=1\nShowTime=2\n", "Format", "ShowTime", true, 1},
        {"first matching section counts", "[Format]\nShowTime=1\n[Other]\nx=1\n[Format]\nShowThread=4\n",
         "Format", "ShowThread", false, UNTOUCHED},
        {"comment lines skipped", "; a note\n[Modules]\n# another\nImageProcessing=2\n", "Modules",
         "ImageProcessing", true, 2},
        {"key before any section is in none", "ShowTime=3\n[Format]\n", "Format", "ShowTime", false, UNTOUCHED},
    };
    ScratchFolder folder;
    const std::string path = folder / "Debug.ini";
    for (const ReadCase& read : cases)
    {
        SCOPED_TRACE(read.name);
        // The cases share one path, so each storage must read the content written just before it
        // and nothing remembered from the previous case.
        WriteWholeFile(path, read.content);
        const PreferencesStorage storage(path.c_str());
        unsigned int value = UNTOUCHED;
        EXPECT_EQ(storage.ReadInteger(read.section, read.key, &value), read.present);
        EXPECT_EQ(value, read.value);
    }
}

TEST(PreferencesStorage, ReadsNothingWithoutAUsableFileOrArguments)
{
    ScratchFolder folder;
    const std::string path = folder / "Debug.ini";
    // The file, section and key all exist, so each failure below can only come from the one
    // argument that is missing or wrong.
    WriteWholeFile(path, "[Format]\nShowTime=1\n");
    unsigned int value = UNTOUCHED;

    EXPECT_FALSE(PreferencesStorage(nullptr).ReadInteger("Format", "ShowTime", &value));
    EXPECT_FALSE(PreferencesStorage("").ReadInteger("Format", "ShowTime", &value));
    EXPECT_FALSE(PreferencesStorage((folder / "missing.ini").c_str()).ReadInteger("Format", "ShowTime", &value));
    const PreferencesStorage storage(path.c_str());
    EXPECT_FALSE(storage.ReadInteger(nullptr, "ShowTime", &value));
    EXPECT_FALSE(storage.ReadInteger("Format", nullptr, &value));
    EXPECT_FALSE(storage.ReadInteger("Format", "ShowTime", nullptr));
    // One check covers the calls above, since none of them may have written to the shared
    // variable.
    EXPECT_EQ(value, UNTOUCHED);
}

TEST(PreferencesStorage, KeepsItsOwnCopyOfThePath)
{
    ScratchFolder folder;
    std::string path = folder / "Debug.ini";
    WriteWholeFile(path, "[Format]\nShowTime=9\n");
    const PreferencesStorage storage(path.c_str());
    // Overwrites the characters in place, as the length stays the same. A storage that kept only
    // the pointer would now look for a file named "xxx..." and find nothing.
    path.assign(path.size(), 'x');
    unsigned int value = 0;
    EXPECT_TRUE(storage.ReadInteger("Format", "ShowTime", &value));
    EXPECT_EQ(value, 9u);
}

TEST(ReadProfileInteger, GivesTheDefaultForAnAbsentFileSectionOrKey)
{
    ScratchFolder folder;
    const std::string path = folder / "Debug.ini";
    WriteWholeFile(path, "[Format]\nShowTime=0\n");
    // A stored 0 is returned as 0 and not replaced by the default. A result of 77 alone would not
    // tell an absent key from one that holds 77.
    EXPECT_EQ(platform::ReadProfileInteger("Format", "ShowTime", 77, path.c_str()), 0u);
    EXPECT_EQ(platform::ReadProfileInteger("Format", "ShowModule", 77, path.c_str()), 77u);
    EXPECT_EQ(platform::ReadProfileInteger("Modules", "ShowTime", 77, path.c_str()), 77u);
    EXPECT_EQ(platform::ReadProfileInteger("Format", "ShowTime", 77, (folder / "none.ini").c_str()), 77u);
}
}

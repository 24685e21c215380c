#include "standalone/SettingsFile.h"

#include <gtest/gtest.h>

namespace
{
// The kinds of value the standalone stores: a device setup as XML, a flag, a state block as
// JUCE's base64 text, a window position, and a file name with characters XML escapes.
void setUsersValues (juce::PropertySet& settings)
{
    auto setup = juce::parseXML (R"(<DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" )"
                                 R"(audioInputDeviceName="system" audioDeviceRate="48000.0"><MIDIINPUT id="a"/></DEVICESETUP>)");
    settings.setValue ("audioSetup", setup.get());
    settings.setValue ("shouldMuteInput", false);
    settings.setValue ("filterState", "12.VMjLgP.....Q");
    settings.setValue ("windowX", 412);
    settings.setValue ("lastStateFile", "/home/user/a & b <\"frog\">.state");
}

struct Folder
{
    juce::TemporaryFile temporary { "settings-tests" };
    juce::File folder = temporary.getFile();

    Folder() { folder.createDirectory(); }
    ~Folder() { folder.deleteRecursively(); }
};
} // namespace

TEST (SettingsFile, WritesAndReadsJucesPropertiesFileFormat)
{
    Folder folder;
    const auto ours = folder.folder.getChildFile ("ours.settings");
    const auto juces = folder.folder.getChildFile ("juces.settings");

    tollivane::SettingsFile written (ours);
    setUsersValues (written);
    ASSERT_TRUE (written.save().wasOk());

    juce::PropertiesFile::Options options;
    options.millisecondsBeforeSaving = -1;
    {
        juce::PropertiesFile juceFile (juces, options);
        setUsersValues (juceFile);
        ASSERT_TRUE (juceFile.save());
    }

    juce::MemoryBlock ourBytes, juceBytes;
    ASSERT_TRUE (ours.loadFileAsData (ourBytes));
    ASSERT_TRUE (juces.loadFileAsData (juceBytes));
    EXPECT_EQ (ourBytes, juceBytes) << ours.loadFileAsString() << "\n---\n" << juces.loadFileAsString();

    // Each reads what the other wrote as the same values.
    tollivane::SettingsFile read (juces);
    EXPECT_EQ (read.load(), juce::String());
    juce::PropertiesFile juceRead (ours, options);
    EXPECT_EQ (read.getAllProperties(), juceRead.getAllProperties());
    EXPECT_EQ (read.getAllProperties().size(), 5);
}

TEST (SettingsFile, KeepsADamagedFileUnderAFreeNameAndNeverOverwritesAKeptOne)
{
    Folder folder;
    const auto file = folder.folder.getChildFile ("Tollivane.settings");
    const auto earlier = file.getSiblingFile ("Tollivane.settings.damaged");
    const juce::String cutShort ("<?xml version=\"1.0\"?>\n<PROPERTIES>\n  <VALUE name=\"audioSetup\">");
    ASSERT_TRUE (earlier.replaceWithText ("kept from an earlier start", false, false, "\n"));
    ASSERT_TRUE (file.replaceWithText (cutShort, false, false, "\n"));

    tollivane::SettingsFile settings (file);
    const auto told = settings.load();
    const auto kept = file.getSiblingFile ("Tollivane.settings.damaged.2");

    EXPECT_TRUE (told.contains (file.getFullPathName())) << told;
    EXPECT_TRUE (told.contains ("kept as " + kept.getFullPathName())) << told;
    EXPECT_EQ (settings.getAllProperties().size(), 0);
    EXPECT_EQ (kept.loadFileAsString(), cutShort);
    EXPECT_EQ (earlier.loadFileAsString(), juce::String ("kept from an earlier start"));

    settings.setValue ("windowX", 10);
    ASSERT_TRUE (settings.saveIfNeeded().wasOk());
    EXPECT_EQ (folder.folder.getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles), 3);
    EXPECT_EQ (folder.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 3);
}

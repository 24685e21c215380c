#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace tollivane
{
// The standalone application's settings: the file and format of JUCE's PropertiesFile (XML,
// a "VALUE" element for each key), read without trusting the file and written so that no
// failure destroys what was there.
//
// A file that exists but cannot be read or parsed is never written over: load() moves it
// aside, beside it under "<name>.unreadable" or "<name>.damaged" (".2", ".3" ... when that
// name is taken), and the values start empty. Where it cannot be moved it stays, and every
// save is refused. A save writes a new file beside the old one and renames it over it, so
// that a full disk or a read-only folder leaves the old file as it was.
class SettingsFile : public juce::PropertySet
{
public:
    explicit SettingsFile (juce::File fileToUse);

    // Reads the file; the values start empty when there is none. Returns what the user must be
    // told about a file that could not be read, naming it and what became of it, or nothing.
    juce::String load();

    // Writes the values if they changed since they were last read or written. A failure says
    // what could not be saved where, and why.
    juce::Result saveIfNeeded();
    juce::Result save();

    const juce::File& getFile() const noexcept { return file; }

private:
    void propertyChanged() override { changed = true; }

    juce::String setAside (const juce::String& problem, const juce::String& suffix);

    const juce::File file;
    bool changed = false;
    bool mustLeaveFile = false; // the file there could not be read, nor moved aside
};
} // namespace tollivane

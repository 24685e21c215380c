#include "SettingsFile.h"

#include "engine/StateBlock.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tollivane
{
namespace
{
// JUCE's PropertiesFile names.
const juce::Identifier fileTag ("PROPERTIES");
constexpr const char* valueTag = "VALUE";
const juce::Identifier nameAttribute ("name");
const juce::Identifier valueAttribute ("val");

// A real file holds a few keys in a few kilobytes. Larger ones are refused: a property set
// looks its keys up one by one, so that many thousands of them would take minutes to read.
constexpr juce::int64 maximumFileSize = 4 * 1024 * 1024;
constexpr int maximumValues = 256;

juce::String describe (int error) { return std::strerror (error); }

// The whole of a regular file, or why it cannot be read.
struct FileContents
{
    bool exists = false;
    juce::String unreadable; // why it could not be read, when it exists
    juce::MemoryBlock bytes;
};

FileContents readWholeFile (const juce::File& file)
{
    FileContents contents;

    // Not blocking: a fifo in the file's place must not hang the start.
    const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

    if (fd < 0)
    {
        const auto error = errno;
        contents.exists = error != ENOENT && error != ENOTDIR;
        contents.unreadable = describe (error);
        return contents;
    }

    contents.exists = true;
    struct stat status {};

    if (::fstat (fd, &status) != 0)
        contents.unreadable = describe (errno);
    else if (S_ISDIR (status.st_mode))
        contents.exists = false; // no settings there; a save says why it cannot write one
    else if (! S_ISREG (status.st_mode))
        contents.unreadable = "it is not a regular file";
    else
    {
        char buffer[16384];

        for (;;)
        {
            const auto numRead = ::read (fd, buffer, sizeof (buffer));

            if (numRead < 0 && errno == EINTR)
                continue;

            if (numRead < 0)
            {
                contents.unreadable = describe (errno);
                break;
            }

            if (numRead == 0 || static_cast<juce::int64> (contents.bytes.getSize()) > maximumFileSize)
                break;

            contents.bytes.append (buffer, static_cast<size_t> (numRead));
        }
    }

    ::close (fd);
    return contents;
}

// The values of a settings file's text as JUCE's PropertiesFile reads them: a "VALUE" element's
// first child element, on one line, or else its "val" attribute. False when it is not one.
bool parseValues (const juce::MemoryBlock& bytes, juce::StringPairArray& values)
{
    if (bytes.isEmpty() || static_cast<juce::int64> (bytes.getSize()) > maximumFileSize)
        return false;

    const auto root = state::readDocument (static_cast<const char*> (bytes.getData()),
                                           static_cast<int> (bytes.getSize()), fileTag);

    if (! root.isValid() || root.getNumChildren() > maximumValues)
        return false;

    for (const auto& element : root)
    {
        if (! element.getType().toString().equalsIgnoreCase (valueTag))
            continue;

        const auto name = element[nameAttribute].toString();

        if (name.isEmpty())
            continue;

        if (element.getNumChildren() > 0)
        {
            if (auto xml = element.getChild (0).createXml())
                values.set (name, xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
        }
        else
        {
            values.set (name, element[valueAttribute].toString());
        }
    }

    return true;
}

// The text that JUCE's PropertiesFile writes for these values.
juce::MemoryBlock formatValues (const juce::StringPairArray& values)
{
    juce::XmlElement document (fileTag);

    for (int i = 0; i < values.size(); ++i)
    {
        auto* element = document.createNewChildElement (valueTag);
        element->setAttribute (nameAttribute, values.getAllKeys()[i]);

        // A value that reads as XML is stored as an element, as JUCE does.
        if (auto child = juce::parseXML (values.getAllValues()[i]))
            element->addChildElement (child.release());
        else
            element->setAttribute (valueAttribute, values.getAllValues()[i]);
    }

    juce::MemoryOutputStream text;
    document.writeTo (text, {});
    return text.getMemoryBlock();
}

bool writeAll (int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const auto written = ::write (fd, data, size);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
        {
            if (written == 0)
                errno = EIO;

            return false;
        }

        data += written;
        size -= static_cast<size_t> (written);
    }

    return true;
}

// Puts the bytes in the file's place through a new file beside it, renamed over it once it is
// whole on disk: until then the old file stays as it was. Gives why it could not.
juce::Result replaceFile (const juce::File& file, const juce::MemoryBlock& bytes)
{
    const auto folder = file.getParentDirectory();

    if (const auto made = folder.createDirectory(); made.failed())
        return juce::Result::fail (folder.getFullPathName() + ": " + made.getErrorMessage());

    struct stat old {};
    const auto hasOld = ::lstat (file.getFullPathName().toRawUTF8(), &old) == 0;

    if (hasOld && S_ISDIR (old.st_mode))
        return juce::Result::fail (describe (EISDIR));

    juce::String temporary;
    auto fd = -1;

    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt)
    {
        temporary = folder.getChildFile ("." + file.getFileName() + "-"
                                         + juce::String::toHexString (juce::Random::getSystemRandom().nextInt())
                                         + ".tmp").getFullPathName();
        fd = ::open (temporary.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);

        if (fd < 0 && errno != EEXIST)
            break;
    }

    if (fd < 0)
        return juce::Result::fail (describe (errno));

    // The old file's permissions carry over (a file made private stays private).
    if (hasOld && S_ISREG (old.st_mode))
        ::fchmod (fd, old.st_mode & 0777);

    auto failure = 0;

    if (! writeAll (fd, static_cast<const char*> (bytes.getData()), bytes.getSize()) || ::fsync (fd) != 0)
        failure = errno;

    if (::close (fd) != 0 && failure == 0)
        failure = errno;

    if (failure == 0 && ::rename (temporary.toRawUTF8(), file.getFullPathName().toRawUTF8()) != 0)
        failure = errno;

    if (failure == 0)
        return juce::Result::ok();

    ::unlink (temporary.toRawUTF8());
    return juce::Result::fail (describe (failure));
}

// Renames without replacing anything that is already there.
bool renameToFreeName (const juce::File& from, const juce::File& to)
{
   #if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (::renameat2 (AT_FDCWD, from.getFullPathName().toRawUTF8(), AT_FDCWD, to.getFullPathName().toRawUTF8(),
                     RENAME_NOREPLACE) == 0)
        return true;

    // Only file systems without the flag fall through to the plain rename.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
   #endif

    if (to.exists() || to.isSymbolicLink())
    {
        errno = EEXIST;
        return false;
    }

    return ::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0;
}
} // namespace

SettingsFile::SettingsFile (juce::File fileToUse)
    : juce::PropertySet (false), file (std::move (fileToUse))
{
}

juce::String SettingsFile::load()
{
    const juce::ScopedLock scopedLock (getLock());
    auto& values = getAllProperties();
    values.clear();
    changed = false;
    mustLeaveFile = false;

    const auto contents = readWholeFile (file);

    if (! contents.exists)
        return {};

    if (contents.unreadable.isNotEmpty())
        return setAside ("could not be read (" + contents.unreadable + ")", "unreadable");

    juce::StringPairArray read (false); // keys are told apart by case, as in JUCE's file

    if (! parseValues (contents.bytes, read))
        return setAside ("is damaged (cut short, or not a settings file)", "damaged");

    values = read;
    return {};
}

juce::String SettingsFile::setAside (const juce::String& problem, const juce::String& suffix)
{
    auto lastError = EEXIST;

    for (int n = 1; n <= 9; ++n)
    {
        const auto kept = file.getSiblingFile (file.getFileName() + "." + suffix + (n > 1 ? "." + juce::String (n) : ""));

        if (renameToFreeName (file, kept))
            return "The settings file " + file.getFullPathName() + " " + problem + ". It is kept as " + kept.getFullPathName()
                 + ", and Tollivane starts from its default settings.";

        lastError = errno;

        if (lastError != EEXIST && lastError != ENOTEMPTY)
            break;
    }

    mustLeaveFile = true;
    return "The settings file " + file.getFullPathName() + " " + problem + ", and could not be moved aside ("
         + describe (lastError) + "). It is left as it is: Tollivane starts from its default settings "
         + "and will not save over it.";
}

juce::Result SettingsFile::saveIfNeeded()
{
    const juce::ScopedLock scopedLock (getLock());
    return changed ? save() : juce::Result::ok();
}

juce::Result SettingsFile::save()
{
    const juce::ScopedLock scopedLock (getLock());
    const auto failed = [this] (const juce::String& reason)
    {
        return juce::Result::fail ("The settings could not be saved to " + file.getFullPathName() + ": " + reason + ".");
    };

    if (mustLeaveFile)
        return failed ("the file there could not be read, and is left as it is");

    if (const auto written = replaceFile (file, formatValues (getAllProperties())); written.failed())
        return failed (written.getErrorMessage());

    changed = false;
    return juce::Result::ok();
}
} // namespace tollivane

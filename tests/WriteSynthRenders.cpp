// Writes the synthesiser's render fixture: run it from a build of the engine whose sound the
// fixture is to keep, then commit tests/data/synth-renders.
#include "SynthRenders.h"

#include <juce_core/juce_core.h>

#include <cstdio>

int main (int argc, char** argv)
{
    using namespace tollivane::test::renders;

    const juce::File directory (argc > 1 ? juce::String (argv[1]) : juce::String (fixtureDirectory()));
    directory.createDirectory();
    juce::String manifest;

    for (const auto& scenario : scenarios())
    {
        const auto result = render (scenario);

        if (! result.channelsAgree)
        {
            std::fprintf (stderr, "%s: the channels differ\n", scenario.name.c_str());
            return 1;
        }

        const auto kept = windows (result.samples);
        juce::MemoryBlock bytes (kept.data(), kept.size() * sizeof (float));
        directory.getChildFile (scenario.name + ".f32").replaceWithData (bytes.getData(), bytes.getSize());

        manifest << juce::String (scenario.name) << ' ' << static_cast<int> (result.samples.size()) << ' '
                 << juce::String::toHexString (static_cast<juce::int64> (hashBits (result.samples))) << '\n';
        std::printf ("%s: %d samples, %d kept\n", scenario.name.c_str(), static_cast<int> (result.samples.size()),
                     static_cast<int> (kept.size()));
    }

    directory.getChildFile ("manifest.txt").replaceWithText (manifest);
    return 0;
}

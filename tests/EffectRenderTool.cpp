// Writes the frog-voice effect's scenario renders, or compares the current engine with
// renders written before:
//
//   tollivane_effect_render write <directory> [stride]    (stride 1: whole renders)
//   tollivane_effect_render compare <directory> [stride]
//   tollivane_effect_render hashes <directory>            (the exact bits of the current engine)
//
// The stored fixture is `write tests/data/effect-renders` with the default stride and
// `hashes tests/data/effect-renders`, both made by the engine whenever its sound is meant to
// change (last: the DC blocker moved inside the output soft clip). To compare with an older
// engine in full, build this tool at that commit, write with stride 1 into a scratch directory,
// and compare from the new build with stride 1.
//
// compare exits with 0 when every render is bit-identical, 1 when some differ but every
// sample is within 1e-5 and the error energy below -100 dB, and 2 otherwise.

#include "EffectRenders.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main (int argc, char** argv)
{
    using namespace tollivane::test;

    const std::string command = argc > 1 ? argv[1] : "";

    if (argc < 3 || (command != "write" && command != "compare" && command != "hashes"))
    {
        std::fprintf (stderr, "usage: %s write|compare|hashes <directory> [stride]\n", argv[0]);
        return 2;
    }

    const std::string directory = argv[2];

    if (command == "hashes")
    {
        std::map<std::string, uint64_t> hashes;

        for (const auto& scenario : effectScenarios())
            hashes[scenario.name] = renderHash (renderEffectScenario (scenario));

        return writeHashes (hashesPath (directory), hashes) ? 0 : 2;
    }

    const int stride = argc > 3 ? std::max (1, std::atoi (argv[3])) : fixtureStride;
    int worst = 0;

    for (const auto& scenario : effectScenarios())
    {
        const auto samples = fixtureSamples (renderEffectScenario (scenario), stride);
        const auto path = fixturePath (directory, scenario);

        if (command == "write")
        {
            if (! writeFixture (path, samples))
            {
                std::fprintf (stderr, "cannot write %s\n", path.c_str());
                return 2;
            }

            std::printf ("%-36s %zu samples\n", scenario.name.c_str(), samples.size());
            continue;
        }

        const auto d = compareRenders (samples, readFixture (path));
        const bool close = d.sameLength && d.largest <= 1.0e-5 && d.errorEnergyDb < -100.0;
        const int verdict = ! close ? 2 : d.differing > 0 ? 1 : 0;
        worst = std::max (worst, verdict);

        std::printf ("%-36s %8zu samples, %8zu differ, largest %.3g, error energy %.1f dB%s\n",
                     scenario.name.c_str(), d.samples, d.differing, d.largest, d.errorEnergyDb,
                     ! d.sameLength ? " LENGTH DIFFERS" : verdict == 2 ? " TOO FAR" : "");
    }

    return worst;
}

#include "EffectRenders.h"

#include <gtest/gtest.h>

using namespace tollivane::test;

// The stored frames were rendered when the DC blocker moved inside the output soft clip. A
// change that moves a result by an ulp can flip one step of the quantiser (2^15.125 per unit) or
// move an onset across its threshold, which re-times a random draw of the Warp: a sample then
// moves by up to about 1e-4. Anything larger is a change of sound.
TEST (FrogVoiceEffectRenders, EveryScenarioSoundsAsItDidWhenItsFramesWereStored)
{
    for (const auto& scenario : effectScenarios())
    {
        SCOPED_TRACE (scenario.name);
        const auto reference = readFixture (fixturePath (TOLLIVANE_EFFECT_RENDERS_DIR, scenario));
        ASSERT_FALSE (reference.empty());

        const auto d = compareRenders (fixtureSamples (renderEffectScenario (scenario)), reference);
        EXPECT_TRUE (d.sameLength);
        EXPECT_LE (d.largest, 2.0e-4);
        EXPECT_LT (d.errorEnergyDb, -80.0);
    }
}

// Work that is only reordered or shared must give the same bits as before, to the last sample,
// with the baseline instructions and with AVX2 (where the processor has it).
// After a change that is meant to move the sound, `tollivane_effect_render hashes` rewrites them.
TEST (FrogVoiceEffectRenders, EveryScenarioKeepsItsExactBits)
{
    const auto hashes = readHashes (hashesPath (TOLLIVANE_EFFECT_RENDERS_DIR));
    ASSERT_EQ (hashes.size(), effectScenarios().size());

    for (const auto& scenario : effectScenarios())
    {
        const auto stored = hashes.find (scenario.name);
        ASSERT_NE (stored, hashes.end()) << scenario.name;

        for (const bool wide : { false, true })
            EXPECT_EQ (renderHash (renderEffectScenario (scenario, wide)), stored->second) << scenario.name << (wide ? " wide" : " baseline");
    }
}

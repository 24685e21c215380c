#include "EffectRenders.h"

#include <gtest/gtest.h>

using namespace tollivane::test;

// The fixture was rendered by the effect before its speed work; only a correctly rounded tanh
// in place of the C library's may move a sample, and then by ulps.
TEST (FrogVoiceEffectRenders, EveryScenarioStaysWithinRoundingOfTheStoredRender)
{
    for (const auto& scenario : effectScenarios())
    {
        SCOPED_TRACE (scenario.name);
        const auto reference = readFixture (fixturePath (TOLLIVANE_EFFECT_RENDERS_DIR, scenario));
        ASSERT_FALSE (reference.empty());

        const auto d = compareRenders (fixtureSamples (renderEffectScenario (scenario)), reference);
        EXPECT_TRUE (d.sameLength);
        EXPECT_LE (d.largest, 1.0e-5);
        EXPECT_LT (d.errorEnergyDb, -100.0);
    }
}

#include "SynthRenders.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <sstream>
#include <tuple>

namespace
{
using namespace tollivane::test::renders;

struct Stored
{
    int numSamples = 0;
    uint64_t hash = 0;
    std::vector<float> windows;
};

std::map<std::string, Stored> loadFixture()
{
    std::map<std::string, Stored> fixture;
    const juce::File directory (fixtureDirectory());
    std::istringstream manifest (directory.getChildFile ("manifest.txt").loadFileAsString().toStdString());
    std::string name, hash;
    int numSamples = 0;

    while (manifest >> name >> numSamples >> hash)
    {
        auto& stored = fixture[name];
        stored.numSamples = numSamples;
        stored.hash = std::stoull (hash, nullptr, 16);

        juce::MemoryBlock bytes;
        directory.getChildFile (name + ".f32").loadFileAsData (bytes);
        stored.windows.resize (bytes.getSize() / sizeof (float));
        std::memcpy (stored.windows.data(), bytes.getData(), stored.windows.size() * sizeof (float));
    }

    return fixture;
}

class SynthRenders : public ::testing::TestWithParam<std::tuple<size_t, bool>>
{
protected:
    static void SetUpTestSuite() { fixture = loadFixture(); }
    static std::map<std::string, Stored> fixture;
};

std::map<std::string, Stored> SynthRenders::fixture;

// The synthesiser as it is now against the renders kept in the fixture, on either instruction
// set: the same bits, or, where a correctly rounded function has replaced another, every kept
// sample within 1e-5 and the error more than 100 dB below the signal.
TEST_P (SynthRenders, MatchTheFixture)
{
    const auto [index, wideInstructions] = GetParam();
    const auto& scenario = scenarios()[index];
    SCOPED_TRACE (scenario.name);

    const auto found = fixture.find (scenario.name);
    ASSERT_NE (found, fixture.end()) << "not in the fixture";
    const auto& stored = found->second;

    const auto result = render (scenario, wideInstructions);
    EXPECT_TRUE (result.channelsAgree);
    ASSERT_EQ (static_cast<int> (result.samples.size()), stored.numSamples);

    const auto kept = windows (result.samples);
    ASSERT_EQ (kept.size(), stored.windows.size());

    double signal = 0.0, error = 0.0, largest = 0.0;
    size_t differing = 0;

    for (size_t i = 0; i < kept.size(); ++i)
    {
        const double reference = stored.windows[i];
        const double difference = static_cast<double> (kept[i]) - reference;
        signal += reference * reference;
        error += difference * difference;
        largest = std::max (largest, std::abs (difference));
        if (kept[i] != stored.windows[i])
            ++differing;
    }

    // A fixture of silence would prove nothing.
    ASSERT_GT (signal / static_cast<double> (kept.size()), 1.0e-4);

    const double errorDb = error > 0.0 ? 10.0 * std::log10 (error / signal) : -std::numeric_limits<double>::infinity();
    RecordProperty ("largest_difference", std::to_string (largest));
    RecordProperty ("error_db", std::to_string (errorDb));
    RecordProperty ("differing_samples", std::to_string (differing));

    EXPECT_LE (largest, 1.0e-5);
    EXPECT_LT (errorDb, -100.0);
    EXPECT_EQ (hashBits (result.samples), stored.hash) << "not bit-identical: " << differing << " of " << kept.size()
                                                       << " kept samples differ, largest by " << largest << ", error "
                                                       << errorDb << " dB";
}

INSTANTIATE_TEST_SUITE_P (Scenarios, SynthRenders,
                          ::testing::Combine (::testing::Range<size_t> (0, scenarios().size()), ::testing::Bool()),
                          [] (const ::testing::TestParamInfo<std::tuple<size_t, bool>>& scenario) {
                              auto name = scenarios()[std::get<0> (scenario.param)].name;
                              std::replace (name.begin(), name.end(), '-', '_');
                              return name + (std::get<1> (scenario.param) ? "_wide" : "_baseline");
                          });
} // namespace

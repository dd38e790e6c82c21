/*
 * Turns a factory preset, picked by its index in a constant table, into parameter writes.
 * loadFactory() checks the index, writes the entry's settings, spreads its pattern string over the
 * step parameters with levelOf(), and ends by naming the preset in the state tree. Between calls
 * the manager keeps nothing but its reference to that state.
 */
#include "presets/FactoryBank.h"

#include <cstring>

namespace kavrel
{
// Only a reference is kept, so the state has to outlive the manager.
PresetManager::PresetManager (juce::AudioProcessorValueTreeState& state) : apvts (state) {}

// The table is built on the first call and shared from then on; C++ runs that build once even when
// several threads arrive together. The returned reference stays valid until the program ends.
const std::vector<FactoryPreset>& PresetManager::factory()
{
    // An entry's place here is the index loadFactory() takes, so inserting one in the middle moves
    // those after it. A pattern needs at least one character, since its length is the divisor when
    // the steps are filled.
    static const std::vector<FactoryPreset> bank{
        { "Init (All Open)", kavrel::rateIndex ("1/16"), 16, 1.0f, 2.0f, 30.0f, "################" },
        { "Classic Trance 16th", kavrel::rateIndex ("1/16"), 16, 1.0f, 2.0f, 25.0f, "#.##.##.#.##.##." },
        { "Offbeat Pump", kavrel::rateIndex ("1/16"), 16, 1.0f, 3.0f, 60.0f, "..#...#...#...#." },
        { "Uplifting Chop", kavrel::rateIndex ("1/16"), 16, 1.0f, 2.0f, 20.0f, "##.##.##.##.##.#" },
        { "Psy Gallop", kavrel::rateIndex ("1/16"), 16, 1.0f, 1.0f, 15.0f, "#..##.##..##.##." },
        { "Rolling Bass 16ths", kavrel::rateIndex ("1/16"), 16, 0.8f, 2.0f, 30.0f, "#+#+#+#+#+#+#+#+" },
        { "Ghost Note Groove", kavrel::rateIndex ("1/16"), 16, 1.0f, 2.0f, 25.0f, "#-+-#-+-#-+-#-+-" },
        { "Hard Stab", kavrel::rateIndex ("1/16"), 16, 1.0f, 0.5f, 12.0f, "#.#..#.#..#.#.#." },
        { "Gated Pad 1/8", kavrel::rateIndex ("1/8"), 8, 0.9f, 12.0f, 90.0f, "#.##.#.#" },
        { "Smooth Swell", kavrel::rateIndex ("1/16"), 16, 0.7f, 30.0f, 120.0f, "####....####...." },
        { "Triplet Bounce", kavrel::rateIndex ("1/8T"), 12, 1.0f, 4.0f, 40.0f, "#.##.##.##.#" },
        { "Stutter 1/32", kavrel::rateIndex ("1/32"), 16, 1.0f, 0.5f, 8.0f, "#.#.#.#.####...." },
        { "Uplifting Sidechain", kavrel::rateIndex ("1/16"), 16, 1.0f, 12.0f, 80.0f, "#..............." },
        { "Uplifting 8th Gate", kavrel::rateIndex ("1/8"), 8, 0.85f, 8.0f, 120.0f, "#.#.#.#." },
        { "Uplifting Triplet Pad", kavrel::rateIndex ("1/8T"), 12, 0.75f, 15.0f, 140.0f, "#..#..#..#.." },
        { "Uplifting Breathe Pad", kavrel::rateIndex ("1/16"), 16, 0.6f, 40.0f, 200.0f, "##....##....##.." },
        { "Uplifting Lead Chop", kavrel::rateIndex ("1/16"), 16, 0.95f, 2.0f, 30.0f, "##.#.##.##.#.##." },
        { "Uplifting Pluck Gate", kavrel::rateIndex ("1/16"), 16, 1.0f, 1.0f, 18.0f, "#.#.#.#.#.#.#.#." },
        { "Uplifting Chord Chop", kavrel::rateIndex ("1/16"), 16, 0.95f, 3.0f, 45.0f, "##..##..##..##.." },
        { "Uplifting Riser Gate", kavrel::rateIndex ("1/16"), 16, 0.75f, 40.0f, 180.0f, "##....##....##.." },
        { "Psy Rolling Bass", kavrel::rateIndex ("1/16T"), 12, 1.0f, 1.0f, 15.0f, "#+#+#+#+#+#+" },
        { "Psy Full-On Roll", kavrel::rateIndex ("1/16"), 16, 1.0f, 1.0f, 12.0f, "#+#+#+#+#+#+#+#+" },
        { "Psy Bass Groove", kavrel::rateIndex ("1/16"), 16, 1.0f, 1.5f, 20.0f, "#-+#-+#-+#-+#-+-" },
        { "Psy Kick Chop", kavrel::rateIndex ("1/16"), 16, 1.0f, 0.5f, 8.0f, "#..............." },
        { "Psy Stab", kavrel::rateIndex ("1/32"), 16, 1.0f, 0.5f, 10.0f, "#.#.#.#.#.#.#.#." },
        { "Psy Acid Line", kavrel::rateIndex ("1/16"), 16, 1.0f, 1.0f, 18.0f, "#..#.#..#..#.#.." },
        { "Psy Bass Triple Roll", kavrel::rateIndex ("1/16T"), 12, 1.0f, 0.8f, 10.0f, "#+#+#+#+#+#+" },
        { "Psy Hi-Hat Gate", kavrel::rateIndex ("1/32"), 16, 0.9f, 0.5f, 6.0f, "#.#.#.#.#.#.#.#." },
        { "Psy Kick Layer Chop", kavrel::rateIndex ("1/16"), 16, 1.0f, 0.5f, 8.0f, "#...#...#...#..." },
        { "Prog Pad Gate", kavrel::rateIndex ("1/16"), 16, 0.55f, 60.0f, 250.0f, "#...#...#...#..." },
        { "Prog 8th Groove", kavrel::rateIndex ("1/8"), 8, 0.9f, 5.0f, 50.0f, "#.#.#.#." },
        { "Prog Stab", kavrel::rateIndex ("1/16"), 16, 0.95f, 3.0f, 40.0f, "#...#...#...#..." },
        { "Prog Deep Pump", kavrel::rateIndex ("1/8"), 8, 0.85f, 8.0f, 100.0f, "#...#..." },
        { "Tech Bass Chop", kavrel::rateIndex ("1/16"), 16, 1.0f, 1.0f, 15.0f, "#.#.#.#.#.#.#.#." },
        { "Tech Perc Gate", kavrel::rateIndex ("1/16"), 16, 0.85f, 2.0f, 25.0f, "#..#..#..#..#..#" },
        { "Tech Stab", kavrel::rateIndex ("1/16"), 16, 1.0f, 1.0f, 12.0f, "##..##..##..##.." },
        { "Tech Pluck Stab", kavrel::rateIndex ("1/16"), 16, 1.0f, 2.0f, 20.0f, "#.#.#.#.#.#.#.#." },
        { "Classic 16th Acentos", kavrel::rateIndex ("1/16"), 16, 1.0f, 2.0f, 25.0f, "#+.#+.#+.#+.#+." },
        { "Breathing Gate", kavrel::rateIndex ("1/16"), 16, 0.7f, 80.0f, 300.0f, "##....##....##.." },
        { "Stutter FX", kavrel::rateIndex ("1/32"), 16, 1.0f, 0.5f, 6.0f, "###.####.###.##." },
        { "Offbeat Modern", kavrel::rateIndex ("1/16"), 16, 1.0f, 4.0f, 50.0f, "..#...#...#...#." },
        { "Reverse Swell Gate", kavrel::rateIndex ("1/16"), 16, 0.8f, 90.0f, 250.0f, "..#...#...#...#." },
        { "Hard Trance Stab", kavrel::rateIndex ("1/16"), 16, 1.0f, 1.0f, 15.0f, "#..##..#..##..#." },
    };

    return bank;
}

// A rest is whatever has no case of its own, the table's '.' included, so a mistyped character
// silences its step instead of failing.
float PresetManager::levelOf (char patternCharacter) noexcept
{
    switch (patternCharacter)
    {
        case '#': return 1.0f;
        case '+': return 0.65f;
        case '-': return 0.35f;
        default: return 0.0f;
    }
}

void PresetManager::loadFactory (int index)
{
    const auto& bank = factory();

    // A negative index has to be turned away before the cast to size_t below, which would make -1
    // a huge number. Leaving here keeps the preset name as well as the parameters.
    if (index < 0 || index >= static_cast<int> (bank.size()))
        return;

    const auto& preset = bank[static_cast<size_t> (index)];

    // An id the state does not know is passed over, and the other writes still go ahead.
    const auto write = [this] (const juce::String& id, float plainValue)
    {
        if (auto* parameter = apvts.getParameter (id))
            kavrel::writeWithGesture (*parameter, plainValue);
    };

    write (ParamIDs::rate, static_cast<float> (preset.rate));
    write (ParamIDs::numSteps, static_cast<float> (preset.steps));
    write (ParamIDs::depth, preset.depth);
    write (ParamIDs::attack, preset.attack);
    write (ParamIDs::release, preset.release);
    // The table has no field for sync, so every preset sets it to 0; otherwise the result would
    // depend on the setting before the load.
    write (ParamIDs::sync, 0.0f);

    const auto patternLength = static_cast<int> (std::strlen (preset.pattern));

    // Steps past the preset's own count are written too, so no level of the earlier setting is
    // left there if the count is raised later. Parameters count from 1 and characters from 0: with
    // an 8-character pattern, step 9 takes character (9 - 1) % 8 = 0, the first again.
    for (auto n = 1; n <= ParamIDs::numStepParams; ++n)
        write (ParamIDs::step (n), levelOf (preset.pattern[(n - 1) % patternLength]));

    // The null undo manager keeps the change of name out of the undo history.
    apvts.state.setProperty (kavrel::presetNameProperty, juce::String (preset.name), nullptr);
}
} // namespace kavrel

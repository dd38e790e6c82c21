#pragma once

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

namespace kavrel::test
{
/** How far a picture may stray from its reference in tests/reference and still look the same to a user:
    a pixel counts as different when one of its channels, alpha included, is more than `channel` out,
    and at most `share` of the pixels may differ (the odd anti-aliased edge of a shape or a glyph after a
    change of compiler). The references are drawn with the software renderer and the DejaVu Sans of
    Debian's fonts-dejavu-core, the only sans-serif face JUCE finds on a system without Verdana,
    Bitstream Vera Sans, Luxi Sans or Liberation Sans. */
struct PictureTolerance
{
    int channel = 3;
    double share = 0.0005;
};

/** Compares `picture` with tests/reference/<name>.png. On a difference it writes the picture as drawn and
    a map of the differing pixels (red) into the build tree and names them in the failure.

    With KAVREL_UPDATE_REFERENCES=1 in the environment it writes the picture as the new reference instead
    and passes, so that a deliberate change of the look is one command:
        KAVREL_UPDATE_REFERENCES=1 build/dev/tests/KavrelTests --gtest_filter='*Picture*' */
testing::AssertionResult matchesReference (const juce::Image& picture, const juce::String& name,
                                           PictureTolerance tolerance = {});

/** The typeface every text of the references was drawn in, or a failure naming the one this system uses. */
testing::AssertionResult referenceFontIsInstalled();
} // namespace kavrel::test

#pragma once

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

/** What the look-and-feel tests draw with and how they judge a pixel. */
namespace kavrel::test
{
using Painter = std::function<void (juce::Graphics&)>;

/** Draws with the software renderer into a new image, cleared to `background` first. */
inline juce::Image render (int width, int height, const Painter& painter, juce::Colour background = {})
{
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (background);
    painter (g);
    return image;
}

inline juce::String hex (juce::Colour c) { return c.toDisplayString (true); }

/** Every channel, alpha included, within `tolerance` of the expected colour. */
inline testing::AssertionResult isNear (juce::Colour actual, juce::Colour expected, int tolerance)
{
    const auto difference = juce::jmax (
        std::abs (actual.getAlpha() - expected.getAlpha()), std::abs (actual.getRed() - expected.getRed()),
        std::abs (actual.getGreen() - expected.getGreen()), std::abs (actual.getBlue() - expected.getBlue()));

    if (difference <= tolerance)
        return testing::AssertionSuccess();

    return testing::AssertionFailure() << "got " << hex (actual) << ", expected " << hex (expected) << " +/- "
                                       << tolerance;
}
/** The bounds of the pixels of `image` that `isInk` picks, empty when there are none. */
inline juce::Rectangle<int> inkBounds (const juce::Image& image, const std::function<bool (juce::Colour)>& isInk)
{
    auto left = image.getWidth(), right = -1, top = image.getHeight(), bottom = -1;

    for (auto y = 0; y < image.getHeight(); ++y)
        for (auto x = 0; x < image.getWidth(); ++x)
            if (isInk (image.getPixelAt (x, y)))
            {
                left = juce::jmin (left, x);
                right = juce::jmax (right, x);
                top = juce::jmin (top, y);
                bottom = juce::jmax (bottom, y);
            }

    return right < left ? juce::Rectangle<int>() : juce::Rectangle<int> (left, top, right - left + 1, bottom - top + 1);
}
} // namespace kavrel::test

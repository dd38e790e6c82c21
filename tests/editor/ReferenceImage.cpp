/*
 * Compares a drawn picture with a stored PNG, pixel by pixel, and hands the outcome to GoogleTest
 * as an assertion result. One environment variable decides the path: when it is set, the picture
 * is written as the reference and nothing is compared. Otherwise the reference is loaded, the
 * output of an earlier run is removed, the sizes are checked and then the pixels are counted
 * against the tolerance. Pictures go into the output folder on a mismatch and not on a pass. The
 * font check stands apart and tells whether a mismatch in text is to be expected on this system.
 */
#include "ReferenceImage.h"

#include "PngFile.h"
#include "editor/LookAndFeel.h"
#include "presets/UserPresetStore.h"

#include <cmath>
#include <cstdlib>
#include <iostream>

namespace kavrel::test
{
namespace
{
juce::File referenceFolder() { return juce::File (KAVREL_REFERENCE_DIR); }

// Beside the build's tests, never in the source tree, so that a failing run leaves the repository alone.
juce::File outputFolder() { return juce::File (KAVREL_REFERENCE_OUTPUT_DIR); }

bool updating()
{
    const auto* value = std::getenv ("KAVREL_UPDATE_REFERENCES");
    // The value is read as a number, so "1" turns updating on, while "0", an empty value or a word
    // such as "yes" leaves it off.
    return value != nullptr && juce::String (value).getIntValue() != 0;
}

bool isOpaque (const juce::Image& image)
{
    if (!image.hasAlphaChannel())
        return true;

    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);

    for (auto y = 0; y < image.getHeight(); ++y)
        for (auto x = 0; x < image.getWidth(); ++x)
            if (pixels.getPixelColour (x, y).getAlpha() != 255)
                return false;

    return true;
}

// Returns false when the folder cannot be created, without trying to write, or when the write
// itself fails. Dropping the alpha channel does not disturb a later comparison, because pixels of
// an RGB image read back with alpha 255.
bool writePng (const juce::Image& image, const juce::File& file)
{
    // An opaque picture is kept without its alpha channel, a quarter smaller in the repository.
    const auto stored = isOpaque (image) ? image.convertedToFormat (juce::Image::RGB) : image;

    return kavrel::createFolder (file.getParentDirectory()) && kavrel::tools::writePng (stored, file);
}

// Takes the largest of the four channel differences rather than their sum. Two opaque colours (10,
// 20, 30) and (14, 18, 30) are 4 apart, which is over a channel tolerance of 3. The 8-bit channels
// are widened to int before subtracting, so a negative difference does not wrap.
int channelDifference (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs (a.getAlpha() - b.getAlpha()), std::abs (a.getRed() - b.getRed()),
                       std::abs (a.getGreen() - b.getGreen()), std::abs (a.getBlue() - b.getBlue()));
}
} // namespace

//==============================================================================
testing::AssertionResult matchesReference (const juce::Image& picture, const juce::String& name,
                                           PictureTolerance tolerance)
{
    const auto referenceFile = referenceFolder().getChildFile (name + ".png");

    if (updating())
    {
        if (!writePng (picture, referenceFile))
            return testing::AssertionFailure() << "could not write the reference " << referenceFile.getFullPathName();

        std::cout << "wrote the reference " << referenceFile.getFullPathName() << "\n";
        return testing::AssertionSuccess();
    }

    // A missing file and one that cannot be decoded both give an invalid image here, and so end in
    // the same failure.
    const auto reference = juce::ImageFileFormat::loadFrom (referenceFile);

    if (!reference.isValid())
        return testing::AssertionFailure() << "there is no reference picture " << referenceFile.getFullPathName()
                                           << " (KAVREL_UPDATE_REFERENCES=1 draws it)";

    const auto actualFile = outputFolder().getChildFile (name + ".actual.png");
    const auto differenceFile = outputFolder().getChildFile (name + ".difference.png");
    // Deleted before any comparison, so that a test which now passes leaves no pictures from an
    // earlier failure behind.
    actualFile.deleteFile();
    differenceFile.deleteFile();

    // The pixel loop reads both images at the same coordinates, so unequal sizes have to end the
    // comparison here.
    if (reference.getBounds() != picture.getBounds())
    {
        writePng (picture, actualFile);
        return testing::AssertionFailure()
               << name << " is " << picture.getWidth() << " x " << picture.getHeight() << " pixels, its reference "
               << reference.getWidth() << " x " << reference.getHeight()
               << "; as drawn now: " << actualFile.getFullPathName();
    }

    const juce::Image::BitmapData drawn (picture, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData expected (reference, juce::Image::BitmapData::readOnly);
    juce::Image differences (juce::Image::RGB, picture.getWidth(), picture.getHeight(), true);
    auto numDiffering = 0;
    auto largest = 0;
    juce::Point<int> whereLargest;

    for (auto y = 0; y < picture.getHeight(); ++y)
    {
        for (auto x = 0; x < picture.getWidth(); ++x)
        {
            const auto difference = channelDifference (drawn.getPixelColour (x, y), expected.getPixelColour (x, y));

            // Tracked for pixels within the tolerance too. The strict comparison keeps the first
            // of several equal maxima, in row order.
            if (difference > largest)
            {
                largest = difference;
                whereLargest = { x, y };
            }

            if (difference > tolerance.channel)
            {
                ++numDiffering;
                differences.setPixelAt (x, y, juce::Colours::red);
            }
            else
            {
                // Matching pixels stay visible at 30 % brightness, which shows where in the
                // picture the red ones lie.
                differences.setPixelAt (x, y, drawn.getPixelColour (x, y).withMultipliedBrightness (0.3f));
            }
        }
    }

    const auto numPixels = picture.getWidth() * picture.getHeight();

    // With a share of 0.0005, a picture of 250 x 100 pixels allows 12.5 differing ones: 12 pass
    // and 13 fail.
    if ((double) numDiffering <= tolerance.share * (double) numPixels)
        return testing::AssertionSuccess();

    writePng (picture, actualFile);
    writePng (differences, differenceFile);

    return testing::AssertionFailure() << name << " looks different from its reference: " << numDiffering << " of "
                                       << numPixels << " pixels are more than " << tolerance.channel << " out (at most "
                                       << tolerance.share * 100.0 << " % may be), the most by " << largest << " at "
                                       << whereLargest.toString() << ". As drawn now: " << actualFile.getFullPathName()
                                       << ", the differences in red: " << differenceFile.getFullPathName()
                                       << ". A deliberate change of the look: rerun with KAVREL_UPDATE_REFERENCES=1";
}

testing::AssertionResult referenceFontIsInstalled()
{
    // Resolving the font to its typeface gives the face the system really supplies, which can
    // differ from the one asked for.
    const auto typeface = SVK::makeFont (12.0f, true, 0.0f).getTypefacePtr();
    const auto name = typeface != nullptr ? typeface->getName() : juce::String ("no typeface at all");

    if (name == "DejaVu Sans")
        return testing::AssertionSuccess();

    return testing::AssertionFailure() << "the reference pictures were drawn in DejaVu Sans (Debian's "
                                          "fonts-dejavu-core), but this system's sans-serif text is "
                                       << name << ": every text would differ";
}
} // namespace kavrel::test

#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kavrel::tools
{
/** Writes the image as a PNG file, beside the target first and moved over it once complete, so
    that a failed write leaves an older picture of that name whole. False when the folder is missing
    or read-only, the disk is full, or the finished file could not be moved over the target. */
inline bool writePng (const juce::Image& image, const juce::File& file)
{
    juce::TemporaryFile temporary (file);

    {
        auto stream = temporary.getFile().createOutputStream();
        juce::PNGImageFormat png;

        const auto written = stream != nullptr && png.writeImageToStream (image, *stream);

        if (written)
            stream->flush();

        if (!written || stream->getStatus().failed())
            return false;
    }

    return temporary.overwriteTargetFileWithTemporary();
}
} // namespace kavrel::tools

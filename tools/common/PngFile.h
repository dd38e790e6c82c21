#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kavrel::tools
{
enum class PngWrite
{
    written,
    notWritten, // the folder is missing or read-only, or the disk is full
    notReplaced // written, but it could not be moved over the file of that name
};

/** Writes the image as a PNG file, beside the target first and moved over it once complete, so
    that a failed write leaves an older picture of that name whole. */
inline PngWrite writePng (const juce::Image& image, const juce::File& file)
{
    juce::TemporaryFile temporary (file);

    {
        auto stream = temporary.getFile().createOutputStream();
        juce::PNGImageFormat png;

        const auto written = stream != nullptr && png.writeImageToStream (image, *stream);

        if (written)
            stream->flush();

        if (!written || stream->getStatus().failed())
            return PngWrite::notWritten;
    }

    return temporary.overwriteTargetFileWithTemporary() ? PngWrite::written : PngWrite::notReplaced;
}
} // namespace kavrel::tools

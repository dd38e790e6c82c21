/*
 * Turns float audio into a canonical WAV byte string and back, assembling and splitting integers
 * byte by byte so that the result doesn't depend on the machine's byte order. Writing builds the
 * complete file in memory before it opens the target. Reading loads the file whole, walks its
 * chunks and stops at the first audio chunk, which it can judge only by a format chunk met
 * earlier.
 */
#include "FloatWav.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

namespace kavrel::hosts
{
namespace
{
constexpr uint16_t formatIeeeFloat = 3;
constexpr uint16_t formatExtensible = 0xfffe;

void putU16 (std::string& out, uint16_t value)
{
    out.push_back (static_cast<char> (value & 0xff));
    out.push_back (static_cast<char> (value >> 8));
}

void putU32 (std::string& out, uint32_t value)
{
    for (auto shift = 0; shift < 32; shift += 8)
        out.push_back (static_cast<char> ((value >> shift) & 0xff));
}

uint32_t getU32 (const std::string& data, size_t at)
{
    uint32_t value = 0;

    // The detour through unsigned char matters where char is signed: 0xff would otherwise widen to
    // 0xffffffff and overwrite the higher bytes.
    for (auto i = 0; i < 4; ++i)
        value |= static_cast<uint32_t> (static_cast<unsigned char> (data[at + static_cast<size_t> (i)])) << (8 * i);

    return value;
}

uint16_t getU16 (const std::string& data, size_t at)
{
    return static_cast<uint16_t> (static_cast<unsigned char> (data[at])
                                  | (static_cast<unsigned char> (data[at + 1]) << 8));
}
} // namespace

bool writeFloatWav (const std::string& path, const FloatAudio& audio)
{
    const auto numChannels = static_cast<uint32_t> (audio.numChannels());
    const auto numFrames = static_cast<uint32_t> (audio.numFrames());
    const auto rate = static_cast<uint32_t> (audio.sampleRate);
    const auto dataBytes = numChannels * numFrames * 4;

    std::string out;
    out += "RIFF";
    // The RIFF size leaves out its own eight leading bytes: 4 for the WAVE tag, 8 + 16 for the
    // format chunk and 8 for the data header make 36 plus the samples.
    putU32 (out, 4 + 8 + 16 + 8 + dataBytes);
    out += "WAVEfmt ";
    putU32 (out, 16);
    putU16 (out, formatIeeeFloat);
    putU16 (out, static_cast<uint16_t> (numChannels));
    putU32 (out, rate);
    putU32 (out, rate * numChannels * 4);
    putU16 (out, static_cast<uint16_t> (numChannels * 4));
    putU16 (out, 32);
    out += "data";
    putU32 (out, dataBytes);

    // The frame count comes from the first channel, so the others must be at least as long.
    for (uint32_t frame = 0; frame < numFrames; ++frame)
        for (const auto& channel : audio.channels)
        {
            // Copying the bits keeps NaNs and negative zero exact; 0.5 becomes 0x3f000000 and is
            // stored as 00 00 00 3f.
            uint32_t bits = 0;
            std::memcpy (&bits, &channel[frame], 4);
            putU32 (out, bits);
        }

    std::ofstream file (path, std::ios::binary | std::ios::trunc);
    file.write (out.data(), static_cast<std::streamsize> (out.size()));
    return static_cast<bool> (file);
}

bool readFloatWav (const std::string& path, FloatAudio& audio, std::string& error)
{
    std::ifstream file (path, std::ios::binary);

    if (!file)
    {
        error = "cannot open " + path;
        return false;
    }

    const std::string data ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());

    if (data.size() < 12 || data.compare (0, 4, "RIFF") != 0 || data.compare (8, 4, "WAVE") != 0)
    {
        error = path + " is not a WAV file";
        return false;
    }

    uint16_t numChannels = 0, bits = 0, format = 0;
    uint32_t rate = 0;

    for (size_t at = 12; at + 8 <= data.size();)
    {
        const auto id = data.substr (at, 4);
        const auto size = static_cast<size_t> (getU32 (data, at + 4));
        const auto body = at + 8;

        // Once this has passed, reads inside the chunk need only a check against its own size.
        if (body + size > data.size())
        {
            error = path + " has a chunk that runs past its end";
            return false;
        }

        if (id == "fmt " && size >= 16)
        {
            format = getU16 (data, body);
            numChannels = getU16 (data, body + 2);
            rate = getU32 (data, body + 4);
            bits = getU16 (data, body + 14);

            // The extensible header names the real format in the first two bytes of its GUID.
            if (format == formatExtensible && size >= 26)
                format = getU16 (data, body + 24);
        }
        else if (id == "data")
        {
            // Without an earlier format chunk these values are still zero, so the file is refused
            // here too.
            if (format != formatIeeeFloat || bits != 32 || numChannels == 0)
            {
                error = path + " does not hold 32-bit float samples (format " + std::to_string (format) + ", "
                        + std::to_string (bits) + " bits)";
                return false;
            }

            // The division drops an incomplete last frame: 20 bytes of stereo give 2 frames. The
            // caller's audio is untouched until this point, so a failed read leaves it as it was.
            const auto numFrames = size / (4u * numChannels);
            audio.sampleRate = rate;
            audio.channels.assign (numChannels, std::vector<float> (numFrames));

            for (size_t frame = 0; frame < numFrames; ++frame)
                for (size_t ch = 0; ch < numChannels; ++ch)
                {
                    const auto word = getU32 (data, body + (frame * numChannels + ch) * 4);
                    std::memcpy (&audio.channels[ch][frame], &word, 4);
                }

            return true;
        }

        // Chunks start on even offsets, so an odd size is followed by a pad byte: a 5-byte body at
        // 20 puts the next chunk at 26.
        at = body + size + (size & 1);
    }

    error = path + " has no audio data";
    return false;
}
} // namespace kavrel::hosts

#include "PluginHost.h"

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;

    if (argc < 2)
        return 2;

    juce::String error;
    auto plugin = kavrel::host::loadPlugin (juce::File (juce::CharPointer_UTF8 (argv[1])), 48000.0, 512, error);

    if (plugin == nullptr)
    {
        std::cerr << error << std::endl;
        return 1;
    }

    std::cout << plugin->getName() << std::endl;
    return 0;
}

#include "OutputFiles.h"
#include "Render.h"

#include <iostream>

int main (int argc, char** argv)
{
    // Fonts and images need JUCE's GUI side set up; no window is ever opened.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    kavrel::render::removeTemporaryFilesOnSignals();

    juce::StringArray arguments;

    for (auto i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    return kavrel::render::run (arguments, std::cout, std::cerr);
}

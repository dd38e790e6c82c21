#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kavrel
{
//==============================================================================
/** The standalone window's notice that the audio input is muted, in the maker's look and in plain
    words, with the button that opens the settings where it is unmuted.

    JUCE's window shows its own notice whenever its rule says the input is muted (by default, until
    the user unmutes it), and makes room for it above the editor. This banner lies over that notice:
    it takes its place and shows and hides with it, so the rule stays JUCE's. */
class InputMutedBanner final : public juce::Component, private juce::ComponentListener
{
public:
    explicit InputMutedBanner (std::function<void()> openSettings);
    ~InputMutedBanner() override;

    /** Lies over JUCE's notice in `content`, the window's content component, when it has one. */
    void cover (juce::Component& content);

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void componentVisibilityChanged (juce::Component&) override;
    void componentBeingDeleted (juce::Component&) override;
    void follow();

    juce::Label message;
    juce::TextButton settingsButton{ "SETTINGS" };
    juce::Component::SafePointer<juce::Component> jucesNotice;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InputMutedBanner)
};
} // namespace kavrel

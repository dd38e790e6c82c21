#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kavrel
{
//==============================================================================
/** The maker's monogram as the bypass switch: toggled on means bypassed. */
class LogoBypassButton : public juce::Button
{
public:
    LogoBypassButton();
    ~LogoBypassButton() override;

    /** Glowing monogram while processing; dimmed, red glow and a "BYPASS" badge while bypassed. */
    void paintButton (juce::Graphics&, bool isHighlighted, bool isDown) override;

    /** The picture drawn; while it is not a valid image the button draws nothing. */
    juce::Image logo;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LogoBypassButton)
};
} // namespace kavrel

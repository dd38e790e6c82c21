/*
 * Lays a banner over JUCE's own muted-input notice, found by looking for its label's name among
 * the content's grandchildren. The caller runs cover() once that notice exists; from then on the
 * listener callbacks for moves, sizes and visibility all end in follow(), which copies the
 * notice's state. The registration must end before the banner does, or JUCE would call a dead
 * listener.
 */
#include "formats/InputMutedBanner.h"

#include "formats/StandaloneLook.h"

namespace kavrel
{
namespace
{
// The name JUCE gives the label of its own notice, which tells the notice apart from the editor.
const juce::String jucesNoticeLabelName{ "notification" };

const juce::String bannerText{ "Input muted to avoid feedback: unmute it in Settings" };

constexpr int buttonWidth = 96, margin = 4;

// Gives the label's parent, since that is the component whose bounds and visibility count.
juce::Component* findJucesNotice (juce::Component& content)
{
    for (auto* child : content.getChildren())
        for (auto* grandChild : child->getChildren())
            if (grandChild->getName() == jucesNoticeLabelName)
                return child;

    return nullptr;
}
} // namespace

InputMutedBanner::InputMutedBanner (std::function<void()> openSettings)
{
    // Opaque components must fill their whole bounds, because JUCE skips painting what lies behind
    // them.
    setOpaque (true);
    message.setText (bannerText, juce::dontSendNotification);
    message.setFont (SVK::makeFont (12.0f, true, 0.05f));
    message.setColour (juce::Label::textColourId, SVK::Col::text);
    message.setInterceptsMouseClicks (false, false);
    settingsButton.onClick = std::move (openSettings);

    addAndMakeVisible (message);
    addAndMakeVisible (settingsButton);
}

InputMutedBanner::~InputMutedBanner()
{
    if (jucesNotice != nullptr)
        jucesNotice->removeComponentListener (this);
}

void InputMutedBanner::cover (juce::Component& content)
{
    if (jucesNotice != nullptr)
        jucesNotice->removeComponentListener (this);

    jucesNotice = findJucesNotice (content);

    if (jucesNotice == nullptr)
        return;

    // Added hidden, so nothing shows until follow() has copied the notice's visibility.
    content.addChildComponent (this);
    jucesNotice->addComponentListener (this);
    follow();
}

void InputMutedBanner::paint (juce::Graphics& g)
{
    if (auto* look = dynamic_cast<StandaloneLookAndFeel*> (&getLookAndFeel()))
        look->drawInputMutedBanner (g, getLocalBounds());
    else
        g.fillAll (SVK::Col::bg);
}

void InputMutedBanner::resized()
{
    // At 400 by 40 the margin leaves 392 by 32: the button takes the right 96, the text the other
    // 296.
    auto area = getLocalBounds().reduced (margin);
    settingsButton.setBounds (area.removeFromRight (buttonWidth));
    message.setBounds (area);
}

void InputMutedBanner::componentMovedOrResized (juce::Component&, bool, bool) { follow(); }
void InputMutedBanner::componentVisibilityChanged (juce::Component&) { follow(); }
void InputMutedBanner::componentBeingDeleted (juce::Component&) { jucesNotice = nullptr; }

void InputMutedBanner::follow()
{
    if (jucesNotice == nullptr)
        return;

    setBounds (jucesNotice->getBounds());
    setVisible (jucesNotice->isVisible());
    // Raised above its siblings, the notice among them, without taking keyboard focus.
    toFront (false);
}
} // namespace kavrel

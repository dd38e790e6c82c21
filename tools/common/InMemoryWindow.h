#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kavrel::tools
{
/** A desktop window that exists only in memory, so components can be shown and focused without a display. */
class HeadlessPeer : public juce::ComponentPeer
{
public:
    HeadlessPeer (juce::Component& owner, int windowStyleFlags) : juce::ComponentPeer (owner, windowStyleFlags) {}

    using juce::ComponentPeer::globalToLocal;
    using juce::ComponentPeer::localToGlobal;

    void* getNativeHandle() const override { return const_cast<HeadlessPeer*> (this); }
    void setVisible (bool) override {}
    void setTitle (const juce::String&) override {}
    void setBounds (const juce::Rectangle<int>& newBounds, bool) override { bounds = newBounds; }
    juce::Rectangle<int> getBounds() const override { return bounds; }
    juce::Point<float> localToGlobal (juce::Point<float> p) override { return p + bounds.getPosition().toFloat(); }
    juce::Point<float> globalToLocal (juce::Point<float> p) override { return p - bounds.getPosition().toFloat(); }
    void setMinimised (bool) override {}
    bool isMinimised() const override { return false; }
    void setFullScreen (bool) override {}
    bool isFullScreen() const override { return false; }
    void setIcon (const juce::Image&) override {}
    bool contains (juce::Point<int> p, bool) const override { return bounds.withZeroOrigin().contains (p); }
    OptionalBorderSize getFrameSizeIfPresent() const override { return {}; }
    juce::BorderSize<int> getFrameSize() const override { return {}; }
    bool setAlwaysOnTop (bool) override { return false; }
    void toFront (bool) override {}
    void toBehind (juce::ComponentPeer*) override {}
    bool isFocused() const override { return true; }
    void grabFocus() override {}
    void textInputRequired (juce::Point<int>, juce::TextInputTarget&) override {}
    void repaint (const juce::Rectangle<int>&) override {}
    void performAnyPendingRepaintsNow() override {}
    void setAlpha (float) override {}
    juce::StringArray getAvailableRenderingEngines() override { return { "Software Renderer" }; }

private:
    juce::Rectangle<int> bounds;
};

/** A top-level component on a peer of type Peer (a `HeadlessPeer` or one derived from it): whatever
    is added to it is showing, can take keyboard focus and can be clicked through the peer, as the
    mouse would. */
template <typename Peer>
class InMemoryWindow : public juce::Component
{
public:
    InMemoryWindow (int width, int height)
    {
        setSize (width, height);
        setVisible (true);
        addToDesktop (0);
    }

    ~InMemoryWindow() override { removeFromDesktop(); }

    juce::ComponentPeer* createNewPeer (int styleFlags, void*) override { return new Peer (*this, styleFlags); }

    /** The mouse at `position` in this window, with the left button down or up, half a second after
        the last event so that no two clicks make a double click. */
    void mouse (juce::Point<float> position, bool buttonDown)
    {
        time += 500;
        const auto mods =
            buttonDown ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys();
        getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, mods,
                                     juce::MouseInputSource::defaultPressure,
                                     juce::MouseInputSource::defaultOrientation, time);
    }

    /** The middle of `component`, in this window. */
    juce::Point<float> centreOf (juce::Component& component)
    {
        return getLocalPoint (&component, component.getLocalBounds().getCentre()).toFloat();
    }

    /** The mouse moved to `position`, pressed and released there. */
    void click (juce::Point<float> position)
    {
        mouse (position, false);
        mouse (position, true);
        mouse (position, false);
    }

    void click (juce::Component& component) { click (centreOf (component)); }

private:
    juce::int64 time = juce::Time::currentTimeMillis();
};

using HeadlessWindow = InMemoryWindow<HeadlessPeer>;
} // namespace kavrel::tools

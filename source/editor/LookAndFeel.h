#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/** The maker's reusable UI code: palette, font and look-and-feel. */
namespace SVK
{
/** The maker's palette, all fully opaque. */
namespace Col
{
inline const juce::Colour bg{ 0xff0b0b0f };
inline const juce::Colour panel{ 0xff111111 };
inline const juce::Colour metalLight{ 0xffd9d9d9 };
inline const juce::Colour metalDark{ 0xffb8b8b8 };
inline const juce::Colour gold{ 0xfff2b705 };
inline const juce::Colour goldBright{ 0xffffe600 };
inline const juce::Colour text{ 0xffeaeaea };
} // namespace Col

/** The default sans-serif typeface at `height` pixels, bold or plain, with the given extra kerning. */
juce::Font makeFont (float height, bool bold, float extraKerning);

/** The font of a button's label, and of every text that reads as one. */
inline juce::Font buttonFont() { return makeFont (13.0f, true, 0.05f); }

/** How faint a control is drawn while it does nothing: the step bars beyond the pattern, TAP while
    JACK's master sets the tempo. */
inline constexpr float disabledAlpha = 0.3f;

/** The property of a step slider that marks it as the playing step. */
inline const juce::Identifier currentStepProperty{ "current" };

//==============================================================================
/** Film-strip knobs with gold arcs, gold step bars and LEDs, dark boxes and buttons with gold accents, on
    brushed metal with recessed sections. */
class LookAndFeel : public juce::LookAndFeel_V4
{
public:
    LookAndFeel();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour, bool isHighlighted,
                               bool isDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool isHighlighted, bool isDown) override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonWidth, int buttonHeight, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::Font getLabelFont (juce::Label&) override;

    /** The lists the boxes open read in the boxes' own font, on the popup colour with the gold highlight. */
    juce::Font getPopupMenuFont() override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;

    /** A text box is faced like a combo box: dark and rounded, its outline lit while it has the focus. */
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    /** The font to type in, the one the boxes show their text in; JUCE asks no look-and-feel for it. */
    juce::Font getTextEditorFont (juce::TextEditor&) const;

    /** Step bars for `LinearBarVertical`; every other style is drawn by the base class. */
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;

    /** One frame of `knobFilmstrip` with a track and a value arc around it; only shadow and arcs without a strip. */
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float position, float startAngle,
                           float endAngle, juce::Slider&) override;

    /** A dark gradient over `area` and, with a valid `texture`, the brushed metal darkening towards its
        edges inside a light and a dark frame. */
    void drawPanelBackground (juce::Graphics&, juce::Rectangle<float> area, const juce::Image& texture) const;
    /** A darker field recessed into the metal: a lit rim and a groove along its top. */
    void drawSectionPanel (juce::Graphics&, juce::Rectangle<float> area) const;
    /** A gold hair line from `left` to `right` at `y`, brightest in the middle, in a soft glow. */
    void drawGoldDivider (juce::Graphics&, float left, float right, float y) const;
    /** The thin gold outline round a control that has the keyboard focus, just outside its `bounds`. */
    void drawFocusOutline (juce::Graphics&, juce::Rectangle<float> bounds) const;
    /** An LED of the step row: bright gold in a glow while its step plays, grey and dimmer beyond the count. */
    void drawStepLed (juce::Graphics&, juce::Rectangle<float> led, bool isPlaying, bool isActive) const;

    /** The brushed-metal background, kept beside the strip for whoever paints behind the controls. */
    juce::Image panelTexture;

    /** Square knob frames stacked top to bottom, frame 0 (the minimum) at the top. */
    juce::Image knobFilmstrip;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LookAndFeel)
};
} // namespace SVK

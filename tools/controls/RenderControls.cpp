// Renders each control of the editor in each of its looks into a PNG sheet per control, so that the
// style can be reviewed without a host: kavrel-render-controls <output folder> [scale]

#include "BinaryData.h"
#include "InMemoryWindow.h"
#include "PngFile.h"
#include "editor/PluginEditor.h"
#include "presets/UserPresetStore.h"

#include <functional>
#include <iostream>
#include <vector>

namespace
{
// Returns an invalid image both when there is no data and when no JUCE image format recognises the
// bytes, so nothing is reported here. `Sheet::paint` tests its panel with `isValid` and shows the
// bare gradient in that case.
juce::Image decode (const char* data, int size)
{
    if (data == nullptr)
        return {};

    // The last argument makes the stream read the caller's bytes in place instead of copying them.
    // That is enough because decoding finishes before the stream is destroyed.
    juce::MemoryInputStream stream (data, static_cast<size_t> (size), false);
    return juce::ImageFileFormat::loadFrom (stream);
}

//==============================================================================
/** One look of one control: either a real child component or a painter, with a caption under it. */
struct Cell
{
    juce::String caption;
    // Holds only a size when the cell is added; `layOut` fills in the position, in the sheet's
    // coordinates.
    juce::Rectangle<int> bounds;
    // Not owned, and null for a painter cell. The object has to stay alive until the sheet's
    // picture is taken.
    juce::Component* component = nullptr;
    // Empty for a component cell, which JUCE paints as a child of the sheet. Otherwise it draws
    // with (0, 0) at the cell's top left corner.
    std::function<void (juce::Graphics&)> painter;
};

/** A sheet of cells in rows, on the editor's brushed metal inside a section panel like the editor's. */
class Sheet : public juce::Component
{
public:
    Sheet (SVK::LookAndFeel& lnf, juce::Image background, int narrowestCell = 124)
        : minimumCellWidth (narrowestCell), panel (std::move (background))
    {
        // Set on the sheet alone: child components without a look-and-feel of their own inherit it
        // from their parent.
        setLookAndFeel (&lnf);
    }

    ~Sheet() override { setLookAndFeel (nullptr); }

    // Needed before the first cell, because both add methods append to `rows.back()`, which has no
    // meaning while there are no rows.
    void addRow() { rows.emplace_back(); }

    void addComponent (const juce::String& caption, juce::Component& component, int width, int height)
    {
        rows.back().push_back ({ caption, { width, height }, &component, {} });
        addAndMakeVisible (component);
    }

    // The painter is stored and runs only when the sheet is painted, so whatever it captures by
    // reference has to live until the picture has been taken.
    void addPainter (const juce::String& caption, int width, int height, std::function<void (juce::Graphics&)> painter)
    {
        rows.back().push_back ({ caption, { width, height }, nullptr, std::move (painter) });
    }

    /** Places the cells and sizes the sheet around them. */
    void layOut()
    {
        // Controls build parts of themselves (a knob's text box) from the look-and-feel they see at the time.
        sendLookAndFeelChange();

        auto y = margin + padding;
        auto widest = 0;

        // Each row takes two passes: its tallest cell has to be known before any cell can be
        // centred vertically.
        for (auto& row : rows)
        {
            auto x = margin + padding;
            auto rowHeight = 0;

            for (const auto& cell : row)
                rowHeight = juce::jmax (rowHeight, cell.bounds.getHeight());

            for (auto& cell : row)
            {
                // A narrow control gets a wider cell so that its caption has room, and is centred
                // in it. A 92 pixel box in a 124 pixel cell starting at x = 30 is placed at 30 +
                // (124 - 92) / 2 = 46.
                const auto cellWidth = juce::jmax (cell.bounds.getWidth(), minimumCellWidth);
                cell.bounds.setPosition (x + (cellWidth - cell.bounds.getWidth()) / 2,
                                         y + (rowHeight - cell.bounds.getHeight()) / 2);

                if (cell.component != nullptr)
                    cell.component->setBounds (cell.bounds);

                x += cellWidth + gap;
            }

            // `x` has already moved past a gap after the last cell, which must not count towards
            // the width.
            widest = juce::jmax (widest, x - gap);
            y += rowHeight + captionHeight + gap;
        }

        // The last row's trailing gap comes off here in the same way. For the combo box sheet,
        // three 124 pixel cells end at 438, so the width is 438 + 18 + 12 = 468; rows of 30 and 32
        // pixels bring `y` to 168, so the height is 168 - 18 + 18 + 12 = 180.
        setSize (widest + padding + margin, y - gap + padding + margin);
    }

    // Draws from back to front: gradient, metal, darkened section, then painter cells and
    // captions. Child components come on top, since JUCE paints them after their parent.
    void paint (juce::Graphics& g) override
    {
        const auto bounds = getLocalBounds().toFloat();

        g.setGradientFill (juce::ColourGradient::vertical (SVK::Col::bg, 0.0f, SVK::Col::panel, bounds.getBottom()));
        g.fillAll();

        if (panel.isValid())
        {
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            g.drawImage (panel, bounds, juce::RectanglePlacement::stretchToFit);
        }

        const auto section = bounds.reduced ((float) margin);
        g.setColour (juce::Colours::black.withAlpha (0.38f));
        g.fillRoundedRectangle (section, 8.0f);
        g.setGradientFill (juce::ColourGradient (SVK::Col::metalLight.withAlpha (0.35f), section.getTopLeft(),
                                                 SVK::Col::metalDark.withAlpha (0.10f), section.getBottomRight(),
                                                 false));
        // The half pixel inset puts the centre of the one pixel line in the middle of a pixel, so
        // that at scale 1 its straight edges aren't smeared over two.
        g.drawRoundedRectangle (section.reduced (0.5f), 8.0f, 1.0f);

        g.setFont (SVK::makeFont (10.0f, true, 0.12f));

        for (const auto& row : rows)
        {
            for (const auto& cell : row)
            {
                if (cell.painter)
                {
                    // Restores origin, clip, font and colour after the painter. Without it the
                    // caption and every later cell would be drawn shifted and clipped.
                    juce::Graphics::ScopedSaveState state (g);
                    g.setOrigin (cell.bounds.getPosition());
                    // The origin has just moved to the cell, so the clip is given from (0, 0) and
                    // not in sheet coordinates.
                    g.reduceClipRegion (cell.bounds.withZeroOrigin());
                    cell.painter (g);
                }

                const auto captionWidth = juce::jmax (cell.bounds.getWidth(), minimumCellWidth);
                // As wide as the cell was in `layOut`, so neighbouring captions can't overlap;
                // text that is too long ends in dots. It hangs from the control's own bottom edge,
                // not the row's.
                const auto captionArea =
                    juce::Rectangle<int> (cell.bounds.getCentreX() - captionWidth / 2, cell.bounds.getBottom() + 4,
                                          captionWidth, captionHeight - 4);
                g.setColour (SVK::Col::metalDark.withAlpha (0.75f));
                g.drawText (cell.caption, captionArea, juce::Justification::centredTop, true);
            }
        }
    }

private:
    static constexpr int margin = 12;
    static constexpr int padding = 18;
    static constexpr int gap = 18;
    // Includes the 4 pixels between a control and its caption, which leaves 16 for the text.
    static constexpr int captionHeight = 20;
    const int minimumCellWidth;

    juce::Image panel;
    std::vector<std::vector<Cell>> rows;
};

//==============================================================================
bool writePicture (const juce::Image& image, const juce::File& file)
{
    if (!kavrel::tools::writePng (image, file))
    {
        std::cerr << "could not write " << file.getFullPathName() << "\n";
        return false;
    }

    std::cout << file.getFullPathName() << "  " << image.getWidth() << " x " << image.getHeight() << "\n";
    return true;
}

/** The sheet as a picture, taken on a window of its own, so that a focused box looks focused.
    `focus` is given keyboard focus first. */
juce::Image snapshot (Sheet& sheet, float scale, juce::Component* focus = nullptr)
{
    kavrel::tools::HeadlessWindow window (sheet.getWidth(), sheet.getHeight());
    window.addAndMakeVisible (sheet);

    // A component can take the focus only while it is showing in a window, so this has to follow
    // `addAndMakeVisible`.
    if (focus != nullptr)
        focus->grabKeyboardFocus();

    // The scale multiplies the pixel size: a 468 x 180 sheet at scale 2 gives a 936 x 360 picture.
    const auto image = sheet.createComponentSnapshot (sheet.getLocalBounds(), true, scale);
    // The sheet belongs to the caller and outlives this window, so it is taken out before the
    // window goes.
    window.removeChildComponent (&sheet);
    return image;
}

// For sheets on which nothing needs the focus; the combo box sheet calls `snapshot` itself to pass
// the box to be focused.
bool writeSheet (Sheet& sheet, float scale, const juce::File& file)
{
    return writePicture (snapshot (sheet, scale), file);
}

/** A captioned knob column as the editor lays out its four: an 18 pixel caption over a 94 x 86 knob. */
struct KnobColumn : public juce::Component
{
    KnobColumn()
    {
        caption.setText ("DEPTH", juce::dontSendNotification);
        caption.setJustificationType (juce::Justification::centred);
        caption.setColour (juce::Label::textColourId, SVK::Col::metalDark);
        addAndMakeVisible (caption);
        addAndMakeVisible (knob);
    }

    void resized() override
    {
        auto area = getLocalBounds();
        // `removeFromTop` also shrinks `area`, so the caption has to be cut off before the knob
        // takes the rest.
        caption.setBounds (area.removeFromTop (18));
        knob.setBounds (area);
    }

    juce::Label caption;
    juce::Slider knob;
};

/** A knob set up as the editor sets up its four. */
void setUpKnob (juce::Slider& knob, double value)
{
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 80, 18);
    // Angles run clockwise from the top, in radians: 225 degrees to 495, a sweep of 270 with the
    // gap at the bottom. A value of 50 lands on 2 pi, pointing straight up.
    knob.setRotaryParameters (juce::MathConstants<float>::pi * 1.25f, juce::MathConstants<float>::pi * 2.75f, true);
    knob.setRange (0.0, 100.0, 1.0);
    knob.setTextValueSuffix (" %");
    // Comes after `setRange` because a slider limits its value to the current range, and a new
    // slider's ends at 10.
    knob.setValue (value, juce::dontSendNotification);
}

void setUpStep (juce::Slider& step, double value, bool isCurrent)
{
    step.setSliderStyle (juce::Slider::LinearBarVertical);
    step.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    step.setRange (0.0, 1.0);
    step.setValue (value, juce::dontSendNotification);
    // `juce::Slider` has no setting for a playing step, so the flag travels as a named property.
    // Drawing code that reads it has to use the same name.
    step.getProperties().set ("current", isCurrent);
}
} // namespace

//==============================================================================
int main (int argc, char* argv[])
{
    if (argc < 2)
    {
        std::cerr << "usage: kavrel-render-controls <output folder> [scale, default 2]\n";
        return 2;
    }

    // Declared ahead of all components and look-and-feels so that JUCE is running before the first
    // is made and shuts down after the last is gone.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    // Anything below 1 is raised to 1. Text that isn't a number reads as 0, so "abc" and "0.5"
    // both give 1, while "3" gives 3.
    const auto scale = argc > 2 ? juce::jmax (1.0f, juce::String (argv[2]).getFloatValue()) : 2.0f;

    if (!kavrel::createFolder (folder))
    {
        std::cerr << "could not create " << folder.getFullPathName() << "\n";
        return 1;
    }

    const auto panel = decode (BinaryData::panel_metal_png, BinaryData::panel_metal_pngSize);
    const auto strip = decode (BinaryData::knob_strip_png, BinaryData::knob_strip_pngSize);
    const auto monogram = decode (BinaryData::logo_svk_png, BinaryData::logo_svk_pngSize);

    SVK::LookAndFeel lookAndFeel;
    lookAndFeel.panelTexture = panel;
    lookAndFeel.knobFilmstrip = strip;
    // Has no filmstrip or texture set, so that one knob can be shown as it is drawn without the
    // strip.
    SVK::LookAndFeel lookAndFeelWithoutStrip;

    // Each block below writes its file on the left of `&& ok`, so a sheet that fails doesn't keep
    // the later ones from being written.
    auto ok = true;

    {
        const double values[] = { 0.0, 25.0, 50.0, 75.0, 100.0, 60.0 };
        const char* captions[] = { "minimum", "25 %", "centre", "75 %", "maximum", "without strip" };
        // Declared before the sheet, here and in the blocks below, so that the sheet, which only
        // points to its controls, is destroyed first.
        KnobColumn columns[std::size (values)];
        Sheet sheet (lookAndFeel, panel);
        sheet.addRow();

        for (size_t i = 0; i < std::size (values); ++i)
        {
            setUpKnob (columns[i].knob, values[i]);
            sheet.addComponent (captions[i], columns[i], 94, 104);
        }

        // A look-and-feel set on the knob itself wins over the one inherited from the sheet. It is
        // set before `layOut`, which makes the knobs rebuild their parts.
        columns[5].knob.setLookAndFeel (&lookAndFeelWithoutStrip);
        sheet.layOut();
        ok = writeSheet (sheet, scale, folder.getChildFile ("knob.png")) && ok;
        columns[5].knob.setLookAndFeel (nullptr);
    }

    {
        struct StepLook
        {
            const char* caption;
            double value;
            bool isCurrent;
        };

        // Resting steps above, the same steps playing below.
        const StepLook looks[] = {
            { "open", 1.0, false },          { "0.65", 0.65, false },          { "0.35", 0.35, false },
            { "closed", 0.0, false },        { "open, playing", 1.0, true },   { "0.65, playing", 0.65, true },
            { "0.35, playing", 0.35, true }, { "closed, playing", 0.0, true },
        };

        juce::Slider steps[std::size (looks)];
        Sheet sheet (lookAndFeel, panel, 100);

        for (size_t i = 0; i < std::size (looks); ++i)
        {
            // Starts a row at 0 and 4, which splits the eight looks into four resting and four
            // playing, and gives the first cell its row.
            if (i % 4 == 0)
                sheet.addRow();

            setUpStep (steps[i], looks[i].value, looks[i].isCurrent);
            sheet.addComponent (looks[i].caption, steps[i], 42, 184);
        }

        sheet.layOut();
        ok = writeSheet (sheet, scale, folder.getChildFile ("stepbar.png")) && ok;
    }

    {
        juce::ComboBox rate, rateFocused, sync, preset;

        for (auto* box : { &rate, &rateFocused })
        {
            box->addItemList (kavrel::rateLabels(), 1);
            // Item ids start at 1 because 0 means "nothing selected" in a combo box, hence the
            // index plus one.
            box->setSelectedId (kavrel::defaultRateIndex + 1, juce::dontSendNotification);
        }

        for (const auto* label : kavrel::syncLabels)
            sync.addItem (juce::String (label).toUpperCase(), sync.getNumItems() + 1);

        sync.setSelectedId (1, juce::dontSendNotification);
        preset.addItemList ({ "Init (All Open)", "Offbeat Pump" }, 1);
        preset.setSelectedId (2, juce::dontSendNotification);

        Sheet sheet (lookAndFeel, panel);
        sheet.addRow();
        sheet.addComponent ("rate", rate, 92, 30);
        sheet.addComponent ("rate, focused", rateFocused, 92, 30);
        sheet.addComponent ("sync", sync, 92, 30);
        sheet.addRow();
        sheet.addComponent ("preset", preset, 340, 32);
        sheet.layOut();

        ok = writePicture (snapshot (sheet, scale, &rateFocused), folder.getChildFile ("combo.png")) && ok;
    }

    {
        juce::TextButton random ("RANDOM"), previous ("<"), save ("SAVE"), remove ("DELETE");
        // These buttons never join the sheet, so `layOut` doesn't size them. They get the sizes of
        // their cells here, since drawing code works from the button's own bounds.
        random.setSize (120, 30);
        previous.setSize (34, 32);
        save.setSize (72, 32);
        remove.setSize (92, 32);

        // Makes a painter that calls the look-and-feel directly, because the mouse-over and
        // pressed states are arguments there and no mouse is needed. The button is captured by
        // reference and is used only while the sheet is being painted.
        const auto face = [&lookAndFeel] (juce::TextButton& button, bool isHighlighted, bool isDown)
        {
            return [&lookAndFeel, &button, isHighlighted, isDown] (juce::Graphics& g)
            {
                lookAndFeel.drawButtonBackground (g, button, button.findColour (juce::TextButton::buttonColourId),
                                                  isHighlighted, isDown);
                lookAndFeel.drawButtonText (g, button, isHighlighted, isDown);
            };
        };

        Sheet sheet (lookAndFeel, panel);
        sheet.addRow();
        sheet.addPainter ("normal", 120, 30, face (random, false, false));
        sheet.addPainter ("mouse over", 120, 30, face (random, true, false));
        sheet.addPainter ("pressed", 120, 30, face (random, true, true));
        sheet.addRow();
        sheet.addPainter ("normal", 34, 32, face (previous, false, false));
        sheet.addPainter ("mouse over", 72, 32, face (save, true, false));
        sheet.addPainter ("pressed", 92, 32, face (remove, true, true));
        sheet.layOut();
        ok = writeSheet (sheet, scale, folder.getChildFile ("buttons.png")) && ok;
    }

    {
        // `bypassed` becomes the button's toggle state, while `isHighlighted` and `isDown` are
        // handed to `paintButton` on each drawing.
        struct LogoLook
        {
            const char* caption;
            bool bypassed, isHighlighted, isDown, hasPicture;
        };

        const LogoLook looks[] = {
            { "processing", false, false, false, true },    { "hover", false, true, false, true },
            { "pressed", false, true, true, true },         { "bypassed", true, false, false, true },
            { "bypassed, hover", true, true, false, true }, { "no picture", false, false, false, false },
        };

        kavrel::LogoBypassButton buttons[std::size (looks)];
        Sheet sheet (lookAndFeel, panel);

        for (size_t i = 0; i < std::size (looks); ++i)
        {
            // Stays at the footer size for both rows; the magnified row scales the drawing, not
            // the button.
            buttons[i].setSize (46, 36);
            buttons[i].setToggleState (looks[i].bypassed, juce::dontSendNotification);

            if (looks[i].hasPicture)
                buttons[i].logo = monogram;
        }

        // The footer size first, then the same looks magnified so that the badge and the glow can be judged.
        for (const auto magnification : { 1, 3 })
        {
            sheet.addRow();

            for (size_t i = 0; i < std::size (looks); ++i)
            {
                auto& button = buttons[i];
                const auto look = looks[i];
                const auto caption = magnification == 1 ? juce::String (look.caption) : "x3";

                // `look` and `magnification` are captured by value because they are gone by the
                // time the painter runs; the button lives in the array above.
                sheet.addPainter (caption, 46 * magnification, 36 * magnification,
                                  [&button, look, magnification] (juce::Graphics& g)
                                  {
                                      // Applied inside the origin and clip that `Sheet::paint` has
                                      // set, so at 3 the 46 x 36 button fills its 138 x 108 cell
                                      // exactly.
                                      g.addTransform (juce::AffineTransform::scale ((float) magnification));
                                      button.paintButton (g, look.isHighlighted, look.isDown);
                                  });
            }
        }

        sheet.layOut();
        ok = writeSheet (sheet, scale, folder.getChildFile ("logo.png")) && ok;
    }

    // 1 if any sheet could not be written, 0 if all were; wrong usage has returned 2 before this.
    return ok ? 0 : 1;
}

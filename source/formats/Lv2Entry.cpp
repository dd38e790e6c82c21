// The LV2 module's entry points. JUCE's LV2 client does the plumbing (ports, parameters as patch
// messages, state, the editor); these entry points wrap it for the two things it gets wrong in the
// hosts people use: it reads the musical position only from time:beat, which Ardour and jalv never
// send and Carla sends as the beat of the bar, and it forgets the transport on every block without a
// report; and it writes the bypass parameter from the host's enabled port on every block, so the
// logo button and the parameter never hold. JUCE's own entry points are built under other names
// (see CMakeLists.txt) and called from here.

#include "engine/PluginProcessor.h"
#include "formats/Lv2Transport.h"

#include <lv2/core/lv2.h>

// The LV2 headers' own inline helpers do not build cleanly under our warnings.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses"
#include <lv2/atom/util.h>
#pragma GCC diagnostic pop
#include <lv2/instance-access/instance-access.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>

#include <cstring>
#include <memory>
#include <vector>

extern "C" const LV2_Descriptor* juceLv2Descriptor (uint32_t index);
extern "C" const LV2UI_Descriptor* juceLv2UiDescriptor (uint32_t index);

namespace
{
constexpr auto ardourMidnamFeature = "http://ardour.org/lv2/midnam#update";

const LV2_Descriptor& juceDescriptor() { return *juceLv2Descriptor (0); }
const LV2UI_Descriptor& juceUiDescriptor() { return *juceLv2UiDescriptor (0); }

const LV2_Feature* findFeature (const LV2_Feature* const* features, const char* uri)
{
    for (auto* const* feature = features; feature != nullptr && *feature != nullptr; ++feature)
        if (std::strcmp ((*feature)->URI, uri) == 0)
            return *feature;

    return nullptr;
}

//==============================================================================
/** One instance: JUCE's, with the ports and the play head it must not handle itself. */
struct Instance
{
    static constexpr juce::uint32 tag = 0x4b76726c; // tells our handles from anything else a host passes

    Instance (LV2_Handle inner, kavrel::KavrelProcessor& kavrel, const LV2_URID_Map& map, double sampleRate)
        : juceInstance (inner)
        , processor (kavrel)
        , transport (map)
        , sequenceType (map.map (map.handle, LV2_ATOM__Sequence))
    {
        transport.setSampleRate (sampleRate);
        processor.setPlayHead (&transport);

        // JUCE numbers its ports: the audio inputs, the audio outputs, then the atom input, the atom
        // output, latency, free-wheeling and enabled.
        const auto audioPorts =
            static_cast<uint32_t> (processor.getTotalNumInputChannels() + processor.getTotalNumOutputChannels());
        atomInputPort = audioPorts;
        enabledPort = audioPorts + 4;

        bypass = processor.apvts.getParameter (ParamIDs::bypass);
    }

    void connect (uint32_t port, void* data)
    {
        if (port == atomInputPort)
            atomInput = static_cast<const LV2_Atom_Sequence*> (data);

        // The host's enabled switch is ours to follow; JUCE sees a plug-in that is always enabled and
        // leaves the bypass parameter to the processor.
        if (port == enabledPort)
        {
            hostEnabled = static_cast<const float*> (data);
            data = &alwaysEnabled;
        }

        juceDescriptor().connect_port (juceInstance, port, data);
    }

    void activate()
    {
        transport.reset();
        juceDescriptor().activate (juceInstance);
    }

    void run (uint32_t numFrames)
    {
        followHostEnabledSwitch();
        readTransport();
        juceDescriptor().run (juceInstance, numFrames);
        transport.advance (numFrames);
    }

    /** The host's switch moves the bypass parameter when it is thrown, and only then, so the logo
        button and a host's write of the parameter hold until the switch is thrown again. */
    void followHostEnabledSwitch()
    {
        const auto enabled = hostEnabled == nullptr || *hostEnabled > 0.5f;

        if (enabled == lastHostEnabled || bypass == nullptr)
            return;

        lastHostEnabled = enabled;
        bypass->setValueNotifyingHost (enabled ? 0.0f : 1.0f);
    }

    void readTransport()
    {
        if (atomInput == nullptr || atomInput->atom.type != sequenceType
            || atomInput->atom.size < sizeof (LV2_Atom_Sequence_Body))
            return;

        for (auto* event = lv2_atom_sequence_begin (&atomInput->body);
             !lv2_atom_sequence_is_end (&atomInput->body, atomInput->atom.size, event);
             event = lv2_atom_sequence_next (event))
            transport.readEvent (*event);
    }

    const juce::uint32 magic = tag;
    const LV2_Handle juceInstance;
    kavrel::KavrelProcessor& processor;
    kavrel::lv2::Lv2Transport transport;
    const LV2_URID sequenceType;
    juce::AudioProcessorParameter* bypass = nullptr;

    uint32_t atomInputPort = 0, enabledPort = 0;
    const LV2_Atom_Sequence* atomInput = nullptr;
    const float* hostEnabled = nullptr;
    float alwaysEnabled = 1.0f;
    bool lastHostEnabled = true;
};

Instance& instanceOf (LV2_Handle handle) { return *static_cast<Instance*> (handle); }

//==============================================================================
LV2_Handle instantiate (const LV2_Descriptor*, double sampleRate, const char* bundlePath,
                        const LV2_Feature* const* features)
{
    const auto* mapFeature = findFeature (features, LV2_URID__map);

    if (mapFeature == nullptr || mapFeature->data == nullptr)
        return nullptr;

    kavrel::KavrelProcessor::takeNewestOnThisThread(); // nothing left from an instance made before
    auto* inner = juceDescriptor().instantiate (&juceDescriptor(), sampleRate, bundlePath, features);
    auto* processor = kavrel::KavrelProcessor::takeNewestOnThisThread();

    if (inner == nullptr || processor == nullptr)
    {
        if (inner != nullptr)
            juceDescriptor().cleanup (inner);

        return nullptr;
    }

    auto* instance = new Instance (inner, *processor, *static_cast<const LV2_URID_Map*> (mapFeature->data), sampleRate);

    // Only Ardour (and the hosts made from it) offers its own MIDNAM feature; Ardour 7 counts the
    // beat's fraction and the tempo in quarter notes, so the first beat it plays in 6/8 is read
    // right too. A host that counts otherwise is read its own way from its first report that shows it.
    if (findFeature (features, ardourMidnamFeature) != nullptr)
        instance->transport.expectCounting (kavrel::lv2::Lv2Transport::ardourCounting);

    return instance;
}

void cleanup (LV2_Handle handle)
{
    std::unique_ptr<Instance> instance (&instanceOf (handle));
    juceDescriptor().cleanup (instance->juceInstance);
}

//==============================================================================
LV2_State_Status saveState (LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state, uint32_t flags,
                            const LV2_Feature* const* features)
{
    const auto* juceState =
        static_cast<const LV2_State_Interface*> (juceDescriptor().extension_data (LV2_STATE__interface));
    return juceState->save (instanceOf (handle).juceInstance, store, state, flags, features);
}

LV2_State_Status restoreState (LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state,
                               uint32_t flags, const LV2_Feature* const* features)
{
    const auto* juceState =
        static_cast<const LV2_State_Interface*> (juceDescriptor().extension_data (LV2_STATE__interface));
    return juceState->restore (instanceOf (handle).juceInstance, retrieve, state, flags, features);
}

const void* extensionData (const char* uri)
{
    static const LV2_State_Interface stateInterface{ saveState, restoreState };

    if (std::strcmp (uri, LV2_STATE__interface) == 0)
        return &stateInterface;

    // Everything else (the Turtle writer of the build among it) needs no instance.
    return juceDescriptor().extension_data (uri);
}

//==============================================================================
/** JUCE's editor reaches its plug-in through instance access: it is given JUCE's instance, not ours. */
LV2UI_Handle instantiateUi (const LV2UI_Descriptor* descriptor, const char* pluginUri, const char* bundlePath,
                            LV2UI_Write_Function writeFunction, LV2UI_Controller controller, LV2UI_Widget* widget,
                            const LV2_Feature* const* features)
{
    std::vector<LV2_Feature> copies;
    std::vector<const LV2_Feature*> forwarded;

    for (auto* const* feature = features; feature != nullptr && *feature != nullptr; ++feature)
        copies.push_back (**feature);

    for (auto& feature : copies)
    {
        if (std::strcmp (feature.URI, LV2_INSTANCE_ACCESS_URI) == 0 && feature.data != nullptr)
        {
            auto* instance = static_cast<Instance*> (feature.data);

            if (instance->magic != Instance::tag)
                return nullptr;

            feature.data = instance->juceInstance;
        }

        forwarded.push_back (&feature);
    }

    forwarded.push_back (nullptr);

    return juceUiDescriptor().instantiate (descriptor, pluginUri, bundlePath, writeFunction, controller, widget,
                                           forwarded.data());
}
} // namespace

//==============================================================================
extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    if (index != 0)
        return nullptr;

    static const LV2_Descriptor descriptor{
        juceDescriptor().URI,
        instantiate,
        [] (LV2_Handle handle, uint32_t port, void* data) { instanceOf (handle).connect (port, data); },
        [] (LV2_Handle handle) { instanceOf (handle).activate(); },
        [] (LV2_Handle handle, uint32_t numFrames) { instanceOf (handle).run (numFrames); },
        [] (LV2_Handle handle) { juceDescriptor().deactivate (instanceOf (handle).juceInstance); },
        cleanup,
        extensionData,
    };

    return &descriptor;
}

extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    if (index != 0)
        return nullptr;

    static const LV2UI_Descriptor descriptor{
        juceUiDescriptor().URI,
        instantiateUi,
        juceUiDescriptor().cleanup,
        juceUiDescriptor().port_event,
        juceUiDescriptor().extension_data,
    };

    return &descriptor;
}

/*
 * Loads the built module with dlopen, enters it through its C entry points and compares what the
 * interfaces report with fixed expectations: factory data, class ids, bus layout and parameter
 * ids. The HostModule fixture repeats the loading for each test, and its TearDown undoes the steps
 * in reverse. Tests that need live objects get them from create(), which passes in the fixture's
 * hostContext and leaves the reference in a Ref. Those Refs are locals of the test body, so they
 * give their references back before TearDown unloads the library that holds the objects' code.
 */
#include "HostTestHelpers.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <dlfcn.h>

#include <array>
#include <cstring>

// These tests talk to the module through the bare VST3 interfaces, byte for byte, as a host other
// than JUCE's sees it: the identity fields a host stores in its projects must never drift.
namespace kavrel::test
{
namespace
{
using namespace Steinberg;

using ClassId = std::array<unsigned char, 16>;

// Hosts store the class identifier in their projects: a new value would be a different plug-in.
constexpr ClassId componentClassId{ 0xAB, 0xCD, 0xEF, 0x01, 0x91, 0x82, 0xFA, 0xEB,
                                    'S',  'R',  'V',  'K',  'K',  'v',  'r',  'l' };
// Differs from the component's id only in bytes 4 to 7; the first four and the last eight are the
// same, so compare the middle when a failure message prints one of them.
constexpr ClassId controllerClassId{ 0xAB, 0xCD, 0xEF, 0x01, 0x12, 0x34, 0xAB, 0xCD,
                                     'S',  'R',  'V',  'K',  'K',  'v',  'r',  'l' };

// JUCE 7.0.5 carries VST3 SDK 3.7.2 and writes its version string into every class entry.
constexpr const char* sdkVersion = "VST 3.7.2";

// The id refers to one of the constants above instead of copying its 16 bytes; they have static
// storage, so the reference holds for the whole run.
struct ExpectedClass
{
    const ClassId& id;
    const char* category;
};

// The order counts: a position here is also the index given to the factory, so the component must
// be class 0 and the controller class 1.
const std::array<ExpectedClass, 2> expectedClasses{ {
    { componentClassId, "Audio Module Class" },
    { controllerClassId, "Component Controller Class" },
} };

// Compares raw bytes, not text: a zero byte does not end the comparison, and id must point to at
// least 16 readable bytes.
bool sameId (const char* id, const ClassId& expected)
{
    return std::memcmp (id, expected.data(), expected.size()) == 0;
}

juce::String hexOf (const char* id)
{
    // The size comes from TUID because id is a plain pointer here, whose own sizeof would be that
    // of an address.
    return juce::String::toHexString (id, static_cast<int> (sizeof (TUID))).toUpperCase();
}

// Both character types are 16 bits wide, so only the pointer type changes. The text must end in a
// zero, which is where the copy into the String stops.
juce::String fromVst (const Vst::TChar* text)
{
    return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (text)));
}

//==============================================================================
/** Holds one reference to a VST3 object and gives it back at the end of the scope. */
template <typename Interface>
class Ref
{
public:
    Ref() = default;
    ~Ref() { reset(); }

    // A copy would hold the same pointer without a reference of its own, and the object would be
    // released twice.
    Ref (const Ref&) = delete;
    Ref& operator= (const Ref&) = delete;

    Interface* operator->() const noexcept { return object; }
    Interface* get() const noexcept { return object; }
    // For calls that write an already counted reference through a void**. It does not release what
    // is held, so pass only an empty Ref, or the earlier reference is lost.
    void** receive() noexcept { return reinterpret_cast<void**> (&object); }

    // Clears the pointer after the release, so that the destructor finds nothing left to do after
    // an explicit reset.
    void reset()
    {
        if (object != nullptr)
            object->release();

        object = nullptr;
    }

private:
    Interface* object = nullptr;
};

// VST3 objects are destroyed through release(), never through a base pointer, so the SDK's
// interfaces have no virtual destructor.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wnon-virtual-dtor")

/** The least a host offers a module: a name, and no objects of its own to create. */
class MinimalHost final : public Vst::IHostApplication
{
public:
    // Answers for the base interface and IHostApplication only. A pointer handed out this way
    // normally carries a new reference, but the fixed counts below leave nothing to add. The
    // comparison takes its length from TUID because an array parameter is really a pointer.
    tresult PLUGIN_API queryInterface (const TUID interfaceId, void** obj) override
    {
        if (std::memcmp (interfaceId, FUnknown_iid, sizeof (TUID)) == 0
            || std::memcmp (interfaceId, Vst::IHostApplication_iid, sizeof (TUID)) == 0)
        {
            *obj = this;
            return kResultOk;
        }

        *obj = nullptr;
        return kNoInterface;
    }

    // Lives on the test's stack, longer than anything the module makes.
    uint32 PLUGIN_API addRef() override { return 1; }
    // Never returns 0 and frees nothing: the object's lifetime belongs to the fixture, whatever
    // the module counts.
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        const auto text = juce::String ("Kavrel host tests").toUTF16();
        std::memcpy (name, text.getAddress(), (text.length() + 1) * sizeof (Vst::TChar));
        return kResultOk;
    }

    // Clears the pointer as well as returning a failure, so a caller that looks only at the
    // pointer also sees that nothing was made.
    tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
    {
        *obj = nullptr;
        return kResultFalse;
    }
};

JUCE_END_IGNORE_WARNINGS_GCC_LIKE

//==============================================================================
/** Opens the module's shared library and enters it the way a Linux VST3 host does. */
class HostModule : public ::testing::Test
{
protected:
    // A failed ASSERT leaves this method at once; GoogleTest then skips the test body but still
    // runs TearDown, which reads from the members how far the start got.
    void SetUp() override
    {
        // The bundle keeps one folder per architecture, e.g. Contents/x86_64-linux.
        const auto architectures =
            builtBundle().getChildFile ("Contents").findChildFiles (juce::File::findDirectories, false, "*-linux");
        // Exactly one is required because the next step takes the first folder found: with two
        // architectures in the bundle it could pick the one this machine cannot load.
        ASSERT_EQ (architectures.size(), 1) << "the bundle holds no module a Linux host can load";

        const auto library = architectures.getFirst().getChildFile ("Kavrel.so");
        // RTLD_NOW resolves the module's functions at once, so a missing one fails here and not in
        // the middle of a later call. RTLD_LOCAL keeps the module's symbols from resolving
        // references in libraries loaded afterwards.
        handle = dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE (handle, nullptr) << "a host could not open the module: " << dlerror();

        const auto moduleEntry = symbol<bool (*) (void*)> ("ModuleEntry");
        const auto getPluginFactory = symbol<IPluginFactory*(PLUGIN_API*) ()> ("GetPluginFactory");
        // Kept in a member because TearDown calls it. It is looked up and checked before the
        // module is entered, so entered being true implies that this pointer is not null.
        moduleExit = symbol<bool (*)()> ("ModuleExit");
        ASSERT_TRUE (moduleEntry != nullptr && getPluginFactory != nullptr && moduleExit != nullptr)
            << "a Linux host cannot find the module's entry points";

        // Stays false when the module refuses, and TearDown then leaves out the matching
        // ModuleExit.
        entered = moduleEntry (handle);
        ASSERT_TRUE (entered) << "the module refused to start";

        // Asked for only after ModuleEntry has succeeded. The fixture owns the returned reference
        // and releases it in TearDown.
        factory = getPluginFactory();
        ASSERT_NE (factory, nullptr) << "the module hands the host no factory";
    }

    // The order matters: the factory is released while the module is still running, then the
    // module is told to exit, and only then is its code unmapped.
    void TearDown() override
    {
        if (factory != nullptr)
            factory->release();

        if (entered)
        {
            // EXPECT and not ASSERT, so that a failed exit is reported and the library is still
            // closed below.
            EXPECT_TRUE (moduleExit()) << "the module failed to shut down when the host unloaded it";
        }

        if (handle != nullptr)
            dlclose (handle);
    }

    // Gives null for a name the library does not export. Nothing checks that Function matches the
    // real signature, so the caller must spell it correctly.
    template <typename Function>
    Function symbol (const char* name) const
    {
        // POSIX guarantees that a symbol's address converts to a function pointer.
        Function function = nullptr;
        auto* address = dlsym (handle, name);
        std::memcpy (&function, &address, sizeof (function));
        return function;
    }

    /** Creates a class of the module and initialises it as a host does. */
    template <typename Interface>
    void create (const ClassId& id, const TUID interfaceId, Ref<Interface>& object)
    {
        // Both identifiers travel as 16 raw bytes behind a character pointer, not as text. An
        // ASSERT leaves only this helper, so callers must ask HasFatalFailure() before they use
        // the object.
        ASSERT_EQ (factory->createInstance (reinterpret_cast<const char*> (id.data()), interfaceId, object.receive()),
                   kResultOk)
            << "the host cannot create class " << hexOf (reinterpret_cast<const char*> (id.data()));
        ASSERT_EQ (object->initialize (&hostContext), kResultOk) << "the class refused to initialise";
    }

    // The defaults of these members mean "not reached yet", which is what TearDown tests for.
    void* handle = nullptr;
    bool entered = false;
    bool (*moduleExit)() = nullptr;
    IPluginFactory* factory = nullptr;
    // As a member of the fixture it is destroyed after TearDown, so it is still there when the
    // module exits and is unloaded.
    MinimalHost hostContext;
};

//==============================================================================
TEST_F (HostModule, FactoryNamesTheMaker)
{
    PFactoryInfo info;
    ASSERT_EQ (factory->getFactoryInfo (&info), kResultOk);

    EXPECT_STREQ (info.vendor, "Sarvik") << "the host files Kavrel under the wrong maker";
    EXPECT_STREQ (info.url, KAVREL_COMPANY_WEBSITE) << "the host links to the wrong web site";
    EXPECT_STREQ (info.email, "") << "the host shows a contact address the maker does not publish";
    // Compares the whole flag word, so an additional flag fails the test just as a missing
    // kUnicode does.
    EXPECT_EQ (info.flags, PFactoryInfo::kUnicode)
        << "hosts would read the narrow class names instead of the Unicode ones";
}

TEST_F (HostModule, ListsTheEffectAndItsController)
{
    // Ends the test on a mismatch, since the loop below relies on both lists having the same
    // length.
    ASSERT_EQ (factory->countClasses(), static_cast<int32> (expectedClasses.size()))
        << "a host scan finds extra or missing classes in the module";

    for (size_t i = 0; i < expectedClasses.size(); ++i)
    {
        const auto& expected = expectedClasses[i];
        SCOPED_TRACE (expected.category);

        PClassInfo info;
        ASSERT_EQ (factory->getClassInfo (static_cast<int32> (i), &info), kResultOk);
        EXPECT_TRUE (sameId (info.cid, expected.id))
            << "class id " << hexOf (info.cid) << ": projects saved with Kavrel would no longer find it";
        EXPECT_STREQ (info.category, expected.category) << "the host mistakes what the class is for";
        EXPECT_STREQ (info.name, "Kavrel") << "the host lists the plug-in under the wrong name";
        EXPECT_EQ (info.cardinality, PClassInfo::kManyInstances) << "the host allows too few instances";
    }
}

TEST_F (HostModule, ClassEntriesCarryVendorVersionAndSdk)
{
    Ref<IPluginFactory2> factory2;
    ASSERT_EQ (factory->queryInterface (IPluginFactory2_iid, factory2.receive()), kResultOk)
        << "the host cannot read sub-category and version";

    Ref<IPluginFactory3> factory3;
    // The result is not checked here, so that the IPluginFactory2 fields are still compared when
    // this interface is absent; the loop then skips the wide entries and the last line of the test
    // reports the gap.
    factory->queryInterface (IPluginFactory3_iid, factory3.receive());

    for (size_t i = 0; i < expectedClasses.size(); ++i)
    {
        SCOPED_TRACE (expectedClasses[i].category);
        const auto index = static_cast<int32> (i);

        PClassInfo2 info;
        ASSERT_EQ (factory2->getClassInfo2 (index, &info), kResultOk);
        EXPECT_TRUE (sameId (info.cid, expectedClasses[i].id));
        EXPECT_STREQ (info.subCategories, "Fx") << "the host files Kavrel outside its effects";
        EXPECT_STREQ (info.vendor, "Sarvik") << "the host shows the wrong maker";
        EXPECT_STREQ (info.version, KAVREL_VERSION) << "the host shows the wrong version";
        EXPECT_EQ (info.classFlags, 0u) << "the host treats the class as distributable or simple-mode";
        EXPECT_STREQ (info.sdkVersion, sdkVersion) << "the module was built against another VST3 SDK";

        if (factory3.get() == nullptr)
            continue;

        PClassInfoW wide;
        ASSERT_EQ (factory3->getClassInfoUnicode (index, &wide), kResultOk);
        EXPECT_TRUE (sameId (wide.cid, expectedClasses[i].id));
        EXPECT_EQ (fromVst (wide.name), "Kavrel") << "a Unicode host shows the wrong name";
        // The sub-categories stay narrow even in the Unicode entry, so they are compared directly
        // while the fields around them go through fromVst().
        EXPECT_STREQ (wide.subCategories, "Fx");
        EXPECT_EQ (fromVst (wide.vendor), "Sarvik");
        EXPECT_EQ (fromVst (wide.version), KAVREL_VERSION);
        EXPECT_EQ (fromVst (wide.sdkVersion), sdkVersion);
        EXPECT_EQ (wide.classFlags, 0u);
    }

    EXPECT_NE (factory3.get(), nullptr) << "hosts that read Unicode class names find none";
}

TEST_F (HostModule, ComponentHasOnlyAudioBusesAndNamesItsController)
{
    Ref<Vst::IComponent> component;
    create (componentClassId, Vst::IComponent_iid, component);

    // Without this, a failure inside create() would let the test go on with an object that may be
    // null or not initialised.
    if (HasFatalFailure())
        return;

    EXPECT_EQ (component->getBusCount (Vst::kEvent, Vst::kInput), 0) << "the host offers a MIDI input";
    EXPECT_EQ (component->getBusCount (Vst::kEvent, Vst::kOutput), 0) << "the host offers a MIDI output";
    EXPECT_EQ (component->getBusCount (Vst::kAudio, Vst::kInput), 1) << "the host sees no single audio input";
    EXPECT_EQ (component->getBusCount (Vst::kAudio, Vst::kOutput), 1) << "the host sees no single audio output";

    for (const auto direction : { Vst::kInput, Vst::kOutput })
    {
        Vst::BusInfo bus{};
        ASSERT_EQ (component->getBusInfo (Vst::kAudio, direction, 0, bus), kResultOk);
        // No bus arrangement has been requested before this point, so the count is the module's
        // own default.
        EXPECT_EQ (bus.channelCount, 2) << "the default track layout is not stereo";
        EXPECT_EQ (bus.busType, Vst::kMain);
    }

    TUID controller{};
    ASSERT_EQ (component->getControllerClassId (controller), kResultOk);
    // A host creates the controller from the id returned here, so it must be the same one the
    // factory lists as its second class.
    EXPECT_TRUE (sameId (controller, controllerClassId))
        << "the component names controller " << hexOf (controller) << ", so the host would show no parameters";

    // Balances the initialize() in create() and has to come before the Ref drops its reference at
    // the end of the scope.
    EXPECT_EQ (component->terminate(), kResultOk);
}

//==============================================================================
struct ExpectedHostId
{
    // Serves as the input of hostIdOf() and as the trace text, whereas title is compared with what
    // the controller reports.
    const char* paramId;
    const char* title;
};

// Listed in the controller's own order, because the position is used as the parameter index. The
// eight general parameters take 0 to 7 and step N sits at N + 7, so Step 1 is 8 and Step 16 is 23.
// Bypass must stay first: the test expects the bypass flag at index 0 and nowhere else.
const std::array<ExpectedHostId, 24> hostIds{ {
    { "bypass", "Bypass" },  { "rate", "Rate" },       { "numSteps", "Steps" }, { "depth", "Depth" },
    { "attack", "Attack" },  { "release", "Release" }, { "bpm", "BPM" },        { "sync", "Sync" },
    { "step1", "Step 1" },   { "step2", "Step 2" },    { "step3", "Step 3" },   { "step4", "Step 4" },
    { "step5", "Step 5" },   { "step6", "Step 6" },    { "step7", "Step 7" },   { "step8", "Step 8" },
    { "step9", "Step 9" },   { "step10", "Step 10" },  { "step11", "Step 11" }, { "step12", "Step 12" },
    { "step13", "Step 13" }, { "step14", "Step 14" },  { "step15", "Step 15" }, { "step16", "Step 16" },
} };

/** The id a project stores for a parameter: JUCE's hash of its string id, sign bit cleared. */
Vst::ParamID hostIdOf (const char* paramId)
{
    // The hash multiplies by 31 and adds the next character: "bpm" gives (98 * 31 + 112) * 31 +
    // 109 = 97759. Longer ids overflow 32 bits and can come out negative; the mask then drops the
    // top bit, turning 0x80000005 into 5, because VST3 parameter ids stay within 0 to 0x7FFFFFFF.
    return static_cast<Vst::ParamID> (juce::String (paramId).hashCode()) & 0x7FFFFFFFu;
}

TEST_F (HostModule, ControllerKeepsTheParameterIdsProjectsStore)
{
    Ref<Vst::IComponent> component;
    create (componentClassId, Vst::IComponent_iid, component);
    Ref<Vst::IEditController> controller;
    create (controllerClassId, Vst::IEditController_iid, controller);

    // One check covers both create() calls, since a fatal failure in either stays recorded for the
    // test.
    if (HasFatalFailure())
        return;

    // The controller learns its parameters from the component, as in any host.
    Ref<Vst::IConnectionPoint> componentPoint;
    Ref<Vst::IConnectionPoint> controllerPoint;
    ASSERT_EQ (component->queryInterface (Vst::IConnectionPoint_iid, componentPoint.receive()), kResultOk);
    ASSERT_EQ (controller->queryInterface (Vst::IConnectionPoint_iid, controllerPoint.receive()), kResultOk);
    // Each side is told about the other, and both calls must come before the parameter count is
    // read.
    controllerPoint->connect (componentPoint.get());
    componentPoint->connect (controllerPoint.get());

    // Fatal on a mismatch, because the loop uses each table position as a controller index.
    ASSERT_EQ (controller->getParameterCount(), static_cast<int32> (hostIds.size()));

    for (size_t i = 0; i < hostIds.size(); ++i)
    {
        const auto& expected = hostIds[i];
        SCOPED_TRACE (expected.paramId);

        Vst::ParameterInfo info{};
        ASSERT_EQ (controller->getParameterInfo (static_cast<int32> (i), info), kResultOk);
        EXPECT_EQ (info.id, hostIdOf (expected.paramId)) << "saved automation for this parameter would be lost";
        EXPECT_EQ (fromVst (info.title), expected.title);
        EXPECT_NE (info.flags & Vst::ParameterInfo::kCanAutomate, 0) << "the host cannot automate it";
        // Checks both directions: it fails if parameter 0 lacks the flag and also if a later
        // parameter carries it.
        EXPECT_EQ ((info.flags & Vst::ParameterInfo::kIsBypass) != 0, i == 0)
            << "the host's bypass switch drives the wrong parameter";
        EXPECT_EQ (info.flags & Vst::ParameterInfo::kIsProgramChange, 0) << "the host shows a program selector";
    }

    // A single program: the unit lists it, with nothing to switch to.
    Ref<Vst::IUnitInfo> units;
    // The units are asked of the controller, not of the component.
    ASSERT_EQ (controller->queryInterface (Vst::IUnitInfo_iid, units.receive()), kResultOk);
    // Fatal unless there is exactly one list, since index 0 is read next.
    ASSERT_EQ (units->getProgramListCount(), 1);
    Vst::ProgramListInfo programs{};
    ASSERT_EQ (units->getProgramListInfo (0, programs), kResultOk);
    EXPECT_EQ (programs.programCount, 1) << "the host sees more than the one program";

    // Undone in the reverse order of connecting, and before either object is terminated, so that
    // neither keeps a link to a peer that has shut down.
    componentPoint->disconnect (controllerPoint.get());
    controllerPoint->disconnect (componentPoint.get());
    EXPECT_EQ (controller->terminate(), kResultOk);
    EXPECT_EQ (component->terminate(), kResultOk);
}
} // namespace
} // namespace kavrel::test

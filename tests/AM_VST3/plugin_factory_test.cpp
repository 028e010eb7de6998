// The plug-in factory as a host sees it: one factory per process while referenced, two classes with their
// descriptions, instance creation by class id, and the module entries.

#include "vst3_host_rig.h"

#include "AM_VST3/AM_VST3_PluginFactory.h"
#include "support/console_capture.h"

#include <cstring>

using namespace vst3rig;

namespace
{

// Both calls return the same object and each adds a reference that the caller must give back. The
// global pointer is cleared with the last release, so a later call can't return a destroyed
// factory.
TEST(PluginFactory, OneFactoryWhileReferenced)
{
    IPluginFactory* first = GetPluginFactory();
    ASSERT_NE(first, nullptr);
    IPluginFactory* second = GetPluginFactory();
    EXPECT_EQ(first, second);
    // Two references held: one more makes three, and giving it back leaves two.
    EXPECT_EQ(first->addRef(), 3u);
    // addRef and release return the new count, which is how the test sees the references held by
    // first and second.
    EXPECT_EQ(first->release(), 2u);
    second->release();
    first->release();
    EXPECT_EQ(gPluginFactory, nullptr);

    // Released: the next call makes a fresh, working factory.
    IPtr<IPluginFactory> again = owned(GetPluginFactory());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->countClasses(), 2);
}

TEST(PluginFactory, DescribesVendorAndBothClasses)
{
    IPtr<IPluginFactory> factory = owned(GetPluginFactory());
    PFactoryInfo info;
    ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
    EXPECT_STREQ(info.vendor, "Varnel");
    // Compares just the first seven characters, so the address itself may change freely.
    EXPECT_EQ(std::strncmp(info.email, "mailto:", 7), 0);
    EXPECT_GT(std::strlen(info.url), 0u);
    EXPECT_EQ(info.flags, PFactoryInfo::kUnicode);

    // Asks the factory for the newer interface and holds a reference of its own; it is null if the
    // interface isn't supported.
    FUnknownPtr<IPluginFactory2> factory2(factory);
    ASSERT_TRUE(factory2);
    ASSERT_EQ(factory2->countClasses(), 2);
    // The order of the rows is part of the check: row i is compared with class index i, the
    // processor at 0 and the controller at 1.
    const struct {
        const FUID* cid;
        const char* category;
        const char* name;
        uint32 flags;
        const char* subCategories;
    } expected[] = {
        {&kQDX2ProcessorUID, "Audio Module Class", "QDX2", 2, "Fx|Varnel"},
        {&kQDX2ControllerUID, "Component Controller Class", "QDX2Controller", 0, ""},
    };
    for (int32 i = 0; i < 2; ++i) {
        PClassInfo2 c;
        ASSERT_EQ(factory2->getClassInfo2(i, &c), kResultOk);
        EXPECT_EQ(FUID::fromTUID(c.cid), *expected[i].cid);
        EXPECT_EQ(c.cardinality, PClassInfo::kManyInstances);
        EXPECT_STREQ(c.category, expected[i].category);
        EXPECT_STREQ(c.name, expected[i].name);
        EXPECT_EQ(c.classFlags, expected[i].flags);
        EXPECT_STREQ(c.subCategories, expected[i].subCategories);
        // The vendor is left empty per class; it is given once for the whole factory, as checked
        // above.
        EXPECT_STREQ(c.vendor, "");
        EXPECT_STREQ(c.version, "1.2.0.1");
        EXPECT_STREQ(c.sdkVersion, "VST 3.5.1");
        PClassInfo plain;
        // The older, shorter description must agree with the newer one, since a host may ask for
        // either.
        ASSERT_EQ(factory2->getClassInfo(i, &plain), kResultOk);
        EXPECT_STREQ(plain.name, expected[i].name);
    }
    // Both ids end in the product code.
    EXPECT_EQ(kQDX2ProcessorUID.getLong4(), 0x51445832u);
    EXPECT_EQ(kQDX2ControllerUID.getLong4(), 0x51445832u);

    PClassInfo2 none;
    // Valid indices are 0 and 1, so 2 is the first one past the end.
    EXPECT_EQ(factory2->getClassInfo2(2, &none), kInvalidArgument);
    EXPECT_EQ(factory2->getClassInfo2(-1, &none), kInvalidArgument);
}

TEST(PluginFactory, CreatesByClassIdAndInterface)
{
    // Declared first so that it is destroyed last, after the component and the controller made
    // below.
    ScratchDataFolder data;
    IPtr<IPluginFactory> factory = owned(GetPluginFactory());
    TUID processorId;
    TUID controllerId;
    // createInstance takes the raw 16-byte form of an id, not an FUID object.
    toTUID(kQDX2ProcessorUID, processorId);
    toTUID(kQDX2ControllerUID, controllerId);

    void* object = nullptr;
    ASSERT_EQ(factory->createInstance(processorId, IComponent::iid, &object), kResultOk);
    // The cast from void* is right only because the object was requested as IComponent, so the
    // pointer is to exactly that interface. owned adopts the reference that came with it.
    IPtr<IComponent> component = owned(static_cast<IComponent*>(object));
    // The processor names the controller class.
    TUID named;
    ASSERT_EQ(component->getControllerClassId(named), kResultOk);
    EXPECT_EQ(FUID::fromTUID(named), kQDX2ControllerUID);
    EXPECT_TRUE(FUnknownPtr<IAudioProcessor>(component));

    // object can be reused, because component already holds the processor.
    ASSERT_EQ(factory->createInstance(controllerId, IEditController::iid, &object), kResultOk);
    IPtr<IEditController> controller = owned(static_cast<IEditController*>(object));
    EXPECT_TRUE(FUnknownPtr<IMidiMapping>(controller));
    EXPECT_TRUE(FUnknownPtr<IUnitInfo>(controller));

    // A controller is no audio processor, and an unknown class is nothing: both refused, nothing leaks.
    object = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->createInstance(controllerId, IAudioProcessor::iid, &object), kNoInterface);
    EXPECT_EQ(object, nullptr);
    TUID unknown = {};
    EXPECT_EQ(factory->createInstance(unknown, IComponent::iid, &object), kNoInterface);
}

// Two entries are followed by three exits, so the last exit has no entry to match it and must
// still answer true.
TEST(PluginFactory, ModuleEntriesAnswerTrue)
{
    EXPECT_TRUE(ModuleEntry(nullptr));
    EXPECT_TRUE(ModuleEntry(nullptr));
    EXPECT_TRUE(ModuleExit());
    EXPECT_TRUE(ModuleExit());
    EXPECT_TRUE(ModuleExit()); // one exit too many is harmless
}

} // namespace

namespace
{

// Runs the same create-and-close cycle twice, once with the log variable unset and once with it
// set to 1, and compares what reaches stderr.
TEST(PluginFactory, ScanAndRunLeaveTheConsoleQuietUnlessQdx2LogAsks)
{
    ScratchDataFolder data;
    auto scanAndRun = [] {
        Instance plugin;
        // A failed assertion returns from the lambda only, which works because the lambda returns
        // nothing; the test itself goes on.
        ASSERT_NE(plugin.engine(), nullptr);
        plugin.close();
    };
    {
        // The braces around each run end this variable's scope before the next one is made, so the
        // two settings don't overlap.
        ScopedLogVariable unset(nullptr);
        EXPECT_EQ(stderrOf(scanAndRun), "");
    }
    {
        ScopedLogVariable asked("1");
        const std::string console = stderrOf(scanAndRun);
        // The captured text is added to the failure message, since a failed search alone wouldn't
        // show what was logged instead.
        EXPECT_NE(console.find("TRYING TO RETRIEVE"), std::string::npos) << console;
        EXPECT_NE(console.find("VST3 Controller received message audioPtr"), std::string::npos) << console;
    }
}

} // namespace

#pragma once
// A VST3 host's side of the editor: a plug frame that answers the Linux run loop and records resize requests (and
// may refuse them), a run loop that keeps the registered file descriptor handlers and timers (and fires them on
// request), and a component handler that records the edits and queues the performed values for the processor's
// next block, as a host does.

#include "vst3_host_rig.h"

#include "platform/ui_window.h"

#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vst3rig
{

// Editors open headless windows through this factory (AM_AGG_ViewMan::setConnectionFactory); the last connection
// made is kept to post events to it and to find its windows.
inline platform::UiHeadless* lastConnection = nullptr;
inline std::unique_ptr<platform::UiConnection> makeHeadless()
{
    auto made = std::make_unique<platform::UiHeadless>();
    lastConnection = made.get();
    return made;
}

class RunLoop : public Steinberg::Linux::IRunLoop
{
  public:
    tresult PLUGIN_API registerEventHandler(Steinberg::Linux::IEventHandler* handler,
                                            Steinberg::Linux::FileDescriptor fd) override
    {
        if (!handler)
            return kInvalidArgument;
        handlers[handler] = fd;
        return kResultOk;
    }
    tresult PLUGIN_API unregisterEventHandler(Steinberg::Linux::IEventHandler* handler) override
    {
        return handlers.erase(handler) ? kResultOk : kInvalidArgument;
    }
    tresult PLUGIN_API registerTimer(Steinberg::Linux::ITimerHandler* handler,
                                     Steinberg::Linux::TimerInterval ms) override
    {
        if (!handler)
            return kInvalidArgument;
        timers[handler] = ms;
        return kResultOk;
    }
    tresult PLUGIN_API unregisterTimer(Steinberg::Linux::ITimerHandler* handler) override
    {
        return timers.erase(handler) ? kResultOk : kInvalidArgument;
    }
    // What a host's loop does when the descriptor is readable and the timer is due.
    void run()
    {
        for (auto [handler, fd] : std::map(handlers))
            handler->onFDIsSet(fd);
        for (auto [handler, ms] : std::map(timers))
            handler->onTimer();
    }
    VST3RIG_STACK_UNKNOWN(Steinberg::Linux::IRunLoop)

    std::map<Steinberg::Linux::IEventHandler*, Steinberg::Linux::FileDescriptor> handlers;
    std::map<Steinberg::Linux::ITimerHandler*, Steinberg::Linux::TimerInterval> timers;
};

class PlugFrame : public Steinberg::IPlugFrame
{
  public:
    tresult PLUGIN_API resizeView(Steinberg::IPlugView* view, Steinberg::ViewRect* rect) override
    {
        if (!view || !rect)
            return kInvalidArgument;
        resizes.push_back(*rect);
        if (refuse)
            return kResultFalse; // the host keeps its window as it is
        return view->onSize(rect);
    }
    tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override
    {
        if (Steinberg::FUnknownPrivate::iidEqual(iid, Steinberg::Linux::IRunLoop::iid) && giveRunLoop) {
            *obj = &runLoop;
            return kResultOk;
        }
        if (Steinberg::FUnknownPrivate::iidEqual(iid, Steinberg::IPlugFrame::iid) ||
            Steinberg::FUnknownPrivate::iidEqual(iid, Steinberg::FUnknown::iid)) {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    RunLoop runLoop;
    bool giveRunLoop = true;
    bool refuse = false; // a host that answers every resizeView with kResultFalse
    std::vector<Steinberg::ViewRect> resizes;
};

class ComponentHandler : public Steinberg::Vst::IComponentHandler
{
  public:
    tresult PLUGIN_API beginEdit(Steinberg::Vst::ParamID id) override
    {
        log.push_back("begin " + std::to_string(id));
        return kResultOk;
    }
    tresult PLUGIN_API performEdit(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) override
    {
        char text[64];
        std::snprintf(text, sizeof text, "perform %u %g", static_cast<unsigned>(id), value);
        log.push_back(text);
        pending.add(id, value);
        return kResultOk;
    }
    tresult PLUGIN_API endEdit(Steinberg::Vst::ParamID id) override
    {
        log.push_back("end " + std::to_string(id));
        return kResultOk;
    }
    tresult PLUGIN_API restartComponent(Steinberg::int32) override { return kResultOk; }
    VST3RIG_STACK_UNKNOWN(Steinberg::Vst::IComponentHandler)

    // Runs one block with the performed values, as the host passes them to the processor.
    void deliver(Instance& instance)
    {
        StereoBlock block(64);
        block.data.inputParameterChanges = &pending;
        instance.processor->process(block.data);
        pending.queues.clear();
    }

    std::vector<std::string> log;
    ParamChanges pending;
};

// Makes the controller's editor view as a host does: the component handler set first, then the view made and given
// the plug frame. Null when the controller makes no view.
inline IPtr<Steinberg::IPlugView> openEditorView(Instance& instance, ComponentHandler& handler, PlugFrame& frame)
{
    instance.controller->setComponentHandler(&handler);
    IPtr<Steinberg::IPlugView> view = owned(instance.controller->createView(Steinberg::Vst::ViewType::kEditor));
    if (view)
        view->setFrame(&frame);
    return view;
}

// Tells the view it is removed and lets it go, as a host does before the plug-in goes.
inline void closeEditorView(IPtr<Steinberg::IPlugView>& view)
{
    if (view)
        view->removed();
    view = nullptr;
}

} // namespace vst3rig

#pragma once
// A VST3 host's side of the editor: a plug frame that answers the Linux run loop and records resize requests (and
// may refuse them), a run loop that keeps the registered file descriptor handlers and timers (and fires them on
// request), and a component handler (with IComponentHandler2) that records the edits, the restarts and the dirty
// marks, and queues the performed values for the processor's next block, as a host does.

#include "vst3_host_rig.h"

#include "platform/ui_window.h"

#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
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

class ComponentHandler : public Steinberg::Vst::IComponentHandler, public Steinberg::Vst::IComponentHandler2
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
        performed.emplace_back(id, value);
        pending.add(id, singlePrecision ? static_cast<float>(value) : value);
        return kResultOk;
    }
    tresult PLUGIN_API endEdit(Steinberg::Vst::ParamID id) override
    {
        log.push_back("end " + std::to_string(id));
        return kResultOk;
    }
    tresult PLUGIN_API restartComponent(Steinberg::int32 flags) override
    {
        restarts.push_back(flags);
        return kResultOk;
    }
    tresult PLUGIN_API setDirty(Steinberg::TBool state) override
    {
        if (state)
        {
            ++dirtyCalls;
            editsBeforeDirty = log.size();
        }
        return kResultOk;
    }
    tresult PLUGIN_API requestOpenEditor(Steinberg::FIDString) override { return kNotImplemented; }
    tresult PLUGIN_API startGroupEdit() override { return kNotImplemented; }
    tresult PLUGIN_API finishGroupEdit() override { return kNotImplemented; }

    tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override
    {
        using Steinberg::FUnknownPrivate::iidEqual;
        if (iidEqual(iid, Steinberg::Vst::IComponentHandler::iid) || iidEqual(iid, Steinberg::FUnknown::iid))
            *obj = static_cast<Steinberg::Vst::IComponentHandler*>(this);
        else if (iidEqual(iid, Steinberg::Vst::IComponentHandler2::iid) && offersHandler2)
            *obj = static_cast<Steinberg::Vst::IComponentHandler2*>(this);
        else
        {
            *obj = nullptr;
            return kNoInterface;
        }
        return kResultOk;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    // Forgets the edits and dirty marks seen so far.
    void clearEdits()
    {
        log.clear();
        performed.clear();
        dirtyCalls = 0;
        editsBeforeDirty = 0;
    }
    // Runs one block with the performed values, as the host passes them to the processor.
    void deliver(Instance& instance)
    {
        StereoBlock block(64);
        block.data.inputParameterChanges = &pending;
        instance.processor->process(block.data);
        pending.queues.clear();
    }
    // Shows the controller each value performed since the last call, as a host shows it its own values again
    // (with singlePrecision, as the single float it keeps).
    void showPerformed(Instance& instance)
    {
        for (const auto& [id, value] : performed)
            instance.controller->setParamNormalized(id, singlePrecision ? static_cast<float>(value) : value);
        performed.clear();
    }

    std::vector<std::string> log;
    std::vector<std::pair<Steinberg::Vst::ParamID, Steinberg::Vst::ParamValue>> performed;
    ParamChanges pending;
    std::vector<Steinberg::int32> restarts;
    int dirtyCalls = 0;
    size_t editsBeforeDirty = 0; // the edit log's length at the last setDirty(true)
    bool offersHandler2 = true;  // answers IComponentHandler2 (setDirty)
    bool singlePrecision = false; // keeps the values it is given as single floats, as some hosts do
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

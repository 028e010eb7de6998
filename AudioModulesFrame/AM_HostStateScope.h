#pragma once

// Marks the current thread as setting values the host gave (a state or chunk it loads, a parameter it sets, the
// set-up's default preset) while the object lives (nests). The changes the engine reports meanwhile are the host's
// own, not settings the plug-in changed itself that the host is to be told about. Any thread; allocates nothing.
class AM_HostStateScope
{
  public:
    AM_HostStateScope() noexcept { ++depth; }
    ~AM_HostStateScope() { --depth; }
    AM_HostStateScope(const AM_HostStateScope&) = delete;
    AM_HostStateScope& operator=(const AM_HostStateScope&) = delete;
    static bool active() noexcept { return depth > 0; }

  private:
    static thread_local constinit inline int depth = 0;
};

-- Run by tools/ardour_lanes.sh through ardour7-lua (Ardour 7's headless Lua session host); not meant to be run alone.
--
-- ardour7-lua tools/ardour_lanes.lua make SESSION-DIR NAME
--   A new 48 kHz session with one stereo track: its region is a bounce of Ardour's own noise generator (8 s), then
--   QDX2 (VST3) on it with automation lanes on Dry and the first Pan recorded in Write mode while the transport
--   rolls over the region (as a user moving the controls), and on the first Cutoff and the first MilliSec drawn as
--   events; every lane then in Play mode; saved. Prints the plug-in's parameters as Ardour numbers them and the
--   lanes written.
-- ardour7-lua tools/ardour_lanes.lua open SESSION-DIR NAME
--   Loads the session, prints the plug-in's parameter count, the numbers this build gives Dry, Pan, Cutoff and
--   MilliSec, and every automation lane of QDX2 with the parameter it sits on, then saves it as snapshot "resaved"
--   (what the next save of that build keeps).
--
-- Lines for the shell script start with "param ", "lane " or "count "; everything else is Ardour's own log.

local mode, dir, name = arg[1], arg[2], arg[3]
assert(mode and dir and name, "usage: ardour_lanes.lua make|open SESSION-DIR NAME")

-- The lanes to write: the parameter's label as Ardour shows it (its first occurrence), recorded in Write mode or
-- drawn, and its value over the session's length (x from 0 to 1) as a fraction of the parameter's range.
local lanes = {
  { label = "Dry",      write = true, shape = function(x) return 1 - math.abs(2 * x - 1) * 0.9 end },
  { label = "Pan",      write = true, shape = function(x) return x end },
  { label = "Cutoff",   shape = function(x) return 1 - 0.8 * x end },
  { label = "MilliSec", shape = function(x) return 0.1 + 0.5 * x end },
}
local rate = 48000
local seconds = 8
local points = 17

local function qdx2_insert(route)
  local i = 0
  while true do
    local proc = route:nth_plugin(i)
    if proc:isnil() then return nil end
    if proc:name() == "QDX2" then return proc end
    i = i + 1
  end
end

local function descriptor(plugin, j)
  local _, refs = plugin:get_parameter_descriptor(j, ARDOUR.ParameterDescriptor())
  return refs[2]
end

local function print_params(plugin)
  local n, nin = plugin:parameter_count(), 0
  for j = 0, n - 1 do
    local input = plugin:parameter_is_input(j)
    if input then nin = nin + 1 end
    print(string.format("param %d %s %s", j, input and "in" or "out", plugin:parameter_label(j)))
  end
  print(string.format("count parameters=%d in=%d out=%d", n, nin, n - nin))
end

local state_names = { [ARDOUR.AutoState.Off] = "Off", [ARDOUR.AutoState.Write] = "Write",
                      [ARDOUR.AutoState.Touch] = "Touch", [ARDOUR.AutoState.Play] = "Play",
                      [ARDOUR.AutoState.Latch] = "Latch" }

local function control(proc, j)
  return proc:to_automatable():automation_control(Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, j), false)
end

-- Every parameter of the insert whose automation list holds events: number, label, direction, state, events and
-- the range of their values.
local function print_lanes(proc)
  local plugin = proc:to_insert():plugin(0)
  local found = 0
  for j = 0, plugin:parameter_count() - 1 do
    local ac = control(proc, j)
    if not ac:isnil() then
      local events, lo, hi = 0, math.huge, -math.huge
      for ev in ac:alist():events():iter() do
        events = events + 1
        lo = math.min(lo, ev.value)
        hi = math.max(hi, ev.value)
      end
      if events > 0 then
        found = found + 1
        local pd = descriptor(plugin, j)
        print(string.format("lane parameter=%d label=%s %s state=%s events=%d values=%.4f..%.4f range=%.4f..%.4f",
          j, plugin:parameter_label(j), plugin:parameter_is_input(j) and "in" or "out",
          state_names[ac:automation_state()] or tostring(ac:automation_state()),
          events, lo, hi, pd.lower, pd.upper))
      end
    end
  end
  print(string.format("count lanes=%d", found))
end

AudioEngine:set_backend("None (Dummy)", "", "")

if mode == "make" then
  assert(create_session(dir, name, rate), "cannot create the session")
  local track = Session:new_audio_track(2, 2, nil, 1, "QDX", ARDOUR.PresentationInfo.max_order,
                                        ARDOUR.TrackMode.Normal, true):front()
  local length = seconds * rate

  -- The source: Ardour's noise generator bounced into a region of the track (a file of the session).
  local noise = ARDOUR.LuaAPI.new_luaproc(Session, "ACE Noise")
  assert(not noise:isnil(), "no ACE Noise")
  assert(track:add_processor_by_index(noise, 0, nil, true) == 0, "cannot add ACE Noise")
  local region = track:bounce_range(0, length, ARDOUR.InterThreadInfo(), noise, true, "source")
  assert(not region:isnil(), "bounce failed")
  track:remove_processor(noise, nil, true)
  track:playlist():add_region(region, Temporal.timepos_t(0), 1, false, 0, 0, false)
  -- A range over the region; Lua cannot make the session range, which the export covers: the shell script turns
  -- this range into it in the saved session.
  Session:locations():add_range(Temporal.timepos_t(0), Temporal.timepos_t(length))

  local proc = ARDOUR.LuaAPI.new_plugin(Session, "QDX2", ARDOUR.PluginType.VST3, "")
  assert(not proc:isnil(), "QDX2 (VST3) not found")
  assert(track:add_processor_by_index(proc, 0, nil, true) == 0, "cannot add QDX2")
  local plugin = proc:to_insert():plugin(0)
  print_params(plugin)

  for _, lane in ipairs(lanes) do
    for k = 0, plugin:parameter_count() - 1 do
      if plugin:parameter_is_input(k) and plugin:parameter_label(k) == lane.label then lane.j = k; break end
    end
    assert(lane.j, "no parameter " .. lane.label)
    lane.pd = descriptor(plugin, lane.j)
    lane.ac = control(proc, lane.j)
    assert(not lane.ac:isnil(), "no control for " .. lane.label)
  end

  -- Drawn lanes: points over the region.
  for _, lane in ipairs(lanes) do
    if not lane.write then
      local al, cl, pd = ARDOUR.LuaAPI.plugin_automation(proc, lane.j)
      assert(not al:isnil(), "no automation list for " .. lane.label)
      for p = 0, points - 1 do
        local x = p / (points - 1)
        cl:add(Temporal.timepos_t(math.floor(x * (length - 1))), pd.lower + lane.shape(x) * (pd.upper - pd.lower),
               false, true)
      end
    end
  end

  -- Recorded lanes: one pass in Write mode over the region, the controls moved every 50 ms of the transport.
  local function value(lane, x) return lane.pd.lower + lane.shape(x) * (lane.pd.upper - lane.pd.lower) end
  local function wait_for(what, condition)
    for _ = 1, 200 do
      if condition() then return end
      ARDOUR.LuaAPI.usleep(10000)
    end
    error("the transport did not " .. what)
  end
  for _, lane in ipairs(lanes) do
    if lane.write then
      lane.ac:set_value(value(lane, 0), PBD.GroupControlDisposition.NoGroup)
      lane.ac:set_automation_state(ARDOUR.AutoState.Write)
    end
  end
  Session:request_locate(0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
  wait_for("stop at the start", function() return Session:transport_sample() == 0 and not Session:transport_rolling() end)
  Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
  wait_for("roll", function() return Session:transport_rolling() end)
  while Session:transport_sample() < length do
    local x = Session:transport_sample() / length
    for _, lane in ipairs(lanes) do
      if lane.write then lane.ac:set_value(value(lane, x), PBD.GroupControlDisposition.NoGroup) end
    end
    ARDOUR.LuaAPI.usleep(50000)
  end
  Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
  wait_for("stop", function() return not Session:transport_rolling() end)
  ARDOUR.LuaAPI.usleep(500000) -- the write pass ends in Ardour's non-real-time thread

  for _, lane in ipairs(lanes) do
    lane.ac:set_automation_state(ARDOUR.AutoState.Play)
  end
  print_lanes(proc)
  Session:save_state("", false, false, false, false, false)
  close_session()
elseif mode == "open" then
  assert(load_session(dir, name), "cannot load the session")
  local track = Session:route_by_name("QDX")
  assert(not track:isnil(), "no track QDX")
  local proc = qdx2_insert(track)
  assert(proc, "no QDX2 on the track")
  local plugin = proc:to_insert():plugin(0)
  print_params(plugin)
  -- Where this build numbers the parameters the lanes were written for.
  for _, lane in ipairs(lanes) do
    for k = 0, plugin:parameter_count() - 1 do
      if plugin:parameter_is_input(k) and plugin:parameter_label(k) == lane.label then
        print(string.format("count %s=parameter-%d", lane.label, k))
        break
      end
    end
  end
  print_lanes(proc)
  Session:save_state("resaved", false, false, false, false, false)
  close_session()
else
  error("unknown mode " .. mode)
end

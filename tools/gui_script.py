#!/usr/bin/env python3
"""Writes the product's GUI scripts in data/QDX2.data/Data/Scripts.

QDX2.txt, the script the editor opens, holds no controls: it offers the shipped look as the theme "Standard" and
reads the default theme (INCLUDE filename='default'). That is the theme named by the engine's "GFile" (the look
picked in the look menu, kept with the plug-in's state) or, without one, the script QDX2default.txt names, which
"make default" in the look menu rewrites. As shipped, QDX2default.txt names QDX2Standard.txt, the shipped look.
Its content is written here:

The editor has a header (title, preset name and value read-out, undo and redo, save button, size and theme
switch), a tab strip over the pages, the pages themselves and the output section beside them. Each page is a pane
on one layer of the pane "Pages" and groups one part of the engine: the four delay lines, their filters, the
routing matrix, the two effect slots, the two dynamics units, the two envelopes, the four LFOs, the modulation
matrix, MIDI and the preset browser. Modulation depths are small knobs beside the value they modulate; their label names the source and a
click on it picks another.

It also writes the design tools' set-up, EditorSetup.txt, which the editor reads in design mode, and draws the
images the look uses (data/QDX2.data/Data/Images).

Usage: gui_script.py            rewrites the scripts and images
       gui_script.py --check    exits with 1 when a checked-in file differs from what this writes
"""

import os
import struct
import sys
import zlib

SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "QDX2.data", "Data", "Scripts")
IMAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "QDX2.data", "Data", "Images")
# The shipped look; named apart from the files "save controls" writes (QDX2 + a pane's name), as no pane is
# called "Standard".
STANDARD = "QDX2Standard.txt"

WIDTH = 760
HEIGHT = 464
PAGES_X, PAGES_Y, PAGES_W, PAGES_H = 8, 62, 620, 394

PAGES = ["Lines", "Filters", "Matrix", "Effects", "Dynamics", "Envelopes", "LFOs", "Modulation", "MIDI", "Presets"]


class Script:
    def __init__(self):
        self.lines = []

    def comment(self, text):
        self.lines.append("")
        self.lines.append("// " + text)

    def colour(self, name, rgba):
        self.lines.append("COLOUR name='%s' rgba='%s'" % (name, rgba))

    def graphic(self, name, kind, properties):
        self.lines.append("GRAPHIC type='%s' name='%s'" % (kind, name))
        for prop, values in properties:
            for i, value in enumerate(values):
                self.lines.append("GR_PROPERTY graphic='%s' name='%s' id='%d' value='%s'" % (name, prop, i, value))

    def control(self, kind, name, x, y, w, h, parent, layer_mask=None):
        mask = "" if layer_mask is None else " layerMask='%x'" % layer_mask
        self.lines.append("CONTROL type='%s' name='%s' bounds='%g %g %g %g' parent='%s'%s"
                          % (kind, name, x, y, w, h, parent, mask))

    def prop(self, control, name, value, index=0):
        self.lines.append("PROPERTY control='%s' name='%s' id='%d' value='%s'" % (control, name, index, value))

    def colours(self, control, slots):
        for index, colour in enumerate(slots):
            if colour:
                self.prop(control, "colours", colour, index)

    def parameter(self, control, port, module, parameter):
        self.lines.append("PARAMETER control='%s' port='%s' module='%s' parameter='%s'"
                          % (control, port, module, parameter))

    def text(self):
        return "\n".join(self.lines) + "\n"


s = Script()


# ---- building blocks ----

def pane(name, x, y, w, h, parent, back="RowBack", border=None, layer_mask=None):
    s.control("Pane", name, x, y, w, h, parent, layer_mask)
    s.colours(name, [back, border or "none"])


def label(name, text, x, y, w, parent, size=9, align=1, colour="Caption", h=12):
    s.control("Label", name, x, y, w, h, parent)
    s.prop(name, "labeltext", text)
    s.prop(name, "labelTextAlignment", align)
    s.prop(name, "labelTextSize", size)
    s.prop(name, "colours", colour, 1)


def knob(name, x, y, parent, module, parameter, size=28):
    s.control("Knob", name, x, y, size, size, parent)
    for slot, graphic in enumerate(["KnobRing", "KnobArc", "KnobDot"]):
        s.prop(name, "graphics", graphic, slot)
    s.parameter(name, "Knob Value", module, parameter)


def mod_knob(name, x, y, parent, module, depth, source):
    """A depth knob whose label names its modulation source; a click on the label or the knob picks the source."""
    knob(name, x, y, parent, module, depth, size=18)
    s.parameter(name, "Menu", module, source)
    s.control("Label", name + "Src", -9, 19, 36, 10, name)
    s.prop(name + "Src", "labelTextSize", 8)
    s.prop(name + "Src", "colours", "ModText", 1)


def captioned_knob(name, caption, x, y, parent, module, parameter, modulation=None):
    """A knob with its caption above; with modulation (source, depth) a depth knob to its right."""
    if modulation:
        label(name + "Cap", caption, x - 6, y, 56, parent)
    else:
        label(name + "Cap", caption, x - 16, y, 60, parent)
    knob(name, x, y + 14, parent, module, parameter)
    if modulation:
        source, depth = modulation
        mod_knob(name + "Mod", x + 31, y + 14, parent, module, depth, source)


def display(name, x, y, w, parent, module, parameter, port="integer"):
    s.control("Display", name, x, y, w, 14, parent)
    s.colours(name, ["DisplayBack", "Frame", "DisplayText"])
    s.parameter(name, port, module, parameter)


def captioned_display(name, caption, x, y, w, parent, module, parameter, entries=None):
    """A display with its caption above; entries names the menu's values in order from the minimum, in the look's
    words (the engine names some values only by their numbers)."""
    label(name + "Cap", caption, x, y, w, parent)
    display(name, x, y + 20, w, parent, module, parameter)
    for index, entry in enumerate(entries or []):
        s.prop(name, "entryName", entry, index)


# The engine names the first three time bases and the first three filter places; their menus reach further.
TIME_BASES = ["Sync Fine", "Sync Coarse", "MilliSec F", "MilliSec C", "Note Fine", "Note Coarse"]
FILTER_PLACES = ["filt Input", "filt Feedback", "filt Output", "filt In L", "filt In R", "filt Dry L", "filt Dry R"]


def meter(name, x, y, w, h, parent, module, parameter, vertical=False):
    s.control("Meter", name, x, y, w, h, parent)
    s.colours(name, ["DisplayBack", "Frame", "Accent"])
    s.prop(name, "direction", "vertical" if vertical else "horizontal")
    s.parameter(name, "Meter Value", module, parameter)


def button(name, x, y, parent, module, parameter):
    s.control("Button On-Off", name, x, y, 26, 14, parent)
    s.colours(name, ["DisplayBack", "Frame", "DisplayText", "Accent", "PageBack"])
    s.parameter(name, "Button Value", module, parameter)


def page(index):
    """The pane of one page: on layer index of "Pages", filling it."""
    name = "Page" + PAGES[index]
    pane(name, 0, 0, PAGES_W, PAGES_H, "Pages", back="PageBack", layer_mask=1 << index)
    return name


def row(page_name, name, y, h, title, x=0, w=PAGES_W):
    pane(name, x, y, w, h, page_name)
    label(name + "Title", title, 6, 6, 400, name, size=10, align=0, colour="Title", h=14)
    return name


# ---- colours and knob graphics ----

s.lines.append("// QDX2: the shipped look. Written by tools/gui_script.py: change that and run it, not this file.")
for name, rgba in [("PageBack", "20242aff"), ("RowBack", "2b313aff"), ("Track", "4a525eff"), ("Accent", "f0a030ff"),
                   ("Light", "f2f2f2ff"), ("Caption", "c8ccd2ff"), ("Title", "f0a030ff"), ("ModText", "8fc3e8ff"),
                   ("DisplayBack", "15181dff"), ("DisplayText", "e8e8e8ff"), ("Frame", "5a6370ff"),
                   ("TabBack", "2b313aff"), ("ListBack", "181b20ff"), ("Hilite", "f0a030ff"),
                   ("HiliteText", "15181dff"), ("Grid", "3a414cff"), ("KeyHeld", "f0a03090"),
                   ("KeyHeldFrame", "804010ff"),
                   # The envelope editors' background: over a row it gives the display colour, and the editor
                   # draws its two drag-mode buttons that are not chosen under it, so they show dimmed.
                   ("EnvShade", "00000082")]:
    s.colour(name, rgba)


def knob_graphic(name, start, sweep, inner, outer, colour):
    s.graphic(name, "circ", [("width", ["28"]), ("height", ["28"]), ("angles", [start, sweep, start, "300"]),
                             ("radius", [inner, outer, inner, outer]), ("colour", [colour] * 3)])


knob_graphic("KnobRing", "-150", "300", "0.36", "0.48", "Track")
knob_graphic("KnobArc", "-150", "0", "0.36", "0.48", "Accent")
s.graphic("KnobDot", "circ", [("width", ["28"]), ("height", ["28"]), ("angles", ["0", "360", "0", "360"]),
                              ("radius", ["0.0", "0.5", "0.0", "0.5"]), ("colour", ["Light"] * 3)])


# ---- the frame: header, tabs, pages, output ----

s.comment("The editor's frame")
s.control("Pane", "Editor", 0, 0, WIDTH, HEIGHT, "root")
s.colours("Editor", ["PageBack", "Frame"])
label("Title", "QDX2", 12, 8, 60, "Editor", size=16, align=0, colour="Title", h=20)
label("Subtitle", "four line delay", 66, 13, 90, "Editor", align=0)

# The status line: the preset name while idle, the touched control's parameter and value while editing.
s.control("InfoDisplay", "Info", 170, 8, 226, 24, "Editor")
s.colours("Info", ["DisplayBack", "Frame", "DisplayText"])

# Undo and redo of the edits made in the editor. The editor lights a button (its first graphic) while it has a
# step to take back or repeat; the caption is a child, so a click on it reaches the button.
for name in ["UndoHighlight", "RedoHighlight"]:
    s.graphic(name, "rounded rect", [("width", ["34"]), ("height", ["16"]), ("colour", ["Track", "Frame"]),
                                     ("border", ["0.04"]), ("radius", ["0.1"])])
for name, caption, action, x in [("Undo", "Undo", "undo", 402), ("Redo", "Redo", "redo", 440)]:
    s.control("Button On-Off", name + "Button", x, 12, 34, 16, "Editor")
    s.colours(name + "Button", ["none", "Frame"])
    # The action's four characters as one number, the first one in the highest byte.
    s.prop(name + "Button", "ActionID", "%X" % int.from_bytes(action.encode("ascii"), "big"), 1)
    label(name + "Caption", caption, 0, 2, 34, name + "Button")

label("PresetCap", "Preset", 484, 4, 40, "Editor", align=0)
s.control("Label", "PresetName", 484, 17, 150, 14, "Editor")
s.prop("PresetName", "labelTextAlignment", 0)
s.prop("PresetName", "labelTextSize", 10)
s.prop("PresetName", "colours", "Light", 1)
s.parameter("PresetName", "Text", "PCore", "PFile")

# The save button; its caption is a child, so a click on it reaches the button.
s.control("PresetSaver", "SavePreset", 640, 12, 36, 16, "Editor")
s.colours("SavePreset", ["DisplayBack", "Frame", "DisplayText"])
label("SaveCaption", "Save", 0, 2, 36, "SavePreset", colour="Light")

label("LookCap", "Size / Theme", 682, 4, 70, "Editor")
s.control("GSwitch", "Look", 709, 17, 16, 14, "Editor")
s.colours("Look", ["Accent", "Frame"])

s.control("LayerSelector", "PageTabs", 8, 40, 744, 18, "Editor")
s.colours("PageTabs", ["TabBack", "Frame", "Caption", "Accent", "HiliteText"])

s.comment("The pages: one layer of this pane each, chosen with the tabs above and kept in the engine")
s.control("Pane", "Pages", PAGES_X, PAGES_Y, PAGES_W, PAGES_H, "Editor")
s.colours("Pages", ["PageBack", "none"])
for index, title in enumerate(PAGES):
    s.prop("Pages", "layer", title, index)
s.parameter("Pages", "LayerMem", "PCore", "PAGE")

# The output section stays beside every page.
s.comment("Output")
pane("Output", 636, PAGES_Y, 116, PAGES_H, "Editor")
label("OutputHead", "Output", 4, 6, 108, "Output", size=11, colour="Title", h=14)
for i, (name, caption, module, parameter) in enumerate([("OutDry", "Dry", "QDX2", "Dry"),
                                                        ("OutWet", "Wet", "QDX2", "Wet"),
                                                        ("OutLevel", "Level", "main", "CcOp")]):
    captioned_knob(name, caption, 44, 32 + i * 64, "Output", module, parameter)
label("OutMetersCap", "Lines", 4, 232, 108, "Output")
for line in range(1, 5):
    meter("OutRMS%d" % line, 14 + (line - 1) * 24, 250, 14, 130, "Output", "QDXc%d" % line, "RMS", vertical=True)
    label("OutRMSCap%d" % line, str(line), 14 + (line - 1) * 24, 380, 14, "Output")


# ---- page 1: the four delay lines ----

s.comment("Page: the four delay lines")
p = page(0)
for line in range(1, 5):
    module = "QDXc%d" % line
    r = row(p, "Line%d" % line, 4 + (line - 1) * 97, 92, "Line %d" % line)
    captioned_display("Input%d" % line, "Input", 6, 28, 60, r, module, "Inp")
    captioned_display("TimeBase%d" % line, "Time base", 72, 28, 64, r, module, "Tbse", TIME_BASES)
    captioned_display("Sync%d" % line, "Sync", 142, 28, 56, r, module, "Sync1")
    captioned_knob("Ratio%d" % line, "Ratio", 214, 22, r, module, "Rto", ("RTSrc", "RTMod"))
    captioned_knob("Time%d" % line, "Time", 280, 22, r, module, "MS", ("MSSrc", "MSMod"))
    captioned_knob("Tune%d" % line, "Tune", 346, 22, r, module, "Tune", ("TMSrc", "TMDpt"))
    captioned_knob("Pan%d" % line, "Pan", 412, 22, r, module, "Pan", ("PanSc", "PanDt"))
    captioned_knob("Level%d" % line, "Level", 478, 22, r, module, "Out", ("OutSc", "OutDt"))


# ---- page 2: the line filters ----

s.comment("Page: the filters of the four lines")
p = page(1)
for line in range(1, 5):
    module = "QDXc%d" % line
    r = row(p, "Filt%d" % line, 4 + (line - 1) * 97, 92, "Line %d" % line)
    captioned_display("Flow%d" % line, "Filter at", 6, 28, 72, r, module, "Flow", FILTER_PLACES)
    captioned_display("Filter%d" % line, "Type", 84, 28, 72, r, module, "FTyp")
    captioned_knob("Cutoff%d" % line, "Cutoff", 172, 22, r, module, "Cut", ("FS1", "FM1"))
    captioned_knob("Reso%d" % line, "Resonance", 242, 22, r, module, "Res")
    captioned_knob("KeyFollow%d" % line, "Key follow", 296, 22, r, module, "KeyFol")


# ---- page 3: the routing matrix ----

s.comment("Page: the feedback routing matrix")
p = page(2)
r = row(p, "Routing", 4, 92, "Routing")
captioned_display("Matrix", "Matrix", 6, 28, 96, r, "QDX2", "Mtrx")
captioned_display("FeedbackMode", "Feedback mode", 112, 28, 84, r, "QDX2", "FBMd")
captioned_knob("MasterFeedback", "Feedback", 220, 22, r, "QDX2", "FBM")
r = row(p, "UserMatrix", 101, 289, "User matrix: feedback into each line from each line")
for source in range(1, 5):
    label("FromLine%d" % source, "from %d" % source, 80 + (source - 1) * 64, 28, 56, r)
for target in range(1, 5):
    label("IntoLine%d" % target, "into Line %d" % target, 6, 60 + (target - 1) * 56, 64, r, align=0)
    for source in range(1, 5):
        # A line's own feedback is the matrix diagonal.
        name = "Feedback%d" % target if source == target else "Route%d%d" % (target, source)
        knob(name, 94 + (source - 1) * 64, 52 + (target - 1) * 56, r,
             "QDXc%d" % target, "FB%d" % source)


# ---- page 4: the two effect slots ----

s.comment("Page: the effect slots of lines 1+2 and 3+4")
p = page(3)
for slot, lines in [(1, "1+2"), (2, "3+4")]:
    r = row(p, "Effect%d" % slot, 4 + (slot - 1) * 120, 114, "Effect lines " + lines)
    captioned_display("EffectType%d" % slot, "Effect", 6, 28, 72, r, "QDX2", "Mfx%d" % slot)
    captioned_knob("SoftClip%d" % slot, "Soft clip", 96, 22, r, "QDX2", "SC%d" % slot,
                   ("SCS%d" % slot, "SCD%d" % slot))
    captioned_knob("Decimate%d" % slot, "Decimate", 162, 22, r, "QDX2", "DC%d" % slot,
                   ("DCS%d" % slot, "DCD%d" % slot))
    captioned_knob("Shift%d" % slot, "Freq shift", 228, 22, r, "QDX2", "FS%d" % slot,
                   ("FSS%d" % slot, "FSD%d" % slot))
    captioned_knob("Phase%d" % slot, "Phaser", 294, 22, r, "QDX2", "PS%d" % slot, ("PSS%d" % slot, "PSD%d" % slot))
    captioned_knob("PhaseFB%d" % slot, "Phaser fb", 360, 22, r, "QDX2", "PSF%d" % slot)
    captioned_knob("HiPass%d" % slot, "High pass", 414, 22, r, "QDX2", "HiD%d" % slot)
    captioned_knob("LoPass%d" % slot, "Low pass", 468, 22, r, "QDX2", "LoD%d" % slot)


# ---- page 5: the two dynamics units ----

s.comment("Page: the dynamics units")
p = page(4)
for unit in range(1, 3):
    r = row(p, "Dynamics%d" % unit, 4 + (unit - 1) * 120, 114, "Dynamics %d" % unit)
    captioned_display("DynMode%d" % unit, "Mode", 6, 28, 64, r, "QDX2", "DyMo%d" % unit)
    captioned_display("DynDetect%d" % unit, "Detect", 76, 28, 44, r, "QDX2", "DyPS%d" % unit)
    captioned_display("DynTarget%d" % unit, "Target", 126, 28, 44, r, "QDX2", "DyCT%d" % unit)
    label("DynLinkCap%d" % unit, "Link", 176, 28, 30, r)
    button("DynLink%d" % unit, 178, 48, r, "QDX2", "DyLk%d" % unit)
    for i, (name, caption, parameter) in enumerate([("Threshold", "Threshold", "DyTh"),
                                                    ("Ratio", "Compression", "DyCp"),
                                                    ("Attack", "Attack", "DyAt"),
                                                    ("Release", "Release", "DyRe"),
                                                    ("Gain", "Output", "DyOu")]):
        captioned_knob("Dyn%s%d" % (name, unit), caption, 232 + i * 58, 22, r, "QDX2", "%s%d" % (parameter, unit))
    label("DynGRCap%d" % unit, "Reduction", 520, 22, 80, r)
    meter("DynGR%d" % unit, 524, 42, 72, 12, r, "QDX2", "DyGr%d" % unit)


# ---- page 6: the two envelopes ----

s.comment("Page: the two multi-stage envelopes")
p = page(5)
for env in range(1, 3):
    module = "MSEG%d" % env
    r = row(p, "Env%d" % env, 4 + (env - 1) * 195, 190, "Envelope %d" % env)
    s.control("MultiStage", "EnvEdit%d" % env, 6, 24, 380, 158, r)
    s.colours("EnvEdit%d" % env, ["EnvShade", "Frame", "Light", "Accent", "Caption", "Hilite", "Grid",
                                  "Hilite", "Grid", "none", "ModText", "ModText", "Track"])
    # The drag-mode buttons in the strip along the bottom (see drag_mode_picture).
    for mode in range(3):
        s.prop("EnvEdit%d" % env, "graphics", "EnvDrag%d" % mode, 1 + mode)
    s.parameter("EnvEdit%d" % env, "MSEG%d" % env, module, "Env")
    s.parameter("EnvEdit%d" % env, "Phase%d" % env, module, "Phs")
    captioned_display("EnvTime%d" % env, "Time unit", 398, 24, 70, r, module, "TmUn")
    captioned_display("EnvTrigger%d" % env, "Trigger", 478, 24, 56, r, module, "Trig")
    for i, (name, caption, parameter) in enumerate([("Velocity", "Velocity", "Vel"), ("Attack", "Attack", "Atk"),
                                                    ("Loop", "Loop", "Lpt"), ("Release", "Release", "Rel")]):
        captioned_knob("Env%s%d" % (name, env), caption, 410 + i * 50, 84, r, module, parameter)


# ---- page 7: the four LFOs ----

s.comment("Page: the four LFOs")
p = page(6)
for lfo in range(1, 5):
    module = "LFO%d" % lfo
    r = row(p, "Lfo%d" % lfo, 4 + (lfo - 1) * 97, 92, "LFO %d" % lfo)
    captioned_display("LfoWave%d" % lfo, "Wave", 6, 28, 60, r, module, "Wave")
    captioned_display("LfoSync%d" % lfo, "Sync", 72, 28, 48, r, module, "Sync")
    captioned_display("LfoRestart%d" % lfo, "Restart", 126, 28, 48, r, module, "Trig")
    captioned_knob("LfoRate%d" % lfo, "Rate", 190, 22, r, module, "Rate", ("FMS1", "FMD1"))
    captioned_knob("LfoAmp%d" % lfo, "Amount", 252, 22, r, module, "Amp", ("DMS1", "DMD1"))
    captioned_knob("LfoPhase%d" % lfo, "Phase", 314, 22, r, module, "Phse")
    captioned_knob("LfoDelay%d" % lfo, "Delay", 354, 22, r, module, "Dly")
    for i, (name, caption, parameter) in enumerate([("Slew", "Slew", "Slew"), ("Steps", "Steps", "Nstp"),
                                                    ("User", "User wave", "UWv")]):
        label("Lfo%sCap%d" % (name, lfo), caption, 388, 8 + i * 26, 52, r, align=2)
        display("Lfo%s%d" % (name, lfo), 444, 7 + i * 26, 50, r, module, parameter)
    # The user wave's steps; while the LFO plays another wave, the trail of its output.
    s.control("GenericStep", "LfoStepEdit%d" % lfo, 500, 6, 102, 80, r)
    s.colours("LfoStepEdit%d" % lfo, ["DisplayBack", "Frame", "Accent", "Light", "Caption", "Hilite", "ModText"])
    for port, parameter in [("Steps", "Stps"), ("Meter", "Run"), ("NumSteps", "Nstp"), ("StepMode", "UWv"),
                            ("WaveMode", "USE"), ("WaveVal", "VMet")]:
        s.parameter("LfoStepEdit%d" % lfo, port, module, parameter)


# ---- page 8: the modulation matrix ----

s.comment("Page: the modulation matrix")
p = page(7)
r = row(p, "ModMatrix", 4, 240, "Modulation matrix")
for i, caption in enumerate(["Source", "Depth", "Via", "Via depth", "Target"]):
    label("ModHead%d" % i, caption, [40, 130, 180, 270, 330][i], 26, [84, 40, 84, 40, 200][i], r)
for slot in range(1, 5):
    y = 48 + (slot - 1) * 46
    label("ModSlot%d" % slot, str(slot), 6, y + 6, 24, r, size=10, colour="Title")
    display("ModSource%d" % slot, 40, y + 6, 84, r, "PCore", "MMS%d" % slot)
    knob("ModDepth%d" % slot, 136, y, r, "PCore", "MMD%d" % slot)
    display("ModVia%d" % slot, 180, y + 6, 84, r, "PCore", "MMVS%d" % slot)
    knob("ModViaDepth%d" % slot, 276, y, r, "PCore", "MMVD%d" % slot)
    display("ModTarget%d" % slot, 330, y + 6, 200, r, "PCore", "MMT%d" % slot)


# ---- page 9: MIDI ----

s.comment("Page: MIDI, tuning and groove")
p = page(8)
r = row(p, "MidiPlay", 4, 92, "Playing")
captioned_display("MidiMode", "Mode", 6, 28, 64, r, "Midi", "Mode")
captioned_knob("MidiPorta", "Glide", 90, 22, r, "Midi", "Porta")
captioned_knob("MidiPortaRange", "Glide range", 140, 22, r, "Midi", "PortRg")
captioned_display("MidiBendUp", "Bend up", 196, 28, 48, r, "Midi", "PB")
captioned_display("MidiBendDown", "Bend down", 250, 28, 52, r, "Midi", "PBD")
r = row(p, "MidiTuning", 101, 92, "Tuning")
captioned_display("MidiTranspose", "Transpose", 6, 28, 56, r, "Midi", "Trsp")
captioned_knob("MidiFine", "Fine", 82, 22, r, "Midi", "FTun")
label("MidiTuneModeCap", "Scale on", 122, 28, 56, r)
button("MidiTuneMode", 137, 48, r, "Midi", "MTunS")
label("MidiScaleCap", "Scale file", 184, 28, 120, r)
s.control("PresetSaver", "MidiScale", 184, 48, 120, 14, r)
s.colours("MidiScale", ["DisplayBack", "Frame", "DisplayText"])
s.parameter("MidiScale", "MPreset", "Midi", "MTunN")
label("MidiScaleHint", "right-click to choose", 184, 66, 120, r, size=8, colour="ModText")
r = row(p, "Groove", 198, 92, "Groove")
captioned_display("SwingBase", "Swing on", 6, 28, 64, r, "PCore", "SBase")
captioned_knob("Swing", "Swing", 90, 22, r, "PCore", "Swing")
label("SwingTriggerCap", "Retrigger", 136, 28, 60, r)
button("SwingTrigger", 153, 48, r, "PCore", "STrig")
# A click plays a note (the velocity from the height of the click); the engine's notes are lit.
r = row(p, "MidiKeys", 295, 95, "Keyboard")
KEYS_W, KEYS_H = 596, 66
s.control("Keyboard", "Keys", 6, 22, KEYS_W, KEYS_H, r)
# No background colour: it would cover the picture of the keys.
s.colours("Keys", ["none", "PageBack", "Accent"])
# The picture of the keys (an image, see keyboard_picture), and held keys lit in the accent colour: a white key
# tinted so the black keys over it show through, a black key filled. The control places a held key's graphic at
# the key's left edge at the graphic's own size.
WHITE_W = KEYS_W / 36.0
OCTAVE_W = 7.0 * WHITE_W
BLACK_W = OCTAVE_W * 0.0785714
BLACK_H = int(KEYS_H * 0.65)
for name, w, h, fill in [("KeyHeldWhite", int(WHITE_W + 0.5), KEYS_H, "KeyHeld"),
                         ("KeyHeldBlack", int(BLACK_W + 2.5), BLACK_H, "Accent")]:
    s.graphic(name, "rounded rect", [("width", [str(w)]), ("height", [str(h)]), ("colour", [fill, "KeyHeldFrame"]),
                                     ("border", ["0.04"]), ("radius", ["0.02"])])
s.prop("Keys", "graphics", "KeyboardBackground", 0)
s.prop("Keys", "graphics", "KeyHeldWhite", 3)  # the top key, a C
for semitone in range(12):
    black = semitone in (1, 3, 6, 8, 10)
    s.prop("Keys", "graphics", "KeyHeldBlack" if black else "KeyHeldWhite", 4 + semitone)
for port, parameter in [("KeyMeter", "Note"), ("VelMeter", "Vel"), ("RemoteKey", "RNote"), ("RemoteVel", "RVel"),
                        ("KeyPressed", "KeyP")]:
    s.parameter("Keys", port, "Midi", parameter)


# ---- page 10: the preset browser ----

s.comment("Page: the preset browser")
p = page(9)
r = row(p, "Browser", 4, 386, "Presets", w=466)
# Named apart from the names a preset saver redirects ("_PresetFolders", "_ModulePresets"): the scale file's
# saver on the MIDI page would otherwise turn this browser to the scale files for the rest of the session.
s.control("PresetManager", "PresetFolders", 6, 24, 200, 356, r)
s.colours("PresetFolders", ["ListBack", "Caption", "Hilite", "HiliteText", "Frame", "Track"])
s.control("PresetSelector", "PresetList", 212, 24, 248, 356, r)
s.colours("PresetList", ["ListBack", "Caption", "Hilite", "HiliteText", "Frame", "Track", "Accent", "HiliteText",
                             "none", "Hilite", "Track", "HiliteText", "none", "Hilite"])
# The preset's description, usage and author in a pane of their own. The label fits its height to the text and
# its parent's height with it: that parent is a clear pane inside a box of fixed size, which cuts off what does
# not fit (panes clip their children), so neither the browser nor the page changes size.
r = row(p, "PresetInfo", 4, 386, "About this preset", x=472, w=148)
pane("PresetAboutBox", 6, 24, 136, 356, r, back="ListBack")
pane("PresetAboutText", 0, 0, 136, 68, "PresetAboutBox", back="none")
s.control("Label", "PresetAbout", 4, 4, 128, 60, "PresetAboutText")
s.prop("PresetAbout", "metaDisplay", "yes")
s.prop("PresetAbout", "labelTextAlignment", 0)
s.prop("PresetAbout", "colours", "Light", 1)

# The tabs show the layers of the pages pane (set once every page exists).
s.prop("PageTabs", "clientpane", "Pages", 1)


# The script the editor opens: the shipped look is the theme "Standard" (so the look menu leads back to it from a
# theme folder's look), then the default theme. "Standard" names the look itself, never this script, so picking
# it reads the look once.
PRODUCT = ("// QDX2: the editor. Written by tools/gui_script.py: change that and run it, not this file.\n"
           "ALTERNATIVE filename='%s' name='Standard'\n"
           "INCLUDE filename='default'\n" % STANDARD)
# The default theme as shipped, in the form "make default" writes it.
DEFAULT = "INCLUDE filename='%s'\n" % STANDARD


# ---- the design tools (EditorSetup.txt) ----

# Read only in design mode. Every tool pane is drawn opaque in the tool colours, with dark text on light fields, so
# the tools stay readable over any page of the look (the look's own colours are dark).
e = Script()


def tool_pane(name, x, y, w, h, parent="editRootControl"):
    e.control("Pane", name, x, y, w, h, parent)
    e.colours(name, ["*i*ToolBack", "*i*ToolFrame"])


def tool_field(name, x, y, w, parent, text=True):
    e.control("EditMenus", name, x, y, w, 12, parent)
    e.colours(name, ["*i*FieldBack", "*i*FieldFrame", "*i*ToolText" if text else None])


def tool_label(name, text, x, y, w, parent, size=9, align=2, h=12):
    e.control("Label", name, x, y, w, h, parent)
    e.prop(name, "labeltext", text)
    e.prop(name, "labelTextAlignment", align)
    e.prop(name, "labelTextSize", size)
    e.prop(name, "colours", "*i*ToolText", 1)


def tool_comment(text):
    e.lines.append("")
    e.lines.append("/* " + text + " */")


e.lines.append("""/*
 * Design tools of the editor: read only in design mode, and shown by the design hot keys. The control tree view,
 * the inspector with its value fields, the colour swatches and the colour lab, the shape lab, the transform tools
 * and the composite layer tools. Written by tools/gui_script.py: change that and run it, not this file.
 *
 * Each tool is a pane of its own beside the editor ("editRootControl" holds the editor and the tools): the editor
 * hides them all when it opens, and each hot key shows or hides its own pane over the editor.
 */
""")
for name, rgba in [("*i*ToolBack", "d8dce4ff"), ("*i*ToolFrame", "6070a0ff"), ("*i*FieldBack", "ffffffff"),
                   ("*i*FieldFrame", "8890a8ff"), ("*i*ToolText", "202430ff"),
                   # The tree view's rows: the miniature frames the container in black and the control in white,
                   # both of which show on this grey; the selected rows in a light amber.
                   ("*i*CellBack", "b4bccaff"), ("*i*CellSelected", "f4d488ff")]:
    e.colour(name, rgba)
e.lines.append("")

tool_comment("The control tree (key \"t\")")
tool_pane("*i*TreeViewPane", 0, 0, 240, 420)
e.control("TreeGraph", "*i*TreeView", 0, 0, 240, 420, "*i*TreeViewPane")
e.colours("*i*TreeView", ["*i*ToolBack", "*i*ToolFrame", "*i*ToolText", "*i*CellBack", "*i*CellSelected"])

tool_comment("The inspector (key \"i\"): the selected control's name and its properties, one row each (numbered from "
             "0), each\n   field with a caption to its left that the inspector sets to what the row edits. A "
             "control with more\n   properties gets more rows, cloned from the name row.")
tool_pane("*i*Inspector", 240, 0, 240, 420)
e.control("Pane", "*i*CtrlRider", 0, 0, 240, 420, "*i*Inspector")
e.colours("*i*CtrlRider", ["*i*ToolBack"])


def inspector_row(name, x, y, w, parent):
    tool_field(name, x, y, w, parent)
    # The field's first child is its caption, at its left.
    tool_label(name + "Cap", "", 4 - x, 0, x - 8, name)


inspector_row("*i*CtrlName", 64, 6, 166, "*i*CtrlRider")
e.control("Pane", "*i*CtrlProps", 0, 24, 240, 390, "*i*CtrlRider")
e.colours("*i*CtrlProps", ["*i*ToolBack"])
for i in range(16):
    inspector_row("*i*CtrlProperty%d" % i, 130, 6 + i * 20, 100, "*i*CtrlProps")

tool_comment("Colours (key \"C\"): the editors of the shape lab's colour slots")
tool_pane("*i*Colours", 420, 0, 220, 80)
for i in range(16):
    e.control("ColourView", "*i*Col_Co%d" % (i + 1), 8 + (i % 8) * 26, 8 + (i // 8) * 40, 22, 22, "*i*Colours")

tool_comment("The colour lab (key \"c\"): the main colour and gradient editor, with five sliders (red, green, blue, "
             "alpha,\n   location) per gradient element cloned from the first; the editor sizes this pane to the "
             "colour it shows.")
tool_pane("*i*GradientLab", 420, 80, 220, 112)
e.control("ColourView", "*i*ColourEditor", 8, 8, 64, 64, "*i*GradientLab")
e.prop("*i*ColourEditor", "MainEditor", "YES")
tool_field("*i*ColSlider_1_1", 80, 8, 128, "*i*GradientLab", text=False)

tool_comment("The shape lab (key \"s\")")
tool_pane("editShapeLabPane", 420, 220, 220, 200)
e.control("ShapeEditView", "*i*ShapeLab", 4, 4, 212, 120, "editShapeLabPane")

tool_comment("The transform tools (key \"x\"): the snapping grid, the offset and scale of the transform action, the "
             "cloning\n   mode and the number of controls the array action makes. The root view binds the fields by "
             "their names.")
tool_pane("*i*XFormTools", 0, 420, 220, 132)
tool_label("*i*XFormTitle", "Transform", 8, 4, 204, "*i*XFormTools", size=10, align=0, h=14)
for y, fields in [(24, [("GridMenu", "Grid px"), ("GridSwitch", "show Grid")]),
                  (44, [("TF_x", "x offset"), ("TF_y", "y offset")]),
                  (64, [("TF_w", "width %"), ("TF_h", "height %")]),
                  (88, [("CloneMode", "Cloning")]),
                  (108, [("CloneArray", "Array")])]:
    for column, (name, caption) in enumerate(fields):
        x = 4 + column * 112
        tool_label("*i*%sCap" % name, caption, x, y, 50, "*i*XFormTools")
        tool_field("*i*" + name, x + 52, y, 156 if name == "CloneMode" else 44, "*i*XFormTools")

tool_comment("The composite layer (key \"L\"): name, transfer mode, opacity and mask of the selected composite "
             "view's current\n   layer, and its four effect slots with the parameters each effect declares. The "
             "composite view binds the fields\n   by their names when it is selected.")
tool_pane("*i*CompLayerPane", 220, 420, 240, 252)
tool_label("*i*CompLayerTitle", "Layer", 8, 4, 200, "*i*CompLayerPane", size=10, align=0)
for y, name, caption, w in [(24, "Name", "Name", 176), (40, "Blend", "Transfer", 96), (56, "Alpha", "Alpha", 44),
                            (72, "Mask", "Mask", 96)]:
    tool_label("*i*CompLayer%sCap" % name, caption, 4, y, 50, "*i*CompLayerPane")
    tool_field("*i*CompLayer" + name, 56, y, w, "*i*CompLayerPane")
for fx in range(1, 5):
    y = 92 + (fx - 1) * 40
    tool_label("*i*CompFX%dCap" % fx, "FX %d" % fx, 4, y, 50, "*i*CompLayerPane")
    tool_field("*i*CompFX%d" % fx, 56, y, 96, "*i*CompLayerPane")
    for p in range(1, 5):
        x = 56 + (p - 1) * 44
        tool_label("*Label_FX%d_%d" % (fx, p), "", x, y + 13, 42, "*i*CompLayerPane", size=8, align=1)
        tool_field("*i*CompFX%d_P%d" % (fx, p), x, y + 25, 40, "*i*CompLayerPane")

tool_comment("The composite layers (key \"l\"): one row per layer of the selected composite view, cloned from the "
             "first; the\n   field on the left selects the layer, the one on the right shows or hides it.")
tool_pane("*i*CompLayerMan", 460, 420, 180, 252)
tool_label("*i*CompLayersTitle", "Layers", 8, 4, 160, "*i*CompLayerMan", size=10, align=0)
e.control("Rack", "*i*Comp_LayerRack", 4, 22, 172, 226, "*i*CompLayerMan")
e.control("Pane", "*i*CompLayer_Pane1", 0, 0, 160, 16, "*i*Comp_LayerRack")
tool_field("*i*Comp_LayerSelector1", 2, 2, 130, "*i*CompLayer_Pane1")
tool_field("*i*CompLayer_Eye1", 136, 2, 20, "*i*CompLayer_Pane1")


# ---- images ----

def png(width, height, pixel):
    """A PNG (8-bit RGBA) of pixel(x, y) -> (r, g, b, a)."""
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw.extend(pixel(x, y))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def png_content(data):
    """What a PNG shows: its chunks with the image data inflated (zlib builds may compress the same pixels to
    other bytes). Bytes that are not a whole PNG stand for themselves."""
    if not data.startswith(b"\x89PNG\r\n\x1a\n"):
        return data
    chunks, image, at = [], b"", 8
    try:
        while at < len(data):
            length, kind = struct.unpack(">I4s", data[at:at + 8])
            payload = data[at + 8:at + 8 + length]
            if len(payload) != length:
                return data
            if kind == b"IDAT":
                image += payload
            else:
                chunks.append((kind, payload))
            at += 12 + length
        return chunks, zlib.decompress(image)
    except (struct.error, zlib.error):
        return data


def overlap(a0, a1, b0, b1):
    return max(0.0, min(a1, b1) - max(a0, b0))


def keyboard_picture():
    """The keys of the MIDI page's keyboard at its size, laid out as the control lays them out: 36 white keys
    (five octaves and the top C) with thin separators, the black keys filled over the top 65 %."""
    white, separator, black = (0xf2, 0xf2, 0xf2), (0x9a, 0xa0, 0xa8), (0x1c, 0x1e, 0x22)
    percent = [9.285714, 25.0, 51.42857, 67.14286, 82.14286]
    blacks = [(o * OCTAVE_W + OCTAVE_W * p * 0.01, o * OCTAVE_W + OCTAVE_W * p * 0.01 + BLACK_W)
              for o in range(5) for p in percent]
    seams = [k * WHITE_W for k in range(1, 36)]

    def mix(a, b, t):
        return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))

    columns = []
    for x in range(KEYS_W):
        seam = min(1.0, sum(overlap(x, x + 1, b - 0.5, b + 0.5) for b in seams))
        cover = min(1.0, sum(overlap(x, x + 1, b0, b1) for b0, b1 in blacks))
        lower = mix(white, separator, seam)
        columns.append((mix(lower, black, cover), lower))

    def pixel(x, y):
        upper, lower = columns[x]
        if y == KEYS_H - 1:
            return separator + (255,)
        return (upper if y < BLACK_H else lower) + (255,)

    return png(KEYS_W, KEYS_H, pixel)


# The envelope editors' drag-mode buttons: 0 moves one point between its neighbours, 1 moves the later points with
# it, 2 paints levels. Each is a button of 22 x 11 pixels with a pictogram, a transparent column to its right
# parting it from the next; the editor draws them side by side at their own size.
DRAG_ICONS = [
    ["................",
     "..#....##....#..",
     ".##...####...##.",
     "###...####...###",
     ".##...####...##.",
     "..#....##....#..",
     "................"],
    ["..........#.....",
     "##..##..####....",
     "##..##..#####...",
     "..........####..",
     "##..##..#####...",
     "##..##..####....",
     "..........#....."],
    [".............##.",
     ".........##..##.",
     ".........##..##.",
     ".....##..##..##.",
     ".....##..##..##.",
     ".##..##..##..##.",
     ".##..##..##..##."],
]
DRAG_W, DRAG_H = 22, 11


def drag_mode_picture(mode):
    face, frame, mark = (0x4a, 0x52, 0x5e), (0x6a, 0x74, 0x82), (0xf2, 0xf2, 0xf2)
    icon = DRAG_ICONS[mode]
    left, top = (DRAG_W - len(icon[0])) // 2, (DRAG_H - len(icon)) // 2

    def pixel(x, y):
        if x >= DRAG_W:
            return (0, 0, 0, 0)
        edge_x, edge_y = x in (0, DRAG_W - 1), y in (0, DRAG_H - 1)
        if edge_x and edge_y:
            return (0, 0, 0, 0)  # rounded corners
        if edge_x or edge_y:
            return frame + (255,)
        row, column = y - top, x - left
        if 0 <= row < len(icon) and 0 <= column < len(icon[row]) and icon[row][column] == "#":
            return mark + (255,)
        return face + (255,)

    return png(DRAG_W + 1, DRAG_H, pixel)


def main():
    files = {os.path.join(SCRIPTS, "QDX2.txt"): PRODUCT.encode("ascii"),
             os.path.join(SCRIPTS, "QDX2default.txt"): DEFAULT.encode("ascii"),
             os.path.join(SCRIPTS, STANDARD): s.text().encode("ascii"),
             os.path.join(SCRIPTS, "EditorSetup.txt"): e.text().encode("ascii"),
             os.path.join(IMAGES, "KeyboardBackground.png"): keyboard_picture()}
    for mode in range(3):
        files[os.path.join(IMAGES, "EnvDrag%d.png" % mode)] = drag_mode_picture(mode)
    if len(sys.argv) > 1 and sys.argv[1] == "--check":
        for path, data in files.items():
            try:
                with open(path, "rb") as f:
                    stored = f.read()
                same = stored == data or (path.endswith(".png") and png_content(stored) == png_content(data))
            except OSError:
                same = False
            if not same:
                print("%s is not what tools/gui_script.py writes: run the tool" % path)
                return 1
        return 0
    os.makedirs(IMAGES, exist_ok=True)
    for path, data in files.items():
        with open(path, "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())

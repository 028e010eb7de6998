// The GUI script reader of AM_ViewMan: one record per line, each making or changing controls, colours, graphics,
// defaults and themes (the tokenizer is AM_ScriptReader).
#include "gui/AM_ViewMan.h"

#include "foundation/AM_Debug.h"
#include "foundation/AM_STD_Format.h"
#include "gui/AM_ScriptReader.h"
#include "gui/render/AM_Colour.h"
#include "gui/render/AM_CompositeGraphic.h"
#include "gui/render/AM_Graphic.h"
#include "gui/render/AM_Shape.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace
{
constexpr int kMessageScriptDotLine = 151;
// Used where a CONTROL record gives no readable layerMask: all 32 bits are set, so the child is
// added on every layer the mask can name.
constexpr uint32_t kAllLayers = 0xffffffffu;

// The order of the records matters: colours come before the PROPERTY records that refer to them,
// and MsgPane before the labels that name it as parent. Adjacent literals are joined, so a label
// written over two source lines is still one record; only \n ends a record.
const char kMessagePaneScript[] =
    "COLOUR name='defaultBackground' rgba='c0c0c0ff'\n"
    "COLOUR name='defaultBorder' rgba='000000ff'\n"
    "COLOUR name='defaultText' rgba='000000ff'\n"
    "CONTROL type='Pane' name='MsgPane' bounds='0.00 0.00 600.00 400.00' parent='root' layerMask='ffffffff'\n"
    "PROPERTY control='MsgPane' name='colours' id='0' value='defaultBackground'\n"
    "PROPERTY control='MsgPane' name='colours' id='1' value='defaultBorder'\n"
    "PROPERTY control='MsgPane' name='colours' id='2' value='none'\n"
    "PROPERTY control='MsgPane' name='colours' id='3' value='none'\n"
    "PROPERTY control='MsgPane' name='layer' id='0' value='Layer 1'\n"
    "CONTROL type='Label' name='Message3' bounds='000.00 000.00 600.00 100.00' parent='MsgPane' "
    "layerMask='ffffffff'\n"
    "CONTROL type='Label' name='Message' bounds='000.00 100.00 600.00 100.00' parent='MsgPane' "
    "layerMask='ffffffff'\n"
    "CONTROL type='Label' name='Message2' bounds='000.00 200.00 600.00 100.00' parent='MsgPane' "
    "layerMask='ffffffff'\n";

// Null for a null start or a null name, so a missing attribute can be passed in directly. The cast
// also gives null where the object found is not a control.
AM_ViewControl* findControlFrom(AM_ViewControl* start, const char* controlName)
{
    return start && controlName ? dynamic_cast<AM_ViewControl*>(start->findByName(controlName)) : nullptr;
}

// The control of that name among control and the controls it lies in, nearest first. A look is written parents
// first, so the parent of each control lies there when it is read, even beside others of the same name elsewhere.
AM_ViewControl* enclosingNamed(AM_ViewControl* control, const char* controlName)
{
    // A null name starts the loop at null, so nothing is found. The compare stops at kNameCapacity
    // characters, because a control may hold only that much of a longer name in the script.
    for (AM_ViewControl* c = controlName ? control : nullptr; c; c = c->getParentControl())
        if (std::strncmp(c->getName(), controlName, AM_GuiObject::kNameCapacity) == 0)
            return c;
    return nullptr;
}

// Looks through the node, its later siblings and everything below them. The wanted pointer is only
// compared, never followed, so it may point to a control that has been deleted; a null one is
// never found.
bool isInTree(AM_Tree* node, const AM_Tree* wanted)
{
    for (; node; node = node->getNextSibling())
        if (node == wanted || isInTree(node->getFirstChild(), wanted))
            return true;
    return false;
}

// Levels above the node (0 for a node without parent).
int depthOf(const AM_Tree* node)
{
    int depth = 0;
    // Counts the steps up to the top: for root > pane > label, the label gives 2, the pane 1 and
    // root 0. A null node gives 0 too.
    for (const AM_Tree* up = node ? node->getParent() : nullptr; up; up = up->getParent())
        ++depth;
    return depth;
}

// Exact and case-sensitive: a record starting with "Control" matches no branch of parseScript and
// is passed over without a message.
bool isKeyword(const char* keyword, const char* text)
{
    return std::strcmp(keyword, text) == 0;
}
} // namespace

// The text has static storage: the pointer stays valid for the whole run and the caller must not
// free it.
const char* AM_ViewMan::getMessagePaneScript()
{
    return kMessagePaneScript;
}

// Takes a relative name with '/' between its parts. Null, an empty name, a leading '/' and a
// backslash anywhere are refused first; then the name is checked part by part.
bool AM_ViewMan::isSafeScriptName(const char* name)
{
    if (!name || !name[0] || name[0] == '/' || std::strchr(name, '\\'))
        return false;
    // No ".." part: the name cannot climb out of the scripts folder.
    for (const char* part = name; *part;)
    {
        const char* end = std::strchr(part, '/');
        const size_t n = end ? static_cast<size_t>(end - part) : std::strlen(part);
        // Only a part of exactly two dots is refused: "a/../b" splits into "a" and "..", and fails
        // at the second, while "a..b" is one part of length 4 and passes.
        if (n == 2 && part[0] == '.' && part[1] == '.')
            return false;
        if (!end)
            break;
        // After a trailing '/' this lands on the terminating zero, which ends the loop.
        part = end + 1;
    }
    return true;
}

// The three members are set together because they describe one reading position: the last control
// made, the name the script gave it, and the root view where searches continue. They outlive a
// single parseScript call.
void AM_ViewMan::resetScriptState()
{
    scriptLastControl = rootPane;
    scriptLastName.clear();
    scriptRootView = rootPane;
}

// The name is compared with the one written in the script, not with the control's own, since
// CONTROL may have renamed the control. Records that follow it still reach it by the written name.
// Any other name is searched for starting at the last control.
AM_ViewControl* AM_ViewMan::scriptControlNamed(const char* controlName)
{
    if (scriptLastControl && controlName &&
        std::strncmp(scriptLastName.c_str(), controlName, AM_GuiObject::kNameCapacity) == 0)
        return scriptLastControl;
    return findControlFrom(scriptLastControl, controlName);
}

void AM_ViewMan::handleScriptDotLine(const char* line, int tokenCount)
{
    // Without a host the line is dropped. The cast only removes const for the call.
    if (viewHost)
        viewHost->broadcast(this, 0, kMessageScriptDotLine, tokenCount, const_cast<char*>(line));
}

// Reads record by record, in order, so a record can only refer to what already exists. A record
// that lacks a needed attribute or names something unknown is skipped and reading goes on; only a
// THEME that cannot be found ends the whole text. The editable flag decides whether what is made
// here can be edited later.
void AM_ViewMan::parseScript(const char* text, int length, bool editable)
{
    if (!text || length < 1)
        return;
    // Controls may have gone since the last reading (a new root view, a deleted control): a state that no longer
    // lies in the tree starts again from the root pane.
    if (!isInTree(rootPane, scriptLastControl) || !isInTree(rootPane, scriptRootView))
        resetScriptState();

    AM_ScriptReader reader(text, length);
    while (reader.nextLine())
    {
        const char first = reader.getFirstChar();
        if (first == '.')
        {
            handleScriptDotLine(reader.getLine(), reader.getTokenCount());
            continue;
        }
        // Skips empty lines and those starting with a space, a digit or a sign such as '#', all
        // below 'A'. The cast keeps bytes above 127 from counting as negative.
        if (static_cast<unsigned char>(first) < 'A')
            continue;
        const char* keyword = reader.getKeyword();

        if (isKeyword(keyword, "PROPERTY"))
        {
            const char* controlName = reader.findAttribute("control");
            if (!controlName)
                continue;
            // The search widens in steps: the last control made, then the current root view, then
            // the whole tree. A name used in several views therefore resolves close to where the
            // script is working.
            AM_ViewControl* control = scriptControlNamed(controlName);
            if (!control)
                control = findControlFrom(scriptRootView, controlName);
            if (!control)
            {
                control = findControlFrom(rootPane, controlName);
                // A control found only by the wide search moves the reading position: the nearest
                // root view at or above it becomes the start for later records. If no root view
                // lies there, scriptRootView stays as it was.
                for (AM_ViewControl* up = control; up; up = up->getParentControl())
                    if (up->isRootView())
                    {
                        scriptRootView = up;
                        break;
                    }
            }
            if (control)
                control->setProperty(reader.findAttribute("name"), reader.readInt("id"), reader.findAttribute("value"));
        }
        else if (isKeyword(keyword, "PARAMETER"))
        {
            // A missing control attribute needs no test here, as both searches give null for a
            // null name. Unlike PROPERTY, this leaves scriptRootView alone.
            const char* controlName = reader.findAttribute("control");
            AM_ViewControl* control = scriptControlNamed(controlName);
            if (!control)
                control = findControlFrom(rootPane, controlName);
            if (control)
                control->connectParameter(reader.findAttribute("port"), reader.findAttribute("module"),
                                          reader.findAttribute("parameter"), reader.findAttribute("valuestring"));
        }
        else if (isKeyword(keyword, "CONTROL"))
        {
            const char* typeName = reader.findAttribute("type");
            if (!typeName)
                continue;
            // Zeroed first, so values the record does not give count as 0.
            float numbers[AM_ScriptReader::kMaxNumbers] = {};
            AM_ViewControl* control = nullptr;
            if (reader.readFloats("bounds", numbers) > 0)
            {
                // A negative size would turn every area computed from the control inside out.
                const AM_Rect bounds{numbers[0], numbers[1], numbers[2] > 0.0f ? numbers[2] : 0.0f,
                                     numbers[3] > 0.0f ? numbers[3] : 0.0f};
                control = createControl(typeName, &bounds);
            }
            else
                control = createControl(typeName, nullptr);
            if (!control)
                continue;
            // Counted once made, before a parent is found, so a control deleted below is counted
            // too.
            ++scriptControlsMade;
            // Only the edit mode bit is changed; the other state flags are kept.
            if (editable)
                control->setStateFlags(control->getStateFlags() | AM_State_EditMode);
            else
            {
                control->setEditable(false, true, false);
                control->setStateFlags(control->getStateFlags() & ~static_cast<uint32_t>(AM_State_EditMode));
            }
            // Taken before the script's name replaces it: this is the fallback if that name is
            // already used above the control.
            const std::string madeName = control->getName();
            if (const char* controlName = reader.findAttribute("name"))
                control->setName(controlName);
            // Read back from the control, so it is the name as setName kept it, which may differ
            // from the attribute.
            const std::string givenName = control->getName();
            uint32_t mask[AM_ScriptReader::kMaxNumbers] = {};
            // The count read decides, not the value: layerMask='0' gives a mask of 0, while a
            // missing attribute gives all layers.
            const uint32_t layerMask = reader.readHex("layerMask", mask) > 0 ? mask[0] : kAllLayers;

            const char* parentName = reader.findAttribute("parent");
            // Starting at the last control settles repeated names: if two panes each hold a "Row",
            // a control with parent='Row' written after the second Row goes into the second. The
            // root view and the whole tree are tried only when no enclosing control matches.
            AM_ViewControl* parentControl = enclosingNamed(scriptLastControl, parentName);
            if (!parentControl)
                parentControl = findControlFrom(scriptRootView, parentName);
            if (!parentControl)
                parentControl = findControlFrom(rootPane, parentName);
            if (!parentControl)
            {
                AM_STD::debugPrint("CONSISTENCY ERROR: Control %s wants parent %s, but couldn't fine it",
                                   control->getName(), parentName);
                // Into the look's root view where there is one: a control beside it would be drawn but never
                // saved with the look.
                parentControl = rootView && isInTree(rootPane, rootView) ? rootView : rootPane;
            }
            if (!parentControl)
            {
                delete control; // nothing to hold it: no editor tree yet
                continue;
            }
            // The tree is walked recursively by depth: a script cannot nest deeper than real editors ever do.
            if (depthOf(parentControl) >= kMaxNestingDepth)
            {
                AM_STD::debugPrint("Control %s nested too deep, not made", control->getName());
                delete control;
                continue;
            }
            // A control inside one of its own name could not be told from it when the look is read again: it keeps
            // the name it was made with (numbered while that one lies above it too).
            std::string fresh = madeName;
            // Say "Row" is to go inside another "Row" and was made as "Label": the first pass
            // names it "Label" and prepares "Label 2", which the second pass uses if a "Label"
            // lies above as well. The bound on n ends the loop after at most kMaxNestingDepth
            // renames.
            for (int n = 2; enclosingNamed(parentControl, control->getName()) && n < kMaxNestingDepth + 2; ++n)
            {
                AM_STD::debugPrint("Control %s lies inside one of its name: named %s", control->getName(),
                                   fresh.c_str());
                control->setName(fresh.c_str());
                fresh = madeName + " " + std::to_string(n);
            }
            parentControl->addChild(control, layerMask, true);
            // Set only once the control is in the tree, so a control deleted above never becomes
            // the reading position.
            scriptLastControl = control;
            // The name from the script, even if the loop above changed it: the PROPERTY records
            // that follow use the written one.
            scriptLastName = givenName;
            if (parentControl->isRootView())
                scriptRootView = parentControl;
        }
        else if (isKeyword(keyword, "GR_PROPERTY"))
        {
            if (AM_Graphic* graphic = findGraphic(reader.findAttribute("graphic")))
                graphic->setProperty(reader.findAttribute("name"), reader.readInt("id"), reader.findAttribute("value"));
        }
        else if (isKeyword(keyword, "GRAPHIC"))
        {
            const char* typeName = reader.findAttribute("type");
            if (!typeName)
                continue;
            const char* graphicName = reader.findAttribute("name");
            // Searched by the name as it would be kept, so a name too long to keep whole still
            // finds the graphic it made earlier. For an existing graphic the type and path of the
            // record are not applied.
            AM_Graphic* graphic = graphicName ? findGraphic(AM_GuiObject::keptName(graphicName).c_str()) : nullptr;
            if (!graphic)
            {
                if (std::strcmp(typeName, "comp") == 0)
                    graphic = new AM_CompositeGraphic(this, currentTheme);
                else
                    graphic = AM_Shape::createByTypeName(this, typeName, currentTheme);
                if (!graphic)
                    continue; // pictures come from the image folders
                graphic->setName(graphicName);
                registerGraphic(graphic);
                graphic->setPathIndex(reader.readInt("path"));
            }
            // Applies to a graphic that already existed as well as to a new one.
            if (editable)
                graphic->setEditable(true, false, false);
            else
                graphic->setEditable(false, true, false);
        }
        else if (isKeyword(keyword, "DEFAULT"))
        {
            const char* type = reader.findAttribute("type");
            const char* property = reader.findAttribute("property");
            const char* value = reader.findAttribute("value");
            // The checks run in this order and only the first missing attribute is reported.
            if (!type)
                AM_STD::debugPrint("type NULL");
            else if (!property)
                AM_STD::debugPrint("property NULL");
            else if (!value)
                AM_STD::debugPrint("value NULL");
            else
                setPreference(type, property, value, reader.readInt("id"), 2);
        }
        else if (isKeyword(keyword, "V_PROPERTY"))
        {
            // Only the name is required here; the value is passed on as found, null if the record
            // has none.
            if (const char* propertyName = reader.findAttribute("name"))
                handleVProperty(propertyName, reader.readInt("id"), reader.findAttribute("value"));
        }
        else if (isKeyword(keyword, "COLOUR"))
        {
            const char* colourName = reader.findAttribute("name");
            uint32_t rgba[AM_ScriptReader::kMaxNumbers] = {};
            if (!colourName || reader.readHex("rgba", rgba) < 1) // 0 is a colour: transparent black
                continue;
            // The colour of the name a new one would keep (a long name is cut): one colour per name.
            AM_Colour* colour = findColour(AM_GuiObject::keptName(colourName).c_str());
            // An existing colour is changed in place, so the object stays the same for whoever
            // refers to it, and its editable settings are kept.
            if (colour)
                colour->setPacked(rgba[0]);
            else
            {
                colour = new AM_Colour(this, colourName, rgba[0]);
                registerColour(colour);
                if (!editable)
                    colour->setEditable(true, true, false);
            }
            float location[AM_ScriptReader::kMaxNumbers] = {};
            // Without a location attribute the colour keeps the location it has.
            if (reader.readFloats("location", location) > 0)
                colour->setLocation(location[0]);
        }
        else if (isKeyword(keyword, "COL_ELEMENT"))
        {
            const char* parentName = reader.findAttribute("parent");
            AM_Colour* parentColour = parentName ? findColour(parentName) : nullptr;
            // The parent must already exist, and the same depth limit as for controls applies to
            // nested colours.
            if (!parentColour || depthOf(parentColour) >= kMaxNestingDepth)
                continue;
            const char* colourName = reader.findAttribute("name");
            uint32_t rgba[AM_ScriptReader::kMaxNumbers] = {};
            if (!colourName || reader.readHex("rgba", rgba) < 1)
                continue;
            AM_Colour* colour = findColour(AM_GuiObject::keptName(colourName).c_str());
            if (colour)
                colour->setPacked(rgba[0]);
            else
            {
                colour = new AM_Colour(this, colourName, rgba[0]);
                // Added at 0 first; a location in the record replaces that below. Only a new
                // colour is added to the parent: one already known by this name gets the new value
                // where it is.
                parentColour->addElement(colour, 0.0f);
                if (!editable)
                    colour->setEditable(true, true, false);
            }
            colour->setElement(true);
            float location[AM_ScriptReader::kMaxNumbers] = {};
            if (reader.readFloats("location", location) > 0)
                colour->setLocation(location[0]);
        }
        else if (isKeyword(keyword, "LISTENER"))
        {
            // Both controls are searched for in the whole tree and must exist, so LISTENER records
            // belong after the CONTROL records of both ends.
            AM_ViewControl* control = findControlFrom(rootPane, reader.findAttribute("control"));
            AM_ViewControl* other = findControlFrom(rootPane, reader.findAttribute("listento"));
            if (!control || !other)
                continue;
            const int index = control->findListenerPort(reader.findAttribute("port"));
            AM_ControlPort* port = other->findPort(reader.findAttribute("extport"));
            // The link is made only if both ports are found; a negative index means the control
            // has no such listener port.
            if (index >= 0 && port)
                control->setListenerLink(index, port);
        }
        else if (isKeyword(keyword, "INCLUDE"))
        {
            const char* fileName = reader.findAttribute("filename");
            if (!fileName)
                continue;
            if (std::strcmp(fileName, "default") != 0 && !isSafeScriptName(fileName))
            {
                AM_STD::debugPrint("INCLUDE refused: '%s' is not a file of the scripts folder", fileName);
                continue;
            }
            loadSetup(fileName);
        }
        else if (isKeyword(keyword, "ALTERNATIVE"))
        {
            const char* fileName = reader.findAttribute("filename");
            const char* themeName = reader.findAttribute("name");
            if (!fileName || !themeName)
                continue;
            if (!isSafeScriptName(fileName))
            {
                AM_STD::debugPrint("ALTERNATIVE refused: '%s' is not a file of the scripts folder", fileName);
                continue;
            }
            // The theme is only added to the list under its name; a THEME record is what switches
            // to it.
            addTheme(fileName, themeName, 0, false);
        }
        else if (isKeyword(keyword, "THEME"))
        {
            const char* themeName = reader.findAttribute("name");
            if (!themeName)
                continue;
            if (!themes)
            {
                AM_STD::debugPrint("No scripts, can't load Theme");
                // Ends the reading, unlike the skips elsewhere: the records after a THEME that
                // cannot be found are not read.
                return;
            }
            AM_ThemeRecord* theme = themes;
            // Names are compared exactly, and the first match in the list wins.
            while (theme && std::strcmp(theme->name, themeName) != 0)
                theme = theme->next;
            if (!theme)
            {
                AM_STD::debugPrint("Script doesn't exist, can't load Theme");
                return;
            }
            // Set before the script is loaded, because graphics made by GRAPHIC records are
            // created with currentTheme.
            currentTheme = theme->index;
            // Copied: reading the theme's script may add themes.
            const std::string path = theme->scriptPath;
            // Theme 0 goes through loadSetup, as an INCLUDE does; the others are loaded as plain
            // script files.
            if (theme->index == 0)
                loadSetup(path.c_str());
            else
                loadScriptFile(path.c_str(), 0);
        }
    }
}

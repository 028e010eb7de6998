// Editor opening, script files and themes of AM_ViewMan: openEditor, loadScriptFile, loadSetup, the message pane,
// the root view, theme folders and alternatives, the default theme, and writing scripts back.
#include "gui/AM_ViewMan.h"

#include "AM_Files/AM_SpecialFolders.h"
#include "AudioModulesFrame/AM_ParameterInfo.h"
#include "foundation/AM_Debug.h"
#include "foundation/AM_STD_Format.h"
#include "foundation/AM_Utf8.h"
#include "gui/AM_ScriptReader.h"
#include "gui/AM_View_Interface.h"
#include "gui/controls/AM_BuiltinControls.h"
#include "gui/controls/AM_RootView.h"
#include "gui/render/AM_Colour.h"
#include "platform/files.h"
#include "platform/memory_stream.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
constexpr uint32_t kAllLayers = 0xffffffffu;
constexpr int kControlsMask = 0x800;
constexpr int kGraphicsMask = 0x1000;
constexpr int kColoursMask = 0x2000;
constexpr int kThemePathCapacity = 1024;
constexpr int64_t kMaxScriptBytes = 32 * 1024 * 1024; // a GUI script is text of a few hundred kilobytes at most
// The GScale step runs from -3 to 3 and openEditor adds 3 to make the index, so the middle entry,
// 1.0, belongs to step 0 and the table must keep seven entries in rising order.
constexpr float kGuiScales[7] = {0.5f, 0.6666667f, 0.75f, 1.0f, 1.5f, 2.0f, 2.5f};
constexpr const char* kMakerName = "Varnel";

// A text that fits keeps every byte; a longer one is cut on a character boundary.
void copyCut(char* out, int capacity, const char* text)
{
    // One byte is kept for the closing zero, so capacity must be at least 1. The length handed to
    // fitPrefix reaches up to three bytes past the room, so it can tell a text that ends there
    // from one that goes on: for a capacity of 64 the room is 63 and up to 66 bytes are looked at.
    // A null text gives an empty string.
    const size_t room = static_cast<size_t>(capacity - 1);
    const size_t n = text ? AM_Utf8::fitPrefix(text, strnlen(text, room + 3), room) : 0;
    if (n > 0)
        std::memcpy(out, text, n);
    out[n] = 0;
}

// Does nothing without a file or without text, so callers pass what they have without checking
// first.
void writeText(FILE* file, const std::string& text)
{
    if (file && !text.empty())
        std::fwrite(text.data(), 1, text.size(), file);
}

void setSize(AM_ViewControl* control, float width, float height)
{
    if (!control)
        return;
    // The position is carried over from the old bounds; only width and height change. A null
    // control is passed over, so callers can hand in panes that may not exist.
    AM_Rect b = control->getBounds();
    b.width = width;
    b.height = height;
    control->setBounds(b);
    control->boundsChanged();
}

AM_ViewControl* findControl(AM_ViewControl* root, const char* controlName)
{
    // findByName can return an object that is not a control, hence the cast. A null root, an
    // unknown name and an object of another kind all give null.
    return root ? dynamic_cast<AM_ViewControl*>(root->findByName(controlName)) : nullptr;
}

// The part of a path after its last "/" or "\".
const char* fileNameOf(const char* path)
{
    // The result points into the path given and lives no longer than it. "a\b/Dark.txt" gives
    // "Dark.txt", a path without separators comes back whole, and one that ends in a separator
    // gives an empty name.
    const char* name = path;
    for (const char* c = path; *c; ++c)
        if (*c == '/' || *c == '\\')
            name = c + 1;
    return name;
}
} // namespace

// ---- helpers --------------------------------------------------------------------------------------------------

std::string AM_ViewMan::scriptsFolderFile(const char* fileName) const
{
    // Without a scripts folder the bare file name is returned, with no slash in front. A null file
    // name gives the folder alone.
    std::string path = getPath(3) ? getPath(3) : "";
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += fileName ? fileName : "";
    return path;
}

// For reading, the user's own file wins when it exists, and the one in the scripts folder is used
// otherwise. For writing, the user's folder is taken whenever one is set, even if the file is not
// there yet. The name is appended straight to userScriptsFolder, so that must end with a
// separator.
std::string AM_ViewMan::defaultThemeFile(bool forWriting) const
{
    const std::string name = std::string(processDescription.productName) + "default.txt";
    if (!userScriptsFolder.empty())
    {
        const std::string own = userScriptsFolder + name;
        if (forWriting || platform::getPathKind(own) == platform::PathKind::File)
            return own;
    }
    return scriptsFolderFile(name.c_str());
}

// Turns a path that was never set into an empty string, so callers can test and compare without a
// null check. Callers that go on to load or save copy it into a string first, because loading a
// script sets path 6 anew.
const char* AM_ViewMan::getCurrentScriptPath() const
{
    const char* path = getPath(6);
    return path ? path : "";
}

// The heading supplies the middle row of a block comment: it has to bring its own line break and
// leading star and its closing star, as the callers' texts do.
void AM_ViewMan::writeHeading(FILE* file, const char* heading)
{
    std::string text = "\n\n/********************************************************";
    text += "\n*                                                       *";
    text += heading;
    text += "\n*                                                       *";
    text += "\n********************************************************/";
    writeText(file, text);
}

AM_ViewControl* AM_ViewMan::makeEditRootPane(const AM_Rect& bounds)
{
    // Falls back to a plain control when no "Pane" can be made, so openEditor can use the result
    // without a null check.
    if (AM_ViewControl* pane = createControl("Pane", &bounds))
        return pane;
    return new AM_ViewControl(this, bounds);
}

AM_ViewControl* AM_ViewMan::makeRootView(const AM_Rect& bounds)
{
    return new AM_RootView(this, bounds);
}

void AM_ViewMan::initBuiltins()
{
    AM_installBuiltinControls();
    AM_initBuiltins(this, controlTypes);
}

// ---- opening --------------------------------------------------------------------------------------------------

void AM_ViewMan::openEditor(AM_Rect& editorRect, int, int)
{
    // A set editRootPane marks an open editor. A second call leaves here, before the reference
    // count is raised, so one open editor is counted once.
    if (editRootPane)
    {
        AM_STD::debugPrint("openEditor: the editor is open already");
        return;
    }
    ++getInstanceRecord()->referenceCount;
    editorCounted = true;
    if (viewInterface)
        viewInterface->ensurePresetList("Presets", AM_PresetList_AllFormats);

    if (AM_ParameterInfo* parameter = viewInterface ? viewInterface->findParameter("PCore", "GScale") : nullptr)
    {
        const float* value = viewInterface->getParameterValue(parameter->index);
        // A missing, infinite or NaN value counts as 0. The clamp comes before the cast because
        // converting a float outside the range of int is undefined. The cast drops the fraction:
        // 2.7 becomes step 2, index 5 and scale 2.0, while -1 gives index 2 and scale 0.75.
        // Anything between -1 and 1 leaves the scale untouched.
        const float v = value && std::isfinite(*value) ? *value : 0.0f;
        const int step = v < -3.0f ? -3 : (v > 3.0f ? 3 : static_cast<int>(v));
        if (step != 0)
        {
            const int index = step + 3;
            AM_STD::debugPrint("GUIScale on init %d -> %f", index, static_cast<double>(kGuiScales[index]));
            setGuiScale(kGuiScales[index]);
        }
        else
            AM_STD::debugPrint("NO INITIAL SCALE");
    }
    else
        AM_STD::debugPrint("NO GUIScale on init");

    // The built-in controls are installed before the root pane is created below, as that asks
    // createControl for a "Pane". Images and themes are gathered before a script is read. Image
    // set 0 belongs to the shipped look; scanThemes numbers its own sets from 1.
    initBuiltins();
    scanImageFolder(getPath(4), 0);
    scanThemes();

    AM_ViewControl* pane = makeEditRootPane(editorRect);
    pane->setName("editRootControl");
    pane->setStateFlags(0);
    pane->setColour(nullptr, 0);
    // Has to be set before resetRootView runs, which hangs the new root view under editRootPane
    // when there is one and under rootPane otherwise.
    editRootPane = pane;
    addRootPane(pane, false);

    // Reading the design tools makes their script the current one for a while: the editor's own comes back after.
    std::string scriptPath = getPath(6) ? getPath(6) : "";
    if (processDescription.editorFlag != 0)
    {
        setDesignMode(true);
        setEditMode(true);
        // There is no tree yet to put into edit mode: the flag is set here, and the editor's script is read
        // editable below, so that leaving edit mode (escape, "check out") works from the start.
        editMode = true;
        if (!getPath(7))
            setPath(7, scriptsFolderFile("EditorSetup.txt").c_str());
        const std::string setupPath = getPath(7);
        // Read as not editable, so the design tools' controls are locked and saveScript leaves
        // them out of the look.
        loadScriptFile(setupPath.c_str(), 0);
        editRootPane->setVisible(true, kAllLayers, true);
        // The tools are hidden after the whole pane was shown, so that hiding them is what lasts.
        if (AM_ViewControl* tools = editRootPane->getFirstChildControl())
            tools->setVisible(false, kAllLayers, true);
    }
    if (scriptPath.empty())
        scriptPath = scriptsFolderFile((std::string(processDescription.productName) + ".txt").c_str());
    // Path 6 may now name the setup script, since loadScriptFile sets it for each file it reads.
    // It must name the editor's script again, because saving and making a default go by it.
    setPath(6, scriptPath.c_str());
    resetRootView();

    if (isDesignMode())
        loadScriptFile(scriptPath.c_str(), 1);
    else
    {
        loadScriptFile(scriptPath.c_str(), 0);
        if (AM_ViewControl* first = rootView ? rootView->getFirstChildControl() : nullptr)
        {
            // Fits the editor to what the script built. The bounds of the first control and its
            // contents are measured, the control is moved so that their corner meets editorRect's,
            // and the three panes take the measured size. With contents of 800 by 500 at (10, 20)
            // and editorRect at (0, 0), the move is (-10, -20).
            AM_Rect total = first->getBounds();
            first->getTotalBounds(total, true);
            first->moveBy(editorRect.x - total.x, editorRect.y - total.y, true, false);
            setSize(editRootPane, total.width, total.height);
            setSize(rootView, total.width, total.height);
            setSize(rootPane, total.width, total.height);
            // The panes keep unscaled sizes; only the rectangle handed back to the caller is
            // scaled. Contents of 800 by 500 at a scale of 1.5 return 1200 by 750.
            editorRect.width = total.width * guiScale;
            editorRect.height = total.height * guiScale;
            // Areas marked dirty while loading and moving are dropped. The slots and the flag are
            // cleared together so that they agree.
            for (int i = 0; i < kDirtySlots; ++i)
                freeSlot(i);
            anythingDirty = false;
        }
        editRootPane->setVisible(true, kAllLayers, true);
    }

    if (viewInterface)
        viewInterface->setCurrentFolder(viewInterface->getCurrentFolder("Presets"), "Presets");
    if (getInstanceCount() == 1)
        loadDefaults();
    // Sent only after the tree is built, placed and sized, so controls that react to it find the
    // finished editor.
    editRootPane->sendMessage(0, AM_Message_EditorLoaded, 0, nullptr);
    updateUndoButtons();
    requestModulationRefresh(1);
}

// ---- script files ---------------------------------------------------------------------------------------------

void AM_ViewMan::loadScriptFile(const char* path, int editable)
{
    // A null path with -1 means "read the current script again, editable". A null path with any
    // other value does nothing.
    if (!path && editable == -1)
    {
        path = getPath(6);
        editable = 1;
    }
    if (!path)
        return;
    // The copy is needed because the path may be the text held as path 6, which is set anew below.
    // The cut form is also what is compared with the scripts being read, so a long path still
    // matches itself.
    std::string file(path, strnlen(path, kScriptPathCapacity - 1));
    // The depth limit keeps scriptsBeingRead within its bounds. This check and the next come
    // before any state changes, so a refused inner script leaves the reading state and path of the
    // outer one alone.
    if (scriptDepth >= kMaxScriptDepth)
    {
        AM_STD::debugPrint("script '%s' nested too deep, not read", file.c_str());
        return;
    }
    // Stops circles: when A loads B and B asks for A, A is still in the list and is not read
    // again. Only scripts still in progress are listed, so the same file can be read twice in a
    // row.
    for (int i = 0; i < scriptDepth; ++i)
        if (scriptsBeingRead[i] == file)
        {
            AM_STD::debugPrint("script '%s' is being read already, not read again", file.c_str());
            return;
        }

    resetScriptState();
    // Set before the file is opened, so path 6 names the script last asked for even when it cannot
    // be read.
    setPath(6, file.c_str());

    // Only a regular file: a FIFO in its place would hold the editor's thread for ever.
    FILE* stream = platform::openReadStream(file);
    if (!stream)
    {
        showMessagePane("Installation Issue: No GUI resources", false);
        return;
    }
    // The size stays -1 when seeking or telling fails, so such a file is handled like an empty one
    // below.
    long size = -1;
    if (std::fseek(stream, 0, SEEK_END) == 0)
        size = std::ftell(stream);
    std::rewind(stream);
    if (size <= 0)
    {
        std::fclose(stream);
        showMessagePane("Installation Issue: GUI Script empty", false);
        return;
    }
    if (size > kMaxScriptBytes)
    {
        std::fclose(stream);
        AM_STD::debugPrint("script '%s' too large (%d bytes), not read", file.c_str(), static_cast<int>(size));
        return;
    }
    // The extra byte holds the closing zero. It is placed after the bytes really read, which may
    // be fewer than the size measured, and the parser is given that same count.
    std::vector<char> text(static_cast<size_t>(size) + 1, 0);
    const size_t read = std::fread(text.data(), 1, static_cast<size_t>(size), stream);
    std::fclose(stream);
    text[read] = 0;

    // The entry stands for exactly as long as the parse runs. A script loaded from within this one
    // goes through this method again and sees it; entries are removed in reverse order.
    scriptsBeingRead[scriptDepth++] = file;
    parseScript(text.data(), static_cast<int>(read), editable != 0);
    scriptsBeingRead[--scriptDepth].clear();
    if (rootView)
        rootView->setVisible(true, kAllLayers, false);
}

// Takes either a file name in the scripts folder or the word "default". The latter is resolved in
// three stages: the theme named by the GFile parameter, then the default file, and last the theme
// with index 0 if that file built nothing.
void AM_ViewMan::loadSetup(const char* name)
{
    if (!name)
        return;
    AM_STD::debugPrint("filename %s", name);
    std::string path;
    bool defaultFile = false; // the default-theme file, which gives way to the shipped look when it builds nothing
    if (std::strcmp(name, "default") == 0)
    {
        // GFile's value is a block of characters rather than a number, and its maximum gives the
        // block's length. At most 64 bytes are copied into 65 zeroed ones, so the name is closed
        // even when the block is full and has no zero of its own.
        char themeFile[65] = {};
        if (AM_ParameterInfo* gfile = viewInterface ? viewInterface->findParameter("PCore", "GFile") : nullptr)
        {
            const int capacity = gfile->maxValue > 0.0f && gfile->maxValue < 64.0f ? static_cast<int>(gfile->maxValue)
                                                                                  : 64;
            if (const auto* block = reinterpret_cast<const char*>(viewInterface->getParameterValue(gfile->index)))
                std::memcpy(themeFile, block, strnlen(block, static_cast<size_t>(capacity)));
        }
        // A stored name that matches no theme leaves the path empty, and the default file is used
        // as if no name had been stored.
        if (themeFile[0])
            for (AM_ThemeRecord* theme = themes; theme; theme = theme->next)
                if (std::strcmp(themeFile, theme->name) == 0)
                {
                    AM_STD::debugPrint("!AM_STD::Strcmp( G_File, AScript->name ) %s", theme->name);
                    currentTheme = theme->index;
                    // Themes found on disk keep a full path; the one with index 0 keeps a file
                    // name relative to the scripts folder.
                    path = theme->index > 0 ? std::string(theme->scriptPath) : scriptsFolderFile(theme->scriptPath);
                    break;
                }
        if (path.empty())
        {
            path = defaultThemeFile(false);
            defaultFile = true;
        }
    }
    else
        path = scriptsFolderFile(name);
    AM_STD::debugPrint("loadSetup %s", path.c_str());
    // The counter is compared before and after to see whether the script made any control. A
    // missing or empty file brings up the message pane, and that stays in view instead of being
    // replaced by the shipped look.
    const int made = scriptControlsMade;
    loadScriptFile(path.c_str(), isDesignMode() ? 1 : 0);
    if (!defaultFile || scriptControlsMade != made || isMessagePaneShown())
        return;
    AM_ThemeRecord* shipped = themes;
    while (shipped && shipped->index != 0)
        shipped = shipped->next;
    if (!shipped)
        return;
    AM_STD::debugPrint("the default theme built nothing: opening '%s'", shipped->name);
    currentTheme = 0;
    const std::string look = scriptsFolderFile(shipped->scriptPath); // a file, never "default" again
    loadScriptFile(look.c_str(), isDesignMode() ? 1 : 0);
}

// ---- message pane and root view -------------------------------------------------------------------------------

void AM_ViewMan::showMessage(const char* title, const char* text)
{
    AM_STD::debugPrint("%s: %s", title ? title : "", text ? text : "");
}

// Builds the pane from a script held in memory and fills in its labels. It calls parseScript
// directly, so path 6 still names the script that failed, and it reads the pane as not editable,
// so saving the look does not write it.
void AM_ViewMan::showMessagePane(const char* text, bool centre)
{
    const char* script = getMessagePaneScript();
    parseScript(script, static_cast<int>(std::strlen(script)), false);
    // A label the script lacks is passed over and gives null. The text is set only on a real text
    // label, but the size property goes to whatever control bears the name.
    auto showLine = [&](const char* labelName, const char* line) -> AM_ViewControl* {
        AM_ViewControl* label = findControl(rootPane, labelName);
        if (!label)
            return nullptr;
        if (AM_LabelText* labelText = dynamic_cast<AM_LabelText*>(label))
            labelText->setText(line);
        label->setProperty("labelTextSize", 0, "20");
        return label;
    };
    showLine("Message", text ? text : "");
    std::string support;
    AM_STD::sprintv(support, "Please contact %s support.", processDescription.vendorName);
    showLine("Message2", support.c_str());
    AM_ViewControl* title = showLine("Message3", processDescription.productName);
    if (centre && rootPane)
        if (AM_ViewControl* pane = findControl(rootPane, "MsgPane"))
        {
            // Moves by half the space left around a pane of 600 by 400: in a root pane of 1000 by
            // 700 that is (200, 150). The move is relative, so it centres a pane that the script
            // placed at the corner, and the numbers must follow the pane's size in the script.
            const AM_Rect& b = rootPane->getBounds();
            pane->moveBy((b.width - 600.0f) / 2.0f, (b.height - 400.0f) / 2.0f, false, false);
        }
    messageLabel = title;
}

// Throws the current control tree away and puts an empty root view in its place, sized to the
// holder. Without a holder the old tree stays. Everything that refers to controls is let go before
// the delete; a new member that points into the tree has to be cleared here too.
void AM_ViewMan::resetRootView()
{
    AM_ViewControl* holder = editRootPane ? editRootPane : rootPane;
    if (!holder)
        return;
    // Edits running on controls of the tree that goes end first, while their undo steps can still close.
    endRunningGestures();
    // Nothing may point into the tree that goes; undo records and the design tools do.
    releaseLinksTo(rootView);
    clearUndo();
    menuOwner = nullptr;
    menuShown = false;
    trackedControl = nullptr;
    wheelControl = nullptr;
    selection = nullptr;
    navigationAnchor = nullptr;
    messageLabel = nullptr;
    textRequester = nullptr;
    textBuffer = nullptr;
    timerChain = nullptr;
    displayChain = nullptr;
    if (rootView)
    {
        // Taken out of its parent before it is deleted, so the holder is not left with a dead
        // child.
        rootView->unlink();
        delete rootView;
        rootView = nullptr;
    }
    valueDisplays[0].source = nullptr;
    valueDisplays[1].source = nullptr;

    const AM_Rect& b = holder->getBounds();
    // The root view's bounds are relative to the holder, so it starts at (0, 0) wherever the
    // holder lies.
    rootView = makeRootView(AM_Rect{0.0f, 0.0f, b.width, b.height});
    holder->addChild(rootView, kAllLayers, true);
    rootView->moveToFirst();
    resetScriptState();
    // Both chains were emptied with the old tree and are built again for the new one. switchTheme
    // repeats this once its script has added controls.
    updateTimerChain();
    updateDisplayChain();
}

// ---- themes ---------------------------------------------------------------------------------------------------

void AM_ViewMan::scanThemes()
{
    // Looks for themes in the Themes folder of the product's support folder, making it if needed.
    // A subfolder counts as a theme when its Scripts folder holds a file named after the product.
    // Without a support folder, or when the listing fails, no themes are added and the editor
    // opens with those it has.
    AM_FileErr err = 0;
    AM_Directory support;
    getSpecialFolder(err, support, AM_FolderKind_Support, 2, AM_String(kMakerName),
                     AM_String(processDescription.pluginId));
    if (err != 0)
    {
        AM_STD::debugPrint("scanThemes: no support folder (%d)", err);
        return;
    }
    std::string folder = support.nativePath();
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    folder += "Themes/";
    platform::createFolders(folder);
    std::vector<platform::FolderEntry> entries;
    if (platform::listFolder(folder, entries) != 0)
        return;
    const std::string scriptName = std::string(processDescription.productName) + ".txt";
    // Index 0 is the shipped look, so found themes start at 1. Only a folder with a script uses up
    // a number: if A and C have one and B has none, A is 1 and C is 2. The same number marks the
    // theme's images.
    int index = 1;
    for (const platform::FolderEntry& entry : entries)
    {
        if (entry.kind != platform::PathKind::Folder)
            continue;
        const std::string themeFolder = folder + entry.name + "/";
        const std::string scripts = themeFolder + "Scripts/";
        platform::createFolders(scripts);
        if (platform::getPathKind(scripts + scriptName) != platform::PathKind::File)
            continue;
        const bool setup = platform::getPathKind(scripts + "EditorSetup.txt") == platform::PathKind::File;
        const int themeIndex = index++;
        addTheme((scripts + scriptName).c_str(), entry.name.c_str(), themeIndex, setup);
        const std::string images = themeFolder + "Images/";
        AM_STD::debugPrint("ImagePath: %s", images.c_str());
        scanImageFolder(images.c_str(), themeIndex);
    }
}

// Appends a theme unless its path is in the list already, so scanning again at the next opening
// adds no doubles. The path is cut before the comparison because the stored ones were cut too.
void AM_ViewMan::addTheme(const char* scriptPath, const char* themeName, int index, bool hasEditorSetup)
{
    if (!scriptPath)
        return;
    char path[kThemePathCapacity];
    copyCut(path, kThemePathCapacity, scriptPath);
    // The link points at the pointer to be filled: the list head when the list is empty, otherwise
    // the last record's next. Appending keeps the order of adding, which getTheme's positions rely
    // on.
    AM_ThemeRecord** link = &themes;
    for (; *link; link = &(*link)->next)
        if (std::strcmp((*link)->scriptPath, path) == 0)
            return;
    auto* theme = new AM_ThemeRecord;
    std::memcpy(theme->scriptPath, path, sizeof theme->scriptPath);
    copyCut(theme->name, sizeof theme->name, themeName);
    theme->index = index;
    theme->hasEditorSetup = hasEditorSetup ? 1 : 0;
    *link = theme;
}

// Counts places in the list, which is not the same as looking for a theme's index. A negative
// position or one past the end gives null.
AM_ThemeRecord* AM_ViewMan::getTheme(int n)
{
    AM_ThemeRecord* theme = themes;
    for (int i = 0; theme && i < n; ++i)
        theme = theme->next;
    return n >= 0 ? theme : nullptr;
}

void AM_ViewMan::switchTheme(int position)
{
    // Drawing is held off while the tree is torn down and rebuilt. Each way out of this method has
    // to clear the flag again.
    noDrawing = true;
    AM_ThemeRecord* theme = getTheme(position);
    if (!theme || !editRootPane)
    {
        noDrawing = false;
        return;
    }
    resetRootView();
    const int editable = isDesignMode() ? 1 : 0;
    if (theme->index > 0)
    {
        currentTheme = theme->index;
        const std::string path = theme->scriptPath;
        loadScriptFile(path.c_str(), editable);
    }
    else
    {
        currentTheme = 0;
        const std::string path = scriptsFolderFile(theme->scriptPath);
        setPath(6, path.c_str());
        loadScriptFile(path.c_str(), editable);
    }
    if (!isDesignMode())
    {
        if (AM_ViewControl* first = rootView ? rootView->getFirstChildControl() : nullptr)
        {
            AM_Rect total = first->getBounds();
            first->getTotalBounds(total, true);
            // The new look keeps the root pane's present corner, whereas openEditor uses the
            // corner its caller asks for. Only sizes change afterwards, so the corner stays put
            // from theme to theme.
            const AM_Rect& corner = rootPane->getBounds();
            first->moveBy(corner.x - total.x, corner.y - total.y, true, false);
            setSize(editRootPane, total.width, total.height);
            setSize(rootView, total.width, total.height);
            setSize(rootPane, total.width, total.height);
            for (int i = 0; i < kDirtySlots; ++i)
                freeSlot(i);
            anythingDirty = false;
        }
        editRootPane->setVisible(true, kAllLayers, true);
    }
    editRootPane->sendMessage(kControlsMask, AM_Message_EditorLoaded, 0, nullptr);
    AM_STD::debugPrint("done loading '%s'", getCurrentScriptPath());
    updateDisplayChain();
    updateTimerChain();
    // Drawing is allowed again before the window is resized, so a redraw caused by the resize is
    // not lost.
    noDrawing = false;
    if (viewInterface && rootPane)
    {
        const AM_Rect& b = rootPane->getBounds();
        // The window gets scaled sizes with the fraction dropped: a width of 801 at a scale of
        // 0.75 is 600.75 and becomes 600.
        viewInterface->resizeEditor(static_cast<int>(b.width * guiScale), static_cast<int>(b.height * guiScale));
    }
    requestModulationRefresh(1);
}

// Records the look now open as the default, in a file of a single line: a THEME record for a theme
// found on disk, an INCLUDE record for a script of the shipped set. When nothing can be recorded,
// the old default file is left alone.
void AM_ViewMan::makeDefault()
{
    const std::string product = processDescription.productName;
    const std::string defaultFile = defaultThemeFile(true);
    auto refuse = [&](const char* why) {
        AM_STD::debugPrint("Couldn't make default: %s", why);
        showMessage("Default not set", why);
    };
    // Creates the user's folder on first use and swaps the file's content. It returns true only
    // when the new record is in place; a failure has already been reported, so callers need add
    // nothing.
    auto write = [&](const std::string& record) {
        if (!userScriptsFolder.empty())
            platform::createFolders(userScriptsFolder);
        const int err = platform::replaceFileContent(defaultFile, record.data(), record.size());
        if (err != platform::kFileOk)
        {
            AM_STD::debugPrint("couldn't write: '%s' (error %d)", defaultFile.c_str(), err);
            std::string text;
            AM_STD::sprintv(text, "\"%s\" could not be written (%s): the default stays as it was.",
                            fileNameOf(defaultFile.c_str()), platform::describeFileError(err).c_str());
            showMessage("Default not set", text.c_str());
            return false;
        }
        return true;
    };
    std::string record;
    if (currentTheme > 0)
    {
        if (!themes)
        {
            AM_STD::debugPrint("No scripts, can't make default");
            return;
        }
        AM_ThemeRecord* theme = themes;
        while (theme && theme->index != currentTheme)
            theme = theme->next;
        if (!theme)
            return;
        std::string quotedName;
        if (!AM_ScriptReader::quoteValue(theme->name, quotedName))
        {
            refuse("The theme's name holds a line break, which the default file cannot keep: rename the theme's "
                   "folder first. The default stays as it was.");
            return;
        }
        // The name is recorded rather than the index, because indexes are handed out afresh by
        // each scan and shift when theme folders come or go.
        AM_STD::sprintv(record, "THEME name='%s'\n", quotedName.c_str());
        if (write(record))
            AM_STD::debugPrint("new default theme: '%s'", theme->name);
        return;
    }
    const std::string current = getCurrentScriptPath();
    if (current == scriptsFolderFile((product + ".txt").c_str()))
    {
        AM_STD::debugPrint("Couldn't make default: Editor opened on default theme...");
        return;
    }
    // A default file that included itself would lead nowhere. Both places are compared, since the
    // file read may be the one in the scripts folder while the one written is in the user's.
    if (current == defaultFile || current == scriptsFolderFile((product + "default.txt").c_str()))
        return;
    const char* name = fileNameOf(current.c_str());
    std::string quotedName;
    if (!AM_ScriptReader::quoteValue(name, quotedName))
    {
        refuse("The look's file name holds a line break, which the default file cannot keep: rename the file "
               "first. The default stays as it was.");
        return;
    }
    // Only the file name is recorded, without its folder: a look at "Scripts/Dark.txt" gives
    // INCLUDE filename='Dark.txt'.
    AM_STD::sprintv(record, "INCLUDE filename='%s'\n", quotedName.c_str());
    if (write(record))
        AM_STD::debugPrint("new default: '%s'", name);
}

// ---- writing scripts ------------------------------------------------------------------------------------------

void AM_ViewMan::saveScript()
{
    if (!rootView)
        return;
    // Purging takes the deleted controls out for good: their undo steps go first.
    clearUndo();
    rootView->sendMessage(kControlsMask, AM_Message_PurgeDisposed, 0, nullptr);
    const std::string path = getCurrentScriptPath();
    AM_STD::debugPrint("saving to %s", path.c_str());
    if (path.empty())
    {
        showMessage("Look not saved", "The look has no file to be saved to.");
        return;
    }
    // The whole text is made first and then put in place of the old file at once: a failure leaves the look
    // saved before as it was.
    platform::MemoryStream stream;
    FILE* file = stream.file();
    std::string line;
    if (defaults)
    {
        writeHeading(file, "\n*\t\t\t\t\t   Default/Pref Properties                           *");
        // Oldest first: reading puts each record in front of the ones read before, which gives the same list back.
        std::vector<const AM_PreferenceRecord*> records;
        for (const AM_PreferenceRecord* record = defaults; record; record = record->next)
            records.push_back(record);
        // With C, B, A in the list, newest first, the file holds A, B, C; putting each in front
        // while reading yields C, B, A again.
        for (auto record = records.rbegin(); record != records.rend(); ++record)
        {
            AM_STD::sprintv(line, "\n\nDEFAULT type='%s' property='%s' id='%d' value='%s'",
                            AM_ScriptReader::quoted((*record)->type).c_str(),
                            AM_ScriptReader::quoted((*record)->property).c_str(), (*record)->id,
                            AM_ScriptReader::quoted((*record)->value).c_str());
            writeText(file, line);
        }
    }
    // A colour that came with a script read as it was (the message pane's, the design tools') is not written,
    // yet a control of the look may have taken it: the look carries it from now on, or the control would lose it
    // when the look is read again.
    std::function<void(AM_ViewControl*)> adoptColours = [&](AM_ViewControl* control) {
        // Siblings are walked by the loop and children by recursion. A locked control is skipped
        // together with all it holds. This must run before the colours are written below, as it
        // decides which of them are.
        for (; control; control = control->getNextSiblingControl())
        {
            if (!control->isMutable())
                continue;
            for (int i = 0; i < control->getNumColourSlots(); ++i)
                if (AM_Colour* colour = control->getColour(i); colour && !colour->isMutable())
                    colour->setEditable(true, false, false);
            adoptColours(control->getFirstChildControl());
        }
    };
    adoptColours(rootView->getFirstChildControl());
    if (colours)
    {
        writeHeading(file, "\n*\t\t\t\t\t   Colours                           *");
        // Colours and graphics are reached through the host's broadcast, each kind by its own
        // mask; controls are written from the tree further down.
        viewHost->broadcast(this, kColoursMask, AM_Message_WriteControls, 0, file);
    }
    if (graphics)
    {
        writeHeading(file, "\n*\t\t\t\t\t Graphics                           *");
        viewHost->broadcast(this, kGraphicsMask, AM_Message_WriteControls, 0, file);
    }
    AM_ViewControl* first = rootView->getFirstChildControl();
    // Locked controls (read from a script that was not editable) are not written: with nothing else there are
    // no controls to head.
    bool anyWritten = false;
    for (AM_ViewControl* control = first; control && !anyWritten; control = control->getNextSiblingControl())
        anyWritten = control->isMutable();
    if (anyWritten)
    {
        writeHeading(file, "\n*\t\t\t\t\t Controls                           *");
        // Controls read from a script that was not editable (the message pane) are not part of the look: they
        // and what they hold are left out, as locked colours and graphics are.
        for (AM_ViewControl* control = first; control; control = control->getNextSiblingControl())
        {
            if (!control->isMutable())
                continue;
            // The top level is written control by control, so that a locked one between two others
            // can be left out with its children.
            control->writeControl(file);
            if (AM_ViewControl* child = control->getFirstChildControl())
                child->writeControlTree(file);
        }
        writeHeading(file, "\n*\t\t\t\t\tProperties                           *");
        // Properties follow the controls, so a reader going from top to bottom meets the controls
        // first.
        rootView->sendMessage(kControlsMask, AM_Message_WriteProperties, 0, file);
    }
    // The object id counter is stored with the look, after all the controls that have used it.
    AM_STD::sprintv(line, "\n\nV_PROPERTY name='ObjectInstance' id='0' value='%d'", static_cast<int>(nextObjectId));
    writeText(file, line);
    writeWholeFile(path, stream, "Look not saved", "the look saved before");
}

// Takes the finished text out of the stream and replaces the file with it. If the text could not
// be made, the file is not touched and a general failure is reported. The last argument names what
// was there before and completes the sentence "... stays as it was".
bool AM_ViewMan::writeWholeFile(const std::string& path, platform::MemoryStream& stream, const char* title,
                                const char* before)
{
    std::string text;
    const bool made = stream.take(text);
    const int err = made ? platform::replaceFileContent(path, text.data(), text.size()) : platform::kFileGeneralFailure;
    if (err == platform::kFileOk)
        return true;
    AM_STD::debugPrint("couldn't write %s (error %d)", path.c_str(), err);
    std::string message;
    AM_STD::sprintv(message, "\"%s\" could not be written (%s): %s stays as it was.", fileNameOf(path.c_str()),
                    platform::describeFileError(err).c_str(), before);
    showMessage(title, message.c_str());
    return false;
}

void AM_ViewMan::saveControls(AM_ViewControl* container)
{
    if (!container)
        return;
    const std::string current = getCurrentScriptPath();
    const char* containerName = container->getName();
    // The name comes from a script: it must stay one file name beside the script.
    if (current.size() < 4 || std::strchr(containerName, '/') || std::strchr(containerName, '\\'))
    {
        AM_STD::debugPrint("saveControls: no file for '%s'", containerName);
        std::string text;
        AM_STD::sprintv(text, "\"%s\" cannot name a file beside the look: rename the pane first.", containerName);
        showMessage("Controls not saved", text.c_str());
        return;
    }
    // The container's name is joined to the look's: with "/s/Synth.txt" open, a pane called
    // "Mixer" goes to "/s/SynthMixer.txt".
    const std::string path = current.substr(0, current.size() - 4) + containerName + ".txt";
    AM_STD::debugPrint("saving to %s", path.c_str());
    platform::MemoryStream stream;
    FILE* file = stream.file();
    if (AM_ViewControl* first = container->getFirstChildControl())
    {
        // The name is copied before setName changes it, and the file's path was built from it
        // earlier still. While the children are written the container bears the name
        // "*placeholder*", so that is what they find if they ask for it. The old name must be back
        // before this block is left, or later look-ups by name would miss the container.
        char savedName[AM_GuiObject::kNameCapacity];
        copyCut(savedName, sizeof savedName, containerName);
        container->setName("*placeholder*");
        writeHeading(file, "\n*\t\t\t\t\t Controls                           *");
        first->writeControlTree(file);
        writeHeading(file, "\n*\t\t\t\t\tProperties                           *");
        first->writePropertiesTree(file);
        container->setName(savedName);
    }
    writeWholeFile(path, stream, "Controls not saved", "the file saved before");
}

/*
 * Runs the design-mode root of the editor: it turns listener values into text rendering settings,
 * paints the design background and grid around the children, and builds and executes the design
 * menu. Menu items, tool fields and messages all change the same settings and clone mode, which
 * the drawing and the next menu then read. A menu item carries a command code and sometimes a
 * pointer into a static table, and the command handler depends on both. Actions on the whole
 * editor go through the view manager and are skipped when only a substitute host is behind the
 * control.
 */
#include "gui/controls/AM_RootView.h"

#include "gui/AM_ViewMan.h"
#include "gui/controls/AM_View_EditMenus.h"
#include "gui/controls/AM_View_Pane.h"
#include "gui/render/AM_AGG_Context.h"
#include "gui/render/AM_Context.h"

#include "foundation/AM_Debug.h"
#include "foundation/AM_STD_Format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

namespace
{
// The first number of each entry is its place in the table, and the switch in listenerValueChanged
// relies on that order.
const AM_PortDesc kListenerPorts[AM_RootView::kListenerCount] = {
    {0, "Gamma", 0, nullptr},        {1, "FontGamma", 0, nullptr}, {2, "FontWeight", 0, nullptr},
    {3, "FontRenderer", 0, nullptr}, {4, "FontFace", 0, nullptr},  {5, "GridSize", 0, nullptr},
};

// The extra last row is never filled, so its empty string ends the list when it serves as a
// keyword table. Row addresses also identify clone menu items, so the table must stay static.
char gCloneModeNames[AM_RootView::kCloneModeCount + 1][32] = {};

// Filled on first use; a non-empty first row marks it as done. The unlocked test relies on calls
// coming from the UI thread only.
const char (*makeCloneModeNames())[32]
{
    if (!gCloneModeNames[0][0])
    {
        std::snprintf(gCloneModeNames[0], 32, "empty instance");
        for (int i = 1; i <= 16; ++i)
            std::snprintf(gCloneModeNames[i], 32, "Param +%d", i);
        std::snprintf(gCloneModeNames[17], 32, "next Module");
    }
    return gCloneModeNames;
}

// One choice of the grid spacing submenu: the spacing in pixels and its caption. A negative value
// ends the list.
struct GridRow
{
    float value;
    char name[8];
};
// 8 px to 32 px, ended by a row of -1.
const GridRow* gridRows()
{
    // Static because the menu keeps row addresses as item data until a command arrives. A first
    // value of 0 means not yet built, which works because the first real spacing is 8.
    static GridRow rows[26];
    if (rows[0].value == 0.0f)
    {
        for (int i = 0; i < 25; ++i)
        {
            rows[i].value = static_cast<float>(8 + i);
            AM_STD::sprintv(rows[i].name, static_cast<int>(sizeof rows[i].name), "%dpx", 8 + i);
        }
        rows[25].value = -1.0f;
    }
    return rows;
}

// Indexed by fontFaceOf, so the position of an entry is its meaning. Repeated names are separate
// positions and must not be merged.
const char* const kFontFaces[] = {
    "Vera.ttf",          "Share-Regular.ttf",       "DroidSans.ttf",
    "DroidSans-Bold.ttf", "DroidSans-Bold.ttf",      "DroidSans-Bold.ttf",
    "#l_10646.ttf",      "LucidaGrande.ttf",        "DejaVuSans-Bold.ttf",
    "DejaVuSansCondensed-Bold.ttf", "LiberationSerif-Bold.ttf", "LiberationSans-Bold.ttf",
    "LiberationSans-Regular.ttf",
};

constexpr int kOwnItems = 5;
constexpr int kFontsPath = 5; // the data folder's "Fonts" folder
constexpr int kMessageWriteProperties = 26;
constexpr int kMessageKeyShortcut = 57;
constexpr uint32_t kCheckItem = 0x20000;
constexpr uint32_t kCheckedItem = 0x60000;
constexpr uint32_t kSeparator = 0x80000;

const char kGridSwitchWords[3][AM_PropertyDesc::kKeywordSize] = {"off", "on", ""};

// Packs the code into the high word and this class's item kind into the low word: command(2) gives
// 0x20005. handleMenuCommand splits it the same way.
uint32_t command(int code)
{
    return (static_cast<uint32_t>(code) << 16) | kOwnItems;
}

// The face itself when the data folder's "Fonts" folder has it (or, for a "#" name, when the system may); else
// the face that stands in for it on this system: Vera, VeraBd for a bold face.
std::string installedFace(const char* face, const char* folder)
{
    // A name starting with "#" is no file in the folder, so it passes without the disk test below.
    if (face[0] == '#')
        return face;
    if (folder)
    {
        std::string path = folder;
        if (!path.empty() && path.back() != '/')
            path += '/';
        path += face;
        if (::access(path.c_str(), R_OK) == 0)
            return face;
    }
    // Also reached when no folder is known. A missing "DroidSans-Bold.ttf" becomes "VeraBd.ttf";
    // the match on "Bold" is case-sensitive.
    return std::strstr(face, "Bold") ? "VeraBd.ttf" : "Vera.ttf";
}

// The view manager behind this control when it is a real one (tests may give a stand-in host).
AM_ViewMan* realViewMan(AM_ViewControl* control)
{
    // The manager counts as real only if its host base is the very object services() returns;
    // otherwise the result is null, and callers must test for it.
    AM_ViewMan* v = control->getViewMan();
    return v && static_cast<AM_ViewControlHost*>(v) == control->services() ? v : nullptr;
}
} // namespace

const char (*AM_RootView::cloneModeNames())[32]
{
    return makeCloneModeNames();
}

const char* AM_RootView::fontFaceOf(float value)
{
    // A value of 0.5 gives -6.25, truncated to -6, so entry 6 is picked; 1.0 gives -12.5 and entry
    // 12.
    const float scaled = value * -12.5f;
    // Written as a negated range test so that NaN also fails it, and so that no huge value reaches
    // the integer conversion, where it would be undefined.
    if (!(scaled > -13.0f && scaled < 1.0f))
        return kFontFaces[0];
    const int face = -static_cast<int>(scaled);
    return face >= 1 && face <= 12 ? kFontFaces[face] : kFontFaces[0];
}

AM_RootView::AM_RootView(AM_ViewMan* viewMan, const AM_Rect& b)
    : AM_ViewControl(viewMan, b)
{
    setName("root");
    rootView = true;
    container = true;
    stateFlags |= 0x4B0000;
    setup(0, 0, nullptr, kListenerCount, kListenerPorts, 0, nullptr, 0, nullptr, false);
}

AM_RootView::~AM_RootView() = default;

// Applies one listener value to the editor's context. A null value or missing context changes no
// setting but still asks for a redraw.
void AM_RootView::listenerValueChanged(int i, const float* value)
{
    AM_Context* context = services()->getContext();
    if (context && value)
    {
        const float v = *value;
        // Gamma, text gamma, weight and glyph rendering exist only on this context type; with
        // another context those cases do nothing, while the font face still applies.
        auto* agg = dynamic_cast<AM_AGG_Context*>(context);
        switch (i)
        {
        case 0:
            if (agg && std::isfinite(v))
                agg->setGamma(v * 2.0f);
            break;
        case 1:
            AM_STD::debugPrint("FontGamma: %f", static_cast<double>(v * 2.0f));
            if (agg && std::isfinite(v))
                agg->setTextGamma(v * 2.0f);
            break;
        case 2:
            // Centres the weight on zero: 0 gives -0.1, 0.5 gives 0 and 1 gives 0.1.
            AM_STD::debugPrint("FontWeight: %f", static_cast<double>(v * 0.2f - 0.1f));
            if (agg && std::isfinite(v))
                agg->setFontWeight(v * 0.2f - 0.1f);
            break;
        case 3:
            if (agg && std::isfinite(v))
                agg->setGlyphRendering(static_cast<int>(std::clamp(v * 4.0f, -1.0f, 5.0f)));
            break;
        case 4:
        {
            AM_ViewMan* manager = realViewMan(this);
            const std::string face = installedFace(fontFaceOf(v), manager ? manager->getPath(kFontsPath) : nullptr);
            AM_STD::debugPrint("FontFace: %s", face.c_str());
            context->setFontFileName(face.c_str());
            break;
        }
        default:
            break;
        }
    }
    invalidate();
}

void AM_RootView::receiveMessage(AM_Object* sender, int message, int value, void* data)
{
    // The data pointer is taken as an open FILE. In edit mode this branch is skipped and the
    // message goes only to the base class below.
    if (message == kMessageWriteProperties && !isEditMode() && data)
    {
        writeProperties(static_cast<FILE*>(data));
        AM_STD::debugPrint("RootControl outputs properties anyway :-p");
    }
    else if (message == AM_Message_EditorLoaded)
        bindToolFields();
    else if (message == AM_View_EditMenus::kMessageFieldEdited)
    {
        // A tool field changed a setting in place: the view manager clones by the mode the field shows.
        if (AM_ViewMan* manager = realViewMan(this))
            manager->setDesignOption3(cloneMode);
        invalidate();
    }
    else if (message == AM_View_Pane::kToggleGrid)
    {
        // The switch flips whether or not a display record exists; the record only decides if the
        // new state is also announced. It is filled before publishing so that the display gets the
        // new text.
        settings.gridShown = !settings.gridShown;
        AM_ViewControlHost* host = services();
        if (AM_ValueDisplayRecord* record = host->getValueDisplayRecord(0))
        {
            // The status line reads this record's source as a module's record: the grid names none.
            record->source = nullptr;
            std::snprintf(record->label, sizeof record->label, "%s", settings.gridShown ? "Grid ON" : "Grid OFF");
            std::snprintf(record->text, sizeof record->text, "pix: %d", settings.gridSize);
            invalidate();
            host->publishValueDisplay(0, false);
        }
        else
            invalidate();
    }
    // The base class receives every message, including those handled above.
    AM_ViewControl::receiveMessage(sender, message, value, data);
}

void AM_RootView::bindToolFields()
{
    // The tool panes are read from the editor-setup script beside this control, so the search takes in its
    // siblings as well as its own subtree.
    auto field = [this](const char* fieldName) { return dynamic_cast<AM_View_EditMenus*>(findByName(fieldName)); };
    // Ties a field name to the setting it edits and the allowed range. Keywords are null for plain
    // numbers; otherwise the setting's value indexes the word table.
    struct Binding
    {
        const char* name;
        const char* label;
        int32_t* setting;
        const char (*keywords)[AM_PropertyDesc::kKeywordSize];
        int minimum;
        int maximum;
    };
    // The pointers lead into this object's own members, so edits land directly in the values that
    // drawing and the menu read. The clone limit is one less than the count, because modes start
    // at 0.
    const Binding bindings[] = {
        {"*i*GridMenu", "Grid px", &settings.gridSize, nullptr, 8, 32},
        {"*i*GridSwitch", "show Grid", &settings.gridShown, kGridSwitchWords, 0, 1},
        {"*i*TF_x", nullptr, &settings.offsetX, nullptr, -100, 100},
        {"*i*TF_y", nullptr, &settings.offsetY, nullptr, -100, 100},
        {"*i*TF_w", nullptr, &settings.scaleX, nullptr, 25, 400},
        {"*i*TF_h", nullptr, &settings.scaleY, nullptr, 25, 400},
        {"*i*CloneMode", nullptr, &cloneMode, cloneModeNames(), 0, kCloneModeCount - 1},
        {"*i*CloneArray", nullptr, &settings.arrayCount, nullptr, 2, 16},
    };
    for (const Binding& b : bindings)
        if (AM_View_EditMenus* f = field(b.name))
            f->bindValue(this, b.label, b.setting, b.keywords, b.minimum, b.maximum);
}

// ---------------------------------------------------------------------------------------------------------------
// Drawing

void AM_RootView::drawBeforeChildren(AM_Context* context)
{
    if (!context || !isEditMode())
        return;
    // The half-pixel inset puts a one-pixel frame on pixel centres and inside the bounds: a width
    // of 100 at x = 0 runs from 0.5 to 99.5.
    const AM_Rect r{bounds.x + 0.5f, bounds.y + 0.5f, bounds.width - 1.0f, bounds.height - 1.0f};
    context->setColourPacked(0xE0E0E0FFu);
    context->fillRect(r);
    context->setColourPacked(0x0000FF60u);
    context->frameRect(r);
}

void AM_RootView::drawAfterChildren(AM_Context* context)
{
    // The spacing test also protects the divisions below from zero.
    if (!context || !isEditMode() || !settings.gridShown || settings.gridSize < 1)
        return;
    const float s = static_cast<float>(settings.gridSize);
    // Limited before conversion, which keeps the integer in range and bounds the number of lines
    // drawn per repaint.
    const int columns = static_cast<int>(std::clamp(bounds.width / s, 0.0f, 100000.0f));
    const int rows = static_cast<int>(std::clamp(bounds.height / s, 0.0f, 100000.0f));
    for (int i = 1; i < columns; ++i)
    {
        const float x = bounds.x + 0.5f + static_cast<float>(i) * s;
        // Every fourth line gets the stronger colour, so a spacing of 16 shows a major line each
        // 64 pixels.
        context->setColourPacked(i % 4 == 0 ? 0xA080FF80u : 0xA080FF30u);
        context->drawLine(x, bounds.y + 0.5f, x, bounds.y + bounds.height + 0.5f, 1.0f);
    }
    for (int i = 1; i < rows; ++i)
    {
        const float y = bounds.y + 0.5f + static_cast<float>(i) * s;
        context->setColourPacked(i % 4 == 0 ? 0xA080FF80u : 0xA080FF30u);
        context->drawLine(bounds.x + 0.5f, y, bounds.x + bounds.width + 0.5f, y, 1.0f);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Design menu

void AM_RootView::buildContextMenu(const AM_Point& point, bool open)
{
    AM_ViewControlHost* host = services();
    AM_ViewMan* manager = realViewMan(this);
    if (open)
    {
        host->beginMenu(this, point, kDesignMenu);
        host->addMenuItem(0, 0, "root", 0, 0, nullptr);
    }
    // Passes false because the menu has already been begun at this point.
    AM_ViewControl::buildContextMenu(point, false);
    host->addMenuItem(0, 0, "-", 0, kSeparator, nullptr);
    host->addMenuItem(0, command(1), "show Grid", 0, settings.gridShown ? kCheckedItem : kCheckItem, nullptr);
    const int spacing = host->addSubMenu(0, "Grid Spacing");
    // The row address travels as item data, and the handler reads the new spacing from it. Casting
    // away const only suits the item's pointer type; the rows are not written through it.
    for (const GridRow* row = gridRows(); row->value >= 0.0f; ++row)
        host->addMenuItem(spacing, command(2), row->name, 0,
                          static_cast<int>(row->value) == settings.gridSize ? kCheckedItem : 0,
                          const_cast<GridRow*>(row));
    const bool propagation = host->isPropagationEnabled();
    const bool liveScale = host->getDesignOption1();
    // Read from the manager rather than the host, so the item appears unchecked when there is no
    // real manager.
    const bool firstClick = manager && manager->getDesignOption2();
    host->addMenuItem(0, command(7), "Construction History", 0, propagation ? kCheckedItem : kCheckItem, nullptr);
    host->addMenuItem(0, command(8), "Live Scale", 0, liveScale ? kCheckedItem : kCheckItem, nullptr);
    host->addMenuItem(0, command(9), "First Click", 0, firstClick ? kCheckedItem : kCheckItem, nullptr);
    host->addMenuItem(0, 0, "-", 0, kSeparator, nullptr);
    const int cloning = host->addSubMenu(0, "Cloning");
    const char(*names)[32] = cloneModeNames();
    for (int i = 0; i < kCloneModeCount; ++i)
        host->addMenuItem(cloning, command(6), names[i], i, i == cloneMode ? kCheckedItem : kCheckItem,
                          const_cast<char*>(names[i]));
    host->addMenuItem(0, 0, "-", 0, kSeparator, nullptr);
    if (isEditMode())
    {
        host->addMenuItem(0, command(3), "save changes", 0, 0, nullptr);
        host->addMenuItem(0, 0, "-", 0, kSeparator, nullptr);
        host->addMenuItem(0, command(5), "check out", 0, 0, nullptr);
    }
    else
        host->addMenuItem(0, command(5), "back to edit", 0, 0, nullptr);
    host->addMenuItem(0, 0, "-", 0, kSeparator, nullptr);
    // The second string of each pair is the item's data, which the handler forwards to the manager
    // as a key shortcut. Static storage keeps the table valid after this function returns.
    static const char* const kTools[][2] = {
        {"Inspector", "i"}, {"ColurLab", "c"}, {"TreeView", "t"}, {"Transform", "x"}, {"ShapeLab", "s"}};
    for (const auto& tool : kTools)
        host->addMenuItem(0, command(10), tool[0], 0, 0, const_cast<char*>(tool[1]));
    host->addMenuItem(0, 0, "-", 0, kSeparator, nullptr);
    static const char* const kEdits[][2] = {{"Undo", "@u"}, {"Redo", "@r"}, {"Delete Selection", "\b"}, {"+", "+"}};
    for (const auto& edit : kEdits)
        host->addMenuItem(0, command(10), edit[0], 0, 0, const_cast<char*>(edit[1]));
    host->addMenuItem(0, 0, "-", 0, kSeparator, nullptr);
    if (open)
        host->showMenu();
}

bool AM_RootView::handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item)
{
    // No item was chosen, so the command is reported as handled without any change.
    if (itemIndex <= 0)
        return true;
    // Items added by the base class share this menu but carry another low word, so they are sent
    // back to it.
    if (menuId != kDesignMenu || (item & 0xffff) != kOwnItems)
        return AM_ViewControl::handleMenuCommand(point, menuId, itemIndex, item);
    AM_ViewControlHost* host = services();
    AM_ViewMan* manager = realViewMan(this);
    const AM_MenuItem* chosen = host->getMenuItem(itemIndex);
    // Stays null if the item cannot be found; the cases that need data test for it.
    void* data = chosen ? chosen->data : nullptr;
    switch (item >> 16)
    {
    case 1:
        settings.gridShown = !settings.gridShown;
        invalidate();
        break;
    case 2:
        if (data)
        {
            // The data must be a row from gridRows(), since it is cast without a check. A redraw
            // is needed only while the grid is visible.
            settings.gridSize = static_cast<int>(static_cast<const GridRow*>(data)->value);
            if (settings.gridShown)
                invalidate();
        }
        break;
    case 3:
        if (manager)
            manager->saveScript();
        break;
    case 5:
        if (manager)
            manager->setEditMode(!manager->isEditMode());
        break;
    case 6:
    {
        const char(*names)[32] = cloneModeNames();
        // Compares addresses, not text: the item's data is the name row itself, and its index is
        // the mode. The manager is told as well, so that cloning follows the menu's choice.
        for (int i = 0; i < kCloneModeCount; ++i)
            if (data == names[i])
            {
                cloneMode = i;
                AM_STD::debugPrint("cloning mode %s", names[i]);
                if (manager)
                    manager->setDesignOption3(i);
                invalidate();
            }
        break;
    }
    case 7:
        if (manager)
            manager->setPropagation(!host->isPropagationEnabled());
        break;
    case 8:
        if (manager)
            manager->setDesignOption1(!host->getDesignOption1());
        break;
    case 9:
        if (manager)
            manager->setDesignOption2(!manager->getDesignOption2());
        break;
    case 10:
        // Sends the item's key text to the manager as a shortcut message, so tools and edit
        // actions take the same route as a key press.
        if (manager && data)
            manager->receiveMessage(this, kMessageKeyShortcut, 0, data);
        break;
    default:
        break;
    }
    return true;
}

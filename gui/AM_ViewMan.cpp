/*
 * Runs the view of one editor: it holds the control tree, the graphics, colours, formatters and
 * undo history, and drives them from idle. A tick applies pending requests, ends a wheel edit that
 * has run out, runs the timer chain and then repaints. invalidateRect gathers changed areas in a
 * small set of slots, which redraw empties through drawRect and drawPiece. Product records, the
 * author text and the list of live managers are shared by the whole process, and that list decides
 * which manager pointers the resolvers answer for.
 */
#include "gui/AM_ViewMan.h"

#include "foundation/AM_Debug.h"
#include "foundation/AM_STD_Format.h"
#include "gui/AM_ScriptReader.h"
#include "gui/AM_UndoObject.h"
#include "gui/AM_ValueToStringObject.h"
#include "gui/AM_View_Interface.h"
#include "gui/render/AM_AGG_Context.h"
#include "gui/render/AM_Colour.h"
#include "gui/render/AM_Context.h"
#include "gui/render/AM_Graphic.h"
#include "platform/files.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Process-wide state shared by every editor of the process (UI thread only).
int liveViewManagers = 0;
// One record for each product name, shared by the editors of that product. Closing the last editor
// does not free it, so a later editor finds it again.
AM_InstanceRecord* instanceRecords = nullptr;
char authorText[AM_ViewMan::kAuthorSize] = {};
uint32_t authorChanges = 0;
// Holds the result of cutModuleName until the next call overwrites it.
char cutNameBuffer[32] = {};

// The view managers alive now, newest first, linked through their nextLive: the resolvers answer only for these, so
// a stale or foreign pointer gets the neutral services instead of being cast. A plain pointer that is never
// destroyed: a control may ask for its services from an exit-time destructor, or from the default object host's
// destructor when a forked child unloads the library, after the static objects of the library went. Each change of
// the list is one store, so a child forked while another thread changed it finds it whole.
AM_ViewMan* firstLive = nullptr;

// Each entry is unlinked before it is deleted, so the heads never point at freed memory and a
// second call finds an empty list.
void freeInstanceRecords()
{
    while (AM_InstanceRecord* record = instanceRecords)
    {
        instanceRecords = record->next;
        while (AM_PreferenceRecord* preference = record->preferences)
        {
            record->preferences = preference->next;
            delete preference;
        }
        delete record;
    }
}

// The records go with the library when it unloads (they would be lost for good there), unless an editor is still
// alive then, which uses them until it goes (one a host's exit-time object holds, or one a forked child's parent had
// open when the child unloads the library).
[[gnu::destructor]] void freeInstanceRecordsAtUnload()
{
    if (liveViewManagers == 0)
        freeInstanceRecords();
}
} // namespace

// Links the managers through their own nextLive field, so joining and leaving the list allocates
// nothing.
struct AM_ViewManLiveList
{
    static void add(AM_ViewMan* viewMan)
    {
        // The new entry gets its link before it becomes the head, so a walk from firstLive meets
        // the full list either way.
        viewMan->nextLive = firstLive;
        firstLive = viewMan;
    }
    static void remove(AM_ViewMan* viewMan)
    {
        // Walks the links rather than the entries, so the head needs no case of its own. A manager
        // that is not in the list changes nothing.
        for (AM_ViewMan** link = &firstLive; *link; link = &(*link)->nextLive)
            if (*link == viewMan)
            {
                *link = viewMan->nextLive;
                return;
            }
    }
    // Compares addresses and never reads through the argument, so it may be called with null or
    // with a pointer to a manager already destroyed.
    static AM_ViewMan* find(AM_ViewMan* viewMan)
    {
        for (AM_ViewMan* live = firstLive; live; live = live->nextLive)
            if (live == viewMan)
                return viewMan;
        return nullptr;
    }
};

namespace
{
AM_ViewControlHost* resolveHost(AM_ViewMan* viewMan)
{
    return AM_ViewManLiveList::find(viewMan);
}

// A manager that is not alive gives the id 0.
uint32_t allocateId(AM_ViewMan* viewMan)
{
    AM_ViewMan* live = AM_ViewManLiveList::find(viewMan);
    return live ? live->allocateObjectId() : 0;
}

// Copies at most capacity - 1 bytes and terminates; NULL gives "".
void copyText(char* out, int capacity, const char* text)
{
    // The capacity must be at least 1, because the terminator is written in every case. With a
    // capacity of 32, a text of 40 bytes is cut to 31.
    int n = 0;
    if (text)
        while (n < capacity - 1 && text[n] != 0)
            ++n;
    if (n > 0)
        std::memcpy(out, text, static_cast<size_t>(n));
    out[n] = 0;
}

float area(const AM_Rect& r)
{
    return r.width * r.height;
}

// Strict comparisons: rectangles that merely share an edge do not overlap, such as x 0 to 10
// beside x 10 to 20.
bool overlaps(const AM_Rect& a, const AM_Rect& b)
{
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

AM_ViewControl* asControl(AM_Tree* node)
{
    return dynamic_cast<AM_ViewControl*>(node);
}

// Depth-first pre-order over a control, its children and its following siblings.
template <typename Visit>
void walkTree(AM_Tree* node, Visit&& visit)
{
    // Siblings are handled by the loop and children by recursion, so the stack grows with the
    // depth of the tree and not with its breadth. Starting at A with children B and C and sibling
    // D, the order is A, B, C, D.
    for (; node != nullptr; node = node->getNextSibling())
    {
        // A node that is not a control is passed over, but its children are still visited.
        if (AM_ViewControl* control = asControl(node))
            visit(control);
        walkTree(node->getFirstChild(), visit);
    }
}

// Indexed by path number. Entry 0 is also the answer for a number or name that is not known.
const char* const kPathNames[] = {"no path", "Shapes", "Controls", "Panes", "Animations", "Icons", "Other"};
} // namespace

AM_ViewMan::AM_ViewMan(AM_View_Interface* viewInterface_, void* hostData_, void* editor_)
    : viewInterface(viewInterface_), hostData(hostData_), editor(editor_)
{
    flags = 0x200;
    ++liveViewManagers;
    // From here the resolvers know this manager, before any object is made that could ask for its
    // host or an id.
    AM_ViewManLiveList::add(this);
    AM_ViewControlHost::setResolver(resolveHost);
    AM_GuiObject::setObjectIdAllocator(allocateId);

    viewHost = std::make_unique<AM_ObjectHost>(kHostCapacity);
    viewHost->setName("ViewHost");
    setHost(viewHost.get());
    for (auto& slot : dirty)
        slot = std::make_unique<AM_Rect>();

    // Attached last, when the host and the dirty slots exist, so the interface gets a manager it
    // can already call.
    if (viewInterface)
        viewInterface->attach(this);
    // The first tick refreshes the modulation states.
    modulationRefreshRequested = true;
}

// The order matters: the shared record is released first, gestures end while their controls still
// exist, then history, tree and registries go, and the manager leaves the live list near the end.
AM_ViewMan::~AM_ViewMan()
{
    AM_InstanceRecord* record = nullptr;
    // Searched by hand because getInstanceRecord would create a missing record.
    for (AM_InstanceRecord* r = instanceRecords; r; r = r->next)
        if (std::strcmp(r->productName, processDescription.productName) == 0)
        {
            record = r;
            break;
        }
    // Only an editor that was opened counted itself in: one that never opened must not take another's count
    // (the preferences would be written while that editor is still open, and not when it closes).
    if (record && record->referenceCount > 0 && editorCounted)
    {
        // With two counted editors the first to close takes the count from 2 to 1 and writes
        // nothing; the second reaches 0 and saves the preferences.
        if (--record->referenceCount == 0)
            saveUIPrefs();
        else
            AM_STD::debugPrint("Records Still existing: %d\n", record->referenceCount);
    }
    else
        AM_STD::debugPrint("NO RECORD\n");

    // The controls of running gestures live in the tree: one a subclass already took down leaves none to end.
    if (rootPane)
        endRunningGestures();

    if (viewInterface)
        viewInterface->storePresetLocation();

    // Nothing may tick or receive display reports while the tree goes.
    timerChain = nullptr;
    displayChain = nullptr;
    trackedControl = wheelControl = selection = nullptr;
    menuOwner = nullptr;
    // Delete records own deleted controls and the others point into the tree: the history goes first.
    delete pendingUndo;
    pendingUndo = nullptr;
    delete undoHistory;
    undoHistory = nullptr;
    // The tree goes before the graphics, colours and formatters, so these still exist while the
    // destructors of the controls run.
    delete rootPane;
    rootPane = nullptr;
    delete graphics;
    graphics = nullptr;
    delete colours;
    colours = nullptr;
    delete valueFormatters;
    valueFormatters = nullptr;
    overlays.reset();
    while (themes)
    {
        AM_ThemeRecord* next = themes->next;
        delete themes;
        themes = next;
    }
    while (defaults)
    {
        AM_PreferenceRecord* next = defaults->next;
        delete defaults;
        defaults = next;
    }

    --liveViewManagers;
    // Left in the list until the tree is gone, so that controls asking for their services while
    // being destroyed still reach this manager.
    AM_ViewManLiveList::remove(this);
    // Detached before viewHost is freed, or this object would keep a pointer to a dead host.
    setHost(nullptr);
    viewHost.reset();
}

// ---- identity and process-wide records -----------------------------------------------------------------------

void AM_ViewMan::receiveMessage(AM_Object* sender, int message, int value, void* data)
{
    // A shortcut carries its text in data. A pane query passes the address of an int32 that
    // receives 1 or 0. Both go on to the base class afterwards, like any other message.
    if (message == AM_Message_KeyShortcut)
        handleKey(static_cast<const char*>(data), value);
    else if (message == AM_Message_QueryMessagePane && data)
        *static_cast<int32_t*>(data) = isMessagePaneShown() ? 1 : 0;
    AM_Object::receiveMessage(sender, message, value, data);
}

void AM_ViewMan::setProcessDescription(const AM_PluginInfo& info)
{
    processDescription = info;
    // The names are read as terminated texts whatever the record held.
    processDescription.nameAndVersion[sizeof processDescription.nameAndVersion - 1] = 0;
    processDescription.vendorName[sizeof processDescription.vendorName - 1] = 0;
    processDescription.productName[sizeof processDescription.productName - 1] = 0;
    processDescription.pluginId[sizeof processDescription.pluginId - 1] = 0;
    processDescription.webAddress[sizeof processDescription.webAddress - 1] = 0;
    for (AM_PluginInfo::WebLink& link : processDescription.webLinks)
    {
        link.label[sizeof link.label - 1] = 0;
        link.address[sizeof link.address - 1] = 0;
    }
    // The design flag turns on the design hot keys and design-mode presses.
    designMode = info.editorFlag != 0;
}

int AM_ViewMan::getInstanceCount()
{
    return liveViewManagers;
}

// Finds the record of this product or appends a new one. The reference count is not touched here,
// so asking for the record does not count an editor in.
AM_InstanceRecord* AM_ViewMan::getInstanceRecord()
{
    AM_InstanceRecord** link = &instanceRecords;
    for (; *link; link = &(*link)->next)
        if (std::strcmp((*link)->productName, processDescription.productName) == 0)
            return *link;
    // The loop stopped at the null link at the end of the list, so storing through link appends,
    // and also covers the empty list.
    auto* record = new AM_InstanceRecord;
    copyText(record->productName, sizeof record->productName, processDescription.productName);
    *link = record;
    return record;
}

const char* AM_ViewMan::getAuthor()
{
    return authorText;
}

bool AM_ViewMan::setAuthor(const char* text)
{
    std::string escaped;
    // Quoting serves as a test here: the escaped text is dropped and the plain text is stored.
    if (!AM_ScriptReader::quoteValue(text, escaped))
    {
        AM_STD::debugPrint("Author not taken: a line end cannot be stored in the preferences file");
        return false;
    }
    char before[kAuthorSize];
    std::memcpy(before, authorText, kAuthorSize);
    copyText(authorText, kAuthorSize, text);
    // Compared after the copy, so the count rises just when the stored text differs. Setting the
    // same author twice counts once.
    if (std::strcmp(before, authorText) != 0)
        ++authorChanges;
    return true;
}

uint32_t AM_ViewMan::getAuthorChangeCount()
{
    return authorChanges;
}

void AM_ViewMan::resetProcessPreferencesForTesting()
{
    // Live editors may still use their records, so nothing is freed while one exists.
    if (liveViewManagers > 0)
    {
        AM_STD::debugPrint("resetProcessPreferencesForTesting: %d view managers alive", liveViewManagers);
        return;
    }
    freeInstanceRecords();
    authorText[0] = 0;
    authorChanges = 0;
}

// ---- paths ---------------------------------------------------------------------------------------------------

void AM_ViewMan::setPath(int index, const char* text)
{
    if (index < 0 || index >= kPathCount)
        return;
    if (!text)
    {
        paths[index].reset();
        return;
    }
    const size_t length = std::strlen(text);
    // The copy is complete before the old text is released, so text may point into the path being
    // replaced. The spare bytes after the terminator start as zero.
    auto copy = std::make_unique<char[]>(length + 1 + kPathSpare);
    std::memcpy(copy.get(), text, length + 1);
    paths[index] = std::move(copy);
}

const char* AM_ViewMan::getPath(int index) const
{
    if (index < 0 || index >= kPathCount)
        return nullptr;
    return paths[index].get();
}

FILE* AM_ViewMan::openPathFile(int index, bool forWriting)
{
    // An index out of range gives null as well and ends in the same message. A stream that is
    // returned is the caller's to close.
    const char* path = getPath(index);
    if (!path)
    {
        AM_STD::debugPrint("path is NULL\n");
        return nullptr;
    }
    AM_STD::debugPrint("path is %s\n", path);
    // Written into a copy that replaces the file whole when the stream is closed: never in place.
    return forWriting ? platform::openReplacingStream(path) : platform::openReadStream(path);
}

const char* AM_ViewMan::getPathName(int index) const
{
    if (index < 0 || index >= 7)
        return kPathNames[0];
    return kPathNames[index];
}

// Reverse of getPathName: "Panes" gives 3. The match is exact, and null or an unknown name gives
// 0, the same as "no path".
int AM_ViewMan::findPathName(const char* text) const
{
    if (!text)
        return 0;
    for (int i = 0; i < 7; ++i)
        if (std::strcmp(kPathNames[i], text) == 0)
            return i;
    return 0;
}

// ---- GUI scale and view origin -------------------------------------------------------------------------------

void AM_ViewMan::setGuiScale(float scale)
{
    // A zero, negative or non-finite scale would make the inverse meaningless.
    if (!(scale > 0.0f) || !(scale < 1e6f))
        return;
    guiScale = scale;
    inverseGuiScale = 1.0f / scale;
    int width = 0;
    int height = 0;
    if (rootPane)
    {
        const AM_Rect& b = rootPane->getBounds();
        // The bounds lose their fraction before scaling and the product loses it again: a width of
        // 333.7 at scale 1.5 becomes 333, then 499.5, then 499.
        width = static_cast<int>(static_cast<float>(static_cast<int>(b.width)) * scale);
        height = static_cast<int>(static_cast<float>(static_cast<int>(b.height)) * scale);
    }
    if (AM_Context* context = getContext())
        context->setScale(scale, static_cast<float>(width), static_cast<float>(height));
    // Without a tree there is no editor size to give the host.
    if (viewInterface && rootPane)
        viewInterface->resizeEditor(width, height);
    redrawAll();
}

void AM_ViewMan::setViewOrigin(float x, float y)
{
    if (rootPane)
    {
        const AM_Rect& b = rootPane->getBounds();
        // Kept relative to the corner of the root pane, while the context gets the point as
        // passed. With the pane at x 10, an x of 25 is stored as 15.
        viewOrigin = {x - b.x, y - b.y};
    }
    if (AM_Context* context = getContext())
        context->setViewOrigin(x, y);
}

// ---- registries ----------------------------------------------------------------------------------------------

void AM_ViewMan::addRootPane(AM_ViewControl* control, bool nested)
{
    if (!control)
        return;
    control->setHost(viewHost.get());
    // The first pane that is not nested becomes the root and later ones join it as siblings, which
    // is why the tree walks follow the siblings of the root too. A nested control is just given
    // the host.
    if (!nested)
    {
        if (!rootPane)
            rootPane = control;
        else if (control != rootPane)
            rootPane->appendSibling(control);
    }
    // A control that arrives with a chain flag is not in the chain yet, so the chain is built
    // again.
    if (control->getFlags() & AM_ObjectFlag_TimerChain)
        updateTimerChain();
    if (control->getFlags() & AM_ObjectFlag_DisplayChain)
        updateDisplayChain();
}

AM_Context* AM_ViewMan::createOffscreenContext(const AM_Rect& rect)
{
    // Sizes come from GUI scripts: anything that is not a number of pixels the context accepts becomes 1.
    auto pixels = [](float v) {
        // The range is tested before the cast because converting NaN or a huge float to int is
        // undefined. A rect of 120.9 by 0.5 gives a context of 120 by 1. The caller receives a new
        // object.
        return v >= 1.0f && v <= static_cast<float>(AM_Context::kMaxDimension) ? static_cast<int>(v) : 1;
    };
    return new AM_AGG_Context(pixels(rect.width), pixels(rect.height));
}

void AM_ViewMan::registerGraphic(AM_Graphic* graphic)
{
    if (!graphic)
        return;
    // The first graphic becomes the head of a sibling list, which the destructor deletes from, so
    // a registered graphic is no longer the caller's to delete.
    graphic->setHost(viewHost.get());
    if (!graphics)
        graphics = graphic;
    else
        graphics->appendSibling(graphic);
}

void AM_ViewMan::registerColour(AM_Colour* colour)
{
    if (!colour)
        return;
    colour->setHost(viewHost.get());
    if (!colours)
        colours = colour;
    else
        colours->appendSibling(colour);
}

void AM_ViewMan::registerValueFormatter(AM_ValueToStringObject* formatter)
{
    if (!formatter)
        return;
    formatter->setHost(viewHost.get());
    if (!valueFormatters)
        valueFormatters = formatter;
    else
        valueFormatters->appendSibling(formatter);
}

// Adding returns the slot of the control, the old one if it is already registered, or
// kOverlayCapacity when the table is full. Removing returns -1 whether or not the control was
// found.
int AM_ViewMan::registerOverlay(AM_ViewControl* control, bool add)
{
    if (!overlays)
        overlays = std::make_unique<AM_ViewControl*[]>(kOverlayCapacity); // all empty
    if (add)
    {
        for (int i = 0; i < kOverlayCapacity; ++i)
            if (overlays[i] == control)
                return i;
        for (int i = 0; i < kOverlayCapacity; ++i)
            if (overlays[i] == nullptr)
            {
                overlays[i] = control;
                return i;
            }
        return kOverlayCapacity;
    }
    // Closes the gap so that the used slots stay at the front, which drawPiece and getOverlayCount
    // rely on when they stop at the first empty one. Removing B from A, B, C leaves A, C.
    int kept = 0;
    for (int i = 0; i < kOverlayCapacity; ++i)
        if (overlays[i] != control)
            overlays[kept++] = overlays[i];
    for (; kept < kOverlayCapacity; ++kept)
        overlays[kept] = nullptr;
    return -1;
}

int AM_ViewMan::getOverlayCount() const
{
    int n = 0;
    while (overlays && n < kOverlayCapacity && overlays[n])
        ++n;
    return n;
}

AM_ViewControl* AM_ViewMan::getOverlay(int index) const
{
    if (!overlays || index < 0 || index >= kOverlayCapacity)
        return nullptr;
    return overlays[index];
}

AM_Graphic* AM_ViewMan::findGraphicInTheme(const char* graphicName, int theme)
{
    return graphics ? graphics->findGraphic(graphicName, theme) : nullptr;
}

AM_Graphic* AM_ViewMan::findGraphic(const char* graphicName)
{
    // A theme needs to hold just the graphics that differ: what it lacks is taken from theme 0.
    AM_Graphic* found = findGraphicInTheme(graphicName, currentTheme);
    if (!found && currentTheme != 0)
        found = findGraphicInTheme(graphicName, 0);
    return found;
}

AM_Colour* AM_ViewMan::findColour(const char* colourName)
{
    // Without a name the first registered colour is returned, which is null while there is none.
    if (!colourName)
        return colours;
    return colours ? dynamic_cast<AM_Colour*>(colours->findByName(colourName)) : nullptr;
}

AM_ValueToStringObject* AM_ViewMan::findValueFormatter(const char* formatterName)
{
    if (!valueFormatters)
        return nullptr;
    return dynamic_cast<AM_ValueToStringObject*>(valueFormatters->findByName(formatterName));
}

void AM_ViewMan::acquireGraphic(AM_Graphic* graphic)
{
    if (graphic)
        graphic->acquire();
}

void AM_ViewMan::setLedValue(float value)
{
    if (graphics)
        graphics->setLedValue(value);
}

// ---- chains and value displays -------------------------------------------------------------------------------

void AM_ViewMan::updateTimerChain()
{
    timerChain = nullptr;
    AM_ViewControl* tail = nullptr;
    walkTree(rootPane, [&](AM_ViewControl* control) {
        // Controls in edit mode are left out and so get no timer calls from this chain. The mode
        // is read here and not during a tick, so a change of it takes effect at the next rebuild.
        if (!(control->getFlags() & AM_ObjectFlag_TimerChain) || control->isEditMode())
            return;
        // Clears the link left by an earlier build, so the last control ends the chain instead of
        // pointing at one that has dropped out.
        control->setNextInTimerChain(nullptr);
        if (tail)
            tail->setNextInTimerChain(control);
        else
            timerChain = control;
        tail = control;
    });
}

void AM_ViewMan::updateDisplayChain()
{
    // Built like the timer chain, except that controls in edit mode stay in.
    displayChain = nullptr;
    AM_ViewControl* tail = nullptr;
    walkTree(rootPane, [&](AM_ViewControl* control) {
        if (!(control->getFlags() & AM_ObjectFlag_DisplayChain))
            return;
        control->setNextInDisplayChain(nullptr);
        if (tail)
            tail->setNextInDisplayChain(control);
        else
            displayChain = control;
        tail = control;
    });
}

AM_ValueDisplayRecord* AM_ViewMan::getValueDisplayRecord(int index)
{
    // There are two records, 0 and 1; any other index gives null.
    if (index < 0 || index > 1)
        return nullptr;
    return &valueDisplays[index];
}

void AM_ViewMan::publishValueDisplay(int index, bool shown)
{
    AM_ValueDisplayRecord* record = getValueDisplayRecord(index);
    if (!record)
        return;
    // The flag is stored even when no control listens, so the record is up to date for whoever
    // reads it later. The message itself goes to the head of the chain.
    record->shown = shown ? 1 : 0;
    if (displayChain)
        displayChain->receiveMessage(this, AM_Message_ValueDisplay, index, record);
}

// ---- drawing -------------------------------------------------------------------------------------------------

void AM_ViewMan::setClipRect(const AM_Rect* rect)
{
    // Null ends the clipping, and invalidateRect applies a clip only while its width is above
    // zero.
    clipRect = rect ? *rect : AM_Rect{};
}

void AM_ViewMan::setInputBlockRect(const AM_Rect* rect)
{
    inputBlockRect = rect ? *rect : AM_Rect{};
}

// Adds an area to the dirty slots, null meaning the whole root pane. It is dropped if a slot
// covers it, merged where that costs little extra painting, and otherwise put in a free slot.
// Merging calls this method again with the larger rect; each such call has freed a slot first, so
// the recursion ends.
void AM_ViewMan::invalidateRect(const AM_Rect* rect)
{
    if (!rootPane)
        return;
    const AM_Rect bounds = rootPane->getBounds();
    AM_Rect r = rect ? *rect : bounds;

    if (r.x < bounds.x)
        r.x = bounds.x;
    if (r.y < bounds.y)
        r.y = bounds.y;
    // With bounds from 0 to 200, a rect at x 150 with width 80 reaches 30 too far and is cut to
    // width 50.
    const float excessX = (r.x + r.width) - (bounds.x + bounds.width);
    if (excessX > 0.0f)
        r.width -= excessX;
    const float excessY = (r.y + r.height) - (bounds.y + bounds.height);
    if (excessY > 0.0f)
        r.height -= excessY;
    // Redraw and the search below take a slot with an area under 1 as empty, so slivers are not
    // worth storing.
    if (r.width < 1.0f || r.height < 1.0f)
        return;
    const float a = area(r);

    if (clipRect.width > 0.0f)
    {
        r.intersect(clipRect);
        if (!(r.width > 0.0f && r.height > 0.0f))
            return;
    }
    if (!anythingDirty)
    {
        *dirty[0] = r;
        anythingDirty = true;
        return;
    }

    int freeIndex = -1;
    int candidate = -1;
    float bestCost = 0.0f;
    for (int i = 0; i < kDirtySlots; ++i)
    {
        const AM_Rect d = *dirty[i];
        const float t = area(d);
        if (t < 1.0f)
        {
            if (freeIndex < 1)
                freeIndex = i; // slot 0 only while no later slot is free
            continue;
        }
        AM_Rect u = r;
        u.unite(d);
        const float uArea = area(u);
        if (uArea == t)
            return; // already covered
        if (uArea == a)
        {
            // The new rect swallows this slot. The search starts over because the freed slot may
            // now be the better place and later slots may be covered too.
            freeSlot(i);
            invalidateRect(&r);
            return;
        }
        if (uArea < a + t + kMergeSlack)
        {
            // The union adds little beyond the two areas. Two 10 by 10 rects side by side unite to
            // 200, just their sum, so the slack is what allows for a gap between them.
            freeSlot(i);
            invalidateRect(&u);
            return;
        }
        // How much the slot would grow. A 10 by 10 slot at x 0 and an equal rect at x 30 unite to
        // 40 by 10, a cost of 400 - 100 = 300.
        const float cost = uArea - t;
        if (candidate < 0 || cost < bestCost)
        {
            candidate = i;
            bestCost = cost;
        }
    }

    // Merge with the cheapest slot if it grows by no more than the new area. Otherwise use a free
    // slot, and if none is left, widen the cheapest one; with no slot free, a candidate has been
    // set.
    if (candidate >= 0 && bestCost <= a)
    {
        AM_Rect u = *dirty[candidate];
        u.unite(r);
        freeSlot(candidate);
        invalidateRect(&u);
    }
    else if (freeIndex >= 0)
        *dirty[freeIndex] = r;
    else
        dirty[candidate]->unite(r);
}

void AM_ViewMan::drawPiece(AM_Context* context, const AM_Rect& rect)
{
    // The overlays are drawn after the tree so that they lie on top, and the window is updated
    // once both are finished.
    context->clipTo(rect);
    if (rootPane)
        rootPane->paintTree(context, rect, true, true, true);
    for (int i = 0; overlays && i < kOverlayCapacity && overlays[i]; ++i)
        overlays[i]->drawOverlay(context);
    context->blitToWindow(rect);
}

void AM_ViewMan::drawRect(AM_Context* context, const AM_Rect& rect)
{
    const AM_Rect& k = inputBlockRect;
    // With no block, or none that reaches this rect, a single piece is enough.
    if (!(k.width > 0.0f) || !overlaps(rect, k))
    {
        drawPiece(context, rect);
        return;
    }
    // Leave the blocked area untouched: bands above and below it, then left and right of it.
    auto piece = [&](const AM_Rect& part) {
        // A side without room comes out as zero or negative and is skipped, for instance when the
        // block reaches past the edge of the rect.
        if (part.width > 0.0f && part.height > 0.0f)
        {
            context->pushClip();
            drawPiece(context, part);
            context->popClip();
        }
    };
    const float top = rect.y;
    const float bottom = rect.y + rect.height;
    const float left = rect.x;
    const float right = rect.x + rect.width;
    // The block is cut to the rect first. For a rect of 100 by 100 at 0, 0 and a block at 20, 30
    // of 40 by 50, the bands are 100 by 30 above, 100 by 20 below, 20 by 50 left and 40 by 50
    // right: 8000 units, which is 10000 less the 2000 blocked.
    const float kTop = std::max(k.y, top);
    const float kBottom = std::min(k.y + k.height, bottom);
    piece({left, top, rect.width, kTop - top});
    piece({left, kBottom, rect.width, bottom - kBottom});
    const float kLeft = std::max(k.x, left);
    const float kRight = std::min(k.x + k.width, right);
    piece({left, kTop, kLeft - left, kBottom - kTop});
    piece({kRight, kTop, right - kRight, kBottom - kTop});
}

// Paints the given rect at once and leaves the dirty slots as they are, or with null works through
// those slots.
void AM_ViewMan::redraw(const AM_Rect* rect)
{
    AM_Context* context = getContext();
    if (!context)
        return;
    context->beginPaint();
    if (rect)
        drawRect(context, *rect);
    else
    {
        // Bounded by the number of slots, so controls that invalidate themselves while being drawn
        // cannot keep this loop running.
        for (int round = 0; round < kDirtySlots; ++round)
        {
            int found = -1;
            for (int k = 0; k < kDirtySlots; ++k)
            {
                const int i = (redrawCursor + k) % kDirtySlots;
                if (area(*dirty[i]) >= 1.0f)
                {
                    found = i;
                    break;
                }
            }
            if (found < 0)
                break;
            // The next search begins at this slot, also in the next call, so the slots take turns
            // instead of the low ones always coming first.
            redrawCursor = found;
            const AM_Rect r = *dirty[found];
            context->pushClip();
            drawRect(context, r);
            context->popClip();
            freeSlot(found);
        }
    }
    context->endPaint();
}

void AM_ViewMan::redrawAll()
{
    if (!rootPane)
        return;
    const AM_Rect bounds = rootPane->getBounds();
    redraw(&bounds);
}

// ---- text entry ----------------------------------------------------------------------------------------------

namespace
{
// The control of the tree whose own name field is buffer (the text entry edits a name in place), or null.
AM_ViewControl* nameOwnerOf(AM_ViewControl* first, const char* buffer)
{
    // Compares addresses and not texts: the entry edits a name in place only if its buffer is the
    // name field itself. A null buffer matches nothing.
    for (AM_ViewControl* control = first; control && buffer; control = control->getNextSiblingControl())
    {
        if (control->AM_GuiObject::getName() == buffer)
            return control;
        if (AM_ViewControl* found = nameOwnerOf(control->getFirstChildControl(), buffer))
            return found;
    }
    return nullptr;
}

// Another control of the tree than except with that name.
bool nameTaken(AM_ViewControl* first, const AM_ViewControl* except, const char* wanted)
{
    // Searches the siblings and everything below them; the exception keeps a control from clashing
    // with itself.
    for (AM_ViewControl* control = first; control; control = control->getNextSiblingControl())
    {
        if (control != except && std::strcmp(control->getName(), wanted) == 0)
            return true;
        if (nameTaken(control->getFirstChildControl(), except, wanted))
            return true;
    }
    return false;
}
} // namespace

void AM_ViewMan::openTextEntry(AM_ViewControl* requester, int maxLength, char* buffer, void* userData,
                               bool /*multiLine*/)
{
    textRequester = requester;
    textMaxLength = maxLength;
    textBuffer = buffer;
    textUserData = userData;
    // Stays null when the buffer is some other text, and finishTextEntry then skips the name
    // check.
    renamed = rootPane ? nameOwnerOf(rootPane, buffer) : nullptr;
    // A copy is needed because typing overwrites the field that getName reads.
    nameBefore = renamed ? renamed->getName() : "";
}

// Fills reason when it returns true. The comparisons are exact, so "Value" passes where "value" is
// refused.
bool AM_ViewMan::isNameRefused(const AM_ViewControl* control, const char* wanted, std::string& reason)
{
    if (!wanted)
        return false;
    // A look's script finds controls by name and reads these words as the names of its attributes.
    for (const char* word : {"value", "name", "id", "control"})
        if (std::strcmp(wanted, word) == 0)
        {
            AM_STD::sprintv(reason, "\"%s\" is a word of the look's script and cannot name a control.", wanted);
            return true;
        }
    if (rootPane && nameTaken(rootPane, control, wanted))
    {
        AM_STD::sprintv(reason, "Another control is already called \"%s\": each control needs a name of its own.",
                        wanted);
        return true;
    }
    return false;
}

// Checks a renamed control, closes the entry and then tells the requester. The control is looked
// up in the tree again and compared by address, so one that was removed during the entry is not
// touched.
void AM_ViewMan::finishTextEntry()
{
    AM_ViewControl* requester = textRequester;
    void* userData = textUserData;
    // A control's name edited in place (the inspector's name row, a rename): a name the look cannot keep apart
    // is refused, the old name put back and the user told why.
    AM_ViewControl* control = renamed && textBuffer && rootPane && nameOwnerOf(rootPane, textBuffer) == renamed
                                  ? renamed
                                  : nullptr;
    std::string reason;
    // An unchanged name is not checked, so closing the entry without an edit brings no message.
    if (control && nameBefore != control->getName() && isNameRefused(control, control->getName(), reason))
    {
        control->setName(nameBefore.c_str());
        control->invalidate();
        std::string text;
        AM_STD::sprintv(text, "%s The control keeps the name \"%s\".", reason.c_str(), nameBefore.c_str());
        showMessage("Name not changed", text.c_str());
    }
    // Cleared before the requester is told, since its handler may open the next text entry, whose
    // state must not be wiped.
    textRequester = nullptr;
    textMaxLength = 0;
    textBuffer = nullptr;
    textUserData = nullptr;
    renamed = nullptr;
    nameBefore.clear();
    if (requester)
        requester->receiveMessage(this, AM_Message_TextEntered, 0, userData);
}

// ---- idle and notifications ----------------------------------------------------------------------------------

void AM_ViewMan::idle()
{
    // The flag stops a nested call, for example when a handler run from here lets the host tick
    // again.
    if (noDrawing || inIdle)
        return;
    inIdle = true;

    if (scheduledTheme >= 0)
    {
        const int theme = scheduledTheme;
        // Reset before the switch, so a theme scheduled during it is kept for the next tick.
        scheduledTheme = -1;
        switchTheme(theme);
    }
    // Without an interface the request stays pending.
    if (modulationRefreshRequested && viewInterface)
    {
        viewInterface->refreshModulationStates(modulationRefreshMask != 0);
        modulationRefreshRequested = false;
        modulationRefreshMask = 0;
    }
    // Counts ticks since the wheel last set it: a countdown of 3 ends the edit on the third tick.
    // The pointer is cleared first, so endEdit finds no wheel edit pending.
    if (wheelControl && --wheelCountdown <= 0)
    {
        AM_ViewControl* control = wheelControl;
        wheelControl = nullptr;
        control->endEdit();
    }
    if (timerChainRebuildRequested)
    {
        // Rebuilt before the chain runs, so this tick already follows the new chain.
        updateTimerChain();
        timerChainRebuildRequested = false;
    }
    if (timerChain)
        timerChain->runTimerChain();

    // Painted after the steps above, so what they invalidated shows in the same tick.
    redraw(nullptr);

    // Zero means that no rescale is pending. Reaching it applies the current scale once more,
    // which also passes the size to the host and redraws everything.
    if (rescaleCountdown != 0 && --rescaleCountdown == 0)
        setGuiScale(guiScale);
    inIdle = false;
}

void AM_ViewMan::requestModulationRefresh(int mask)
{
    // Requests made between two ticks add up: 1 and then 4 give 5. The mask is kept in eight bits,
    // and idle tests it just for being nonzero.
    modulationRefreshMask = static_cast<uint8_t>(modulationRefreshMask | mask);
    modulationRefreshRequested = true;
}

void AM_ViewMan::showPage(const char* pageName)
{
    constexpr int32_t kControlsMask = 2048;
    const char* name = pageName ? pageName : "";
    if (std::strcmp(name, currentPage) == 0)
    {
        // Asking for the current page again sends the show message again, without hiding anything
        // first.
        if (rootPane)
            rootPane->sendMessage(kControlsMask, AM_Message_ShowPage, 1, currentPage);
        return;
    }
    // The old page is hidden before its name is overwritten, since the message carries the same
    // buffer. No page is current while the name is empty.
    if (currentPage[0] != 0 && rootPane)
        rootPane->sendMessage(kControlsMask, AM_Message_ShowPage, 0, currentPage);
    copyText(currentPage, kPageNameSize, name);
    if (rootPane)
        rootPane->sendMessage(kControlsMask, AM_Message_ShowPage, 1, currentPage);
}

namespace
{
void sendMidiLearn(AM_View_Interface* viewInterface, int parameterIndex, int32_t on)
{
    if (!viewInterface)
        return;
    AM_ParameterInfo* parameter = viewInterface->findParameter("PCore", "MidiC");
    if (!parameter)
        return;
    // The parameter takes its data through a float pointer, but the two entries carry the bits of
    // integers. Index 5 travels as the bit pattern of the integer 5 and not as 5.0, so the values
    // must not be converted.
    const float value[2] = {std::bit_cast<float>(static_cast<int32_t>(parameterIndex)), std::bit_cast<float>(on)};
    viewInterface->setParameter(parameter->index, value);
}
} // namespace

void AM_ViewMan::startMidiLearn(int parameterIndex)
{
    sendMidiLearn(viewInterface, parameterIndex, 1);
}

void AM_ViewMan::stopMidiLearn(int parameterIndex)
{
    sendMidiLearn(viewInterface, parameterIndex, 0);
}

// Ends a wheel edit and a tracked mouse gesture, whichever is running. Each is marked as over
// before its control is called, so a call back into this method does not end it twice.
void AM_ViewMan::endRunningGestures()
{
    if (AM_ViewControl* control = wheelControl)
    {
        wheelControl = nullptr;
        wheelCountdown = 0;
        control->endEdit();
    }
    if (AM_ViewControl* control = tracking ? trackedControl : nullptr)
    {
        // The release that would have ended it now finds nothing tracked.
        tracking = false;
        control->endMouseGesture();
    }
}

void AM_ViewMan::setWheelControl(AM_ViewControl* control, int countdown)
{
    // The countdown is in idle ticks; setting it again on a further wheel step prolongs the edit.
    wheelControl = control;
    wheelCountdown = countdown;
}

// Shortens a name to the part before the first slash, without trailing digits, blanks or signs:
// "Filter 2/Cutoff" becomes "Filter 2" and then "Filter". The result lies in a shared buffer, so a
// caller that keeps it must copy it before the next call.
const char* AM_ViewMan::cutModuleName(const char* name)
{
    copyText(cutNameBuffer, sizeof cutNameBuffer, name);
    int length = static_cast<int>(std::strlen(cutNameBuffer));
    // A slash in the last position is not looked at here; the trimming below removes it when the
    // name is long enough.
    for (int i = 0; i < length - 1; ++i)
        if (cutNameBuffer[i] == '/')
        {
            cutNameBuffer[i] = 0;
            length = i;
            break;
        }
    // At least three characters stay, so "LP12" becomes "LP1". The unsigned comparison keeps bytes
    // above 127, which belong to letters outside ASCII, from being trimmed.
    while (length > 3 && static_cast<unsigned char>(cutNameBuffer[length - 1]) < 'A')
        cutNameBuffer[--length] = 0;
    return cutNameBuffer;
}

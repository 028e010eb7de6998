#include "gui/render/AM_AGG_ViewMan.h"

#include "AM_Files/AM_DragPathList.h"
#include "AM_Files/AM_FileObject.h"
#include "AM_Files/AM_SpecialFolders.h"
#include "AM_Files/AM_String.h"
#include "AudioModulesFrame/AM_ParameterInfo.h"
#include "foundation/AM_Debug.h"
#include "foundation/AM_STD_Text.h"
#include "gui/AM_ViewControlText.h"
#include "gui/AM_View_Interface.h"
#include "gui/render/AM_AGG_Graphic.h"
#include "gui/render/AM_DialogWindow.h"
#include "gui/render/AM_Graphic.h"
#include "gui/render/AM_PopupMenuWindow.h"
#include "platform/files.h"
#include "platform/made_at_load.h"
#include "platform/notices.h"
#include "platform/time.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

namespace
{

AM_AGG_ViewMan::ConnectionFactory connectionFactory = nullptr;

// The open editors of the process (UI thread), and the one drag running in the process.
std::vector<AM_AGG_ViewMan*>& openEditors()
{
    static std::vector<AM_AGG_ViewMan*> editors;
    return editors;
}

// Made while the library loads (platform/made_at_load.h).
[[gnu::constructor(platform::kMadeAtLoadGuiRender)]] void makeAtLoad() { openEditors(); }
struct DragState
{
    AM_AGG_ViewMan* source = nullptr;
    AM_ViewControl* control = nullptr; // the source's control that started it (may have left the tree since)
    AM_AGG_ViewMan* over = nullptr;
    int kind = 0;
    std::string payload; // with its terminating zero
    platform::UiDragOffer offer; // what other programs are offered
    bool outside = false;        // the drag is over another program's window now
    bool heldBackShown = false;  // the status line says that other programs are not offered it yet
};
DragState dragState;

// The image scan's process-wide state: the file-loading switch, the animation being filled and the one whose
// frame the picture being made will be.
bool imageLoadingOn = true;
AM_MultiFrameGraphic* animationBeingFilled = nullptr;
AM_MultiFrameGraphic* animationOfNextFrame = nullptr;

// The graphic of that name and theme among first and its later siblings, not looking inside them.
AM_Graphic* listedGraphic(AM_Tree* first, const char* name, int theme)
{
    for (AM_Tree* node = first; node; node = node->getNextSibling())
    {
        auto* graphic = dynamic_cast<AM_Graphic*>(node);
        if (graphic && graphic->getThemeIndex() == theme &&
            std::strncmp(graphic->getName(), name, AM_GuiObject::kNameCapacity) == 0)
            return graphic;
    }
    return nullptr;
}

bool endsWith(const std::string& text, const char* tail)
{
    const size_t n = std::strlen(tail);
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

// True when control is the root or inside the tree of root and its later siblings.
bool inTree(AM_Tree* node, AM_Tree* wanted)
{
    for (AM_Tree* n = node; n; n = n->getNextSibling())
    {
        if (n == wanted)
            return true;
        if (n->getFirstChild() && inTree(n->getFirstChild(), wanted))
            return true;
    }
    return false;
}

} // namespace

void AM_AGG_ViewMan::setConnectionFactory(ConnectionFactory factory) { connectionFactory = factory; }

bool AM_AGG_ViewMan::isImageLoadingOn() { return imageLoadingOn; }

AM_AGG_ViewMan::AM_AGG_ViewMan(AM_View_Interface* viewInterface, void* hostData, void* editor, uintptr_t parentWindow)
    : AM_ViewMan(viewInterface, hostData, editor), windowContext(parentWindow)
{
}

AM_AGG_ViewMan::~AM_AGG_ViewMan()
{
    // While the windows and the menus are still there for what ending an edit touches.
    endRunningGestures();
    if (dragState.source == this)
        dragState = DragState{};
    if (dragState.over == this)
        dragState.over = nullptr;
    closeWindow();
    windowContext.setWindow(nullptr);
}

// ---- the view manager's operations: opening, painting, input, dialogs, menus, images ---------------------------

void AM_AGG_ViewMan::openEditor(AM_Rect& rect, int unused1, int unused2)
{
    AM_ViewMan::openEditor(rect, unused1, unused2);
    editorRect = rect;
    present();
}

const char* AM_AGG_ViewMan::getCurrentThemeName()
{
    for (int i = 0; AM_ThemeRecord* theme = getTheme(i); ++i)
        if (theme->index == currentTheme)
            return theme->name;
    return nullptr;
}

void AM_AGG_ViewMan::setDataFolderPaths()
{
    setUserScriptsFolder(nullptr);
    AM_FileErr err = 0;
    AM_Directory folder;
    char product[sizeof processDescription.pluginId + 1] = {};
    std::memcpy(product, processDescription.pluginId, sizeof processDescription.pluginId);
    getSpecialFolder(err, folder, AM_FolderKind_Data, 2, AM_String("Varnel"), AM_String(product));
    std::string data = err == 0 ? folder.nativePath() : std::string();
    if (!data.empty() && data.back() != '/')
        data += '/';
    // A system-wide install keeps the shipped scripts in its own data folder, below the user's (read first).
    const std::string script = std::string("Scripts/") +
                               std::string(processDescription.productName,
                                           strnlen(processDescription.productName, sizeof processDescription.productName)) +
                               ".txt";
    if (platform::getPathKind(data + script) != platform::PathKind::File)
    {
        AM_FileErr shippedErr = 0;
        AM_Directory shipped;
        getShippedFolder(shippedErr, shipped, AM_FolderKind_Data, AM_String(product));
        std::string shippedPath = shippedErr == 0 ? shipped.nativePath() : std::string();
        if (!shippedPath.empty() && shippedPath.back() != '/')
            shippedPath += '/';
        if (!shippedPath.empty() && platform::getPathKind(shippedPath + script) == platform::PathKind::File)
        {
            // The user's scripts folder keeps what "make default" writes.
            if (!data.empty())
                setUserScriptsFolder((data + "Scripts/").c_str());
            data = shippedPath;
        }
    }
    if (data.size() > 255)
        data.clear();
    setPath(3, (data + "Scripts/").c_str());
    setPath(4, (data + "Images/").c_str());
    setPath(5, (data + "Fonts/").c_str());
}

void AM_AGG_ViewMan::present()
{
    windowContext.setBufferRect(editorRect);
    windowContext.setFontFolder(getPath(5));
}

AM_Context* AM_AGG_ViewMan::createOffscreenContext(const AM_Rect& rect)
{
    return new AM_AGG_Context(static_cast<int>(rect.width), static_cast<int>(rect.height));
}

bool AM_AGG_ViewMan::handleMouseDown(const AM_Point& point, uint32_t flags)
{
    const uint32_t now = platform::tickCountMs();
    const int button = pressedButton != 0 ? pressedButton : (flags & AM_Input_Secondary) != 0 ? 3 : 1;
    if (haveLastClick && button == lastClickButton && point.x == lastClick.x && point.y == lastClick.y &&
        now - lastClickMs <= kDoubleClickMs)
    {
        // The last click stays: a third click within the first one's interval is a double click again.
        handleMouseDoubleClick(point, flags);
        return false;
    }
    lastClick = point;
    lastClickMs = now;
    lastClickButton = button;
    haveLastClick = true;
    return AM_ViewMan::handleMouseDown(point, flags);
}

void AM_AGG_ViewMan::requestRefresh()
{
    refreshRequested = true;
    clearUndo();
}

bool AM_AGG_ViewMan::showMenu()
{
    AM_ViewMan::showMenu();
    std::vector<std::pair<std::string, uint32_t>> items;
    const AM_Menu& built = getMenu();
    for (int i = 1; i <= built.getItemCount(); ++i)
    {
        const AM_MenuItem* item = built.getItem(i);
        items.emplace_back(item && item->text ? item->text : "", item ? item->flags : 0u);
    }
    // The choice comes later, through the event pump; 0 cancels. Without a window the menu stays recorded.
    // Showing this menu cancels one still open, whose answer then belongs to a menu that is gone: only the
    // newest menu's answer reaches the menu model.
    const uint64_t generation = ++menuGeneration;
    showPopupMenu(items, [this, generation](int chosen) {
        if (generation == menuGeneration)
            pickMenuItem(chosen);
    });
    return false;
}

void AM_AGG_ViewMan::forgetControl(AM_ViewControl* control)
{
    if (control && control == getMenuOwner() && menuWindow && menuWindow->isOpen())
        menuWindow->cancel();
    if (control && control == textRequester)
    {
        if (AM_DialogWindow* open = findDialog("Enter Text"))
            closeDialog(open);
        AM_ViewMan::openTextEntry(nullptr, 0, nullptr, nullptr, false);
    }
    AM_ViewMan::forgetControl(control);
}

void AM_AGG_ViewMan::controlDestroyed(AM_ViewControl* control)
{
    if (!control)
        return;
    const bool entryOfIt = control == textRequester || control == renamed;
    if (outsideDropControl == control)
        outsideDropControl = nullptr;
    if (dragState.control == control)
        dragState.control = nullptr;
    // The base forgets it first, so that closing the windows reaches nothing of it.
    AM_ViewMan::controlDestroyed(control);
    if (menuWindow && menuWindow->isOpen())
        menuWindow->cancel();
    if (entryOfIt)
        if (AM_DialogWindow* open = findDialog("Enter Text"))
            closeDialog(open);
}

void AM_AGG_ViewMan::idle()
{
    if (refreshRequested && viewInterface)
    {
        const int count = viewInterface->getNumParameters();
        for (int i = 0; i < count; ++i)
        {
            const AM_ParameterInfo* info = viewInterface->getParameterInfo(i);
            if (!info || info->baseType() == k_meter)
                continue;
            viewInterface->parameterChanged(i, viewInterface->getParameterValue(i));
        }
        refreshRequested = false;
        showPresetName();
    }
    // What the file layer could not do is shown here, where the user is.
    for (const platform::Notice& notice : platform::takeNotices())
        showMessage(notice.title.c_str(), notice.text.c_str());
    AM_ViewMan::idle();
}

void AM_AGG_ViewMan::showPresetName()
{
    if (!displayChain || !viewInterface)
        return;
    const char* name = viewInterface->getCurrentPresetName(nullptr);
    displayChain->receiveMessage(this, AM_Message_PresetName, 0, const_cast<char*>(name ? name : ""));
}

void AM_AGG_ViewMan::openTextEntry(AM_ViewControl* requester, int maxLength, char* buffer, void* userData,
                                   bool multiLine)
{
    // One text entry at a time: a new request replaces an open one.
    if (AM_DialogWindow* open = findDialog("Enter Text"))
        closeDialog(open);
    AM_ViewMan::openTextEntry(requester, maxLength, buffer, userData, multiLine);
    auto dialog = std::make_unique<AM_DialogWindow>("Enter Text", 186, multiLine ? 90 : 46);
    if (multiLine)
    {
        dialog->addField(1003, 7, 7, 172, 54, true, kDialogTextBytes - 1);
        dialog->addButton(1, "OK", 129, 69, 50, 14, true);
        dialog->addButton(2, "Cancel", 70, 69, 50, 14, false);
    }
    else
    {
        dialog->addField(1003, 7, 7, 171, 14, false, kDialogTextBytes - 1);
        dialog->addButton(1, "OK", 128, 26, 50, 14, true);
        dialog->addButton(2, "Cancel", 69, 26, 50, 14, false);
    }
    std::string initial = "...";
    if (buffer)
    {
        const size_t limit = std::min<size_t>(kDialogTextBytes - 1, maxLength > 0 ? maxLength - 1 : 0);
        initial = AM_UiText::cutUtf8(std::string(buffer, strnlen(buffer, limit)), limit);
    }
    dialog->setFieldText(1003, initial);
    AM_DialogWindow* raw = dialog.get();
    const bool shown = connection && dialog->show(connection.get(), childWindow, [this, raw](int button) {
        if (button == AM_DialogWindow::kButtonOk)
        {
            const std::string text = AM_UiText::cutUtf8(raw->getFieldText(1003), kDialogTextBytes - 1);
            textEntryBuffer = std::make_unique<char[]>(kDialogTextBytes);
            std::memcpy(textEntryBuffer.get(), text.c_str(), text.size() + 1);
            closeDialog(raw);
            finishTextEntry();
        }
        else
            closeDialog(raw); // no reply
    });
    if (!shown)
    {
        AM_STD::debugPrint("Enter Text dialog could not be shown");
        return; // the request stays open
    }
    placeAtControl(raw->getWindow(), requester);
    dialogs.push_back(std::move(dialog));
}

void AM_AGG_ViewMan::placeAtControl(platform::UiWindow dialog, AM_ViewControl* control)
{
    platform::UiRect editor;
    platform::UiRect own;
    if (!control || !connection || !childWindow || !connection->getScreenRect(childWindow, editor) ||
        !connection->getScreenRect(dialog, own))
        return;
    // The control's top left corner in window pixels, kept on the screen with the whole dialog.
    const AM_Rect& b = control->getBounds();
    const platform::UiRect screen = connection->getScreenSize();
    int x = editor.x + static_cast<int>(std::lround(b.x * guiScale + viewOrigin.x));
    int y = editor.y + static_cast<int>(std::lround(b.y * guiScale + viewOrigin.y));
    x = std::max(0, std::min(x, screen.width - own.width));
    y = std::max(0, std::min(y, screen.height - own.height));
    connection->setBounds(dialog, x, y, own.width, own.height);
}

void AM_AGG_ViewMan::finishTextEntry()
{
    if (!textBuffer)
        return;
    // The requester may have been deleted while the dialog was open: that cancels the request.
    if (textRequester && !inTree(rootPane, textRequester))
    {
        AM_ViewMan::openTextEntry(nullptr, 0, nullptr, nullptr, false);
        return;
    }
    const std::string entered =
        AM_UiText::normaliseLineEnds(textEntryBuffer ? std::string(textEntryBuffer.get()) : std::string());
    const size_t limit = textMaxLength > 0 ? static_cast<size_t>(textMaxLength) - 1 : 0;
    const std::string text = AM_UiText::cutUtf8(entered, limit);
    if (textMaxLength > 0)
        std::memcpy(textBuffer, text.c_str(), text.size() + 1);
    AM_ViewMan::finishTextEntry();
}

void AM_AGG_ViewMan::openSavePresetDialog(const char* moduleName)
{
    if (!viewInterface)
        return;
    AM_ViewMan::openSavePresetDialog(moduleName);
    if (AM_DialogWindow* open = findDialog("Save Preset"))
        closeDialog(open);
    // The description and usage labels are wider than the dialog: each has the height of two lines.
    auto dialog = std::make_unique<AM_DialogWindow>("Save Preset", 186, 257);
    dialog->addLabel("Enter Presetname", 7, 7, 172, 10);
    dialog->addField(1003, 7, 19, 172, 14, false, 255);
    dialog->addLabel("Author", 7, 42, 172, 10);
    dialog->addField(1005, 7, 54, 172, 14, false, 127);
    dialog->addLabel("Description - What is it? What does it sound like?", 7, 78, 172, 19);
    dialog->addField(1004, 7, 99, 172, 49, true, 255);
    dialog->addLabel("Usage - How to use and/or play it. What does MIDI do?", 7, 157, 172, 19);
    dialog->addField(1006, 7, 178, 172, 49, true, 255);
    dialog->addButton(1, "OK", 129, 236, 50, 14, true);
    dialog->addButton(2, "Cancel", 73, 236, 50, 14, false);

    const char* current = viewInterface->getCurrentPresetName(nullptr);
    dialog->setFieldText(1003, current && *current ? current : "untitled");

    // The meta texts: author, description and usage are three text parameters of "PCore" in a row.
    const AM_ParameterInfo* meta = viewInterface->findParameter("PCore", "MetaA");
    const int m = meta ? meta->index : -1;
    AM_STD::debugPrint("PCore:MetaA is id %d", m);
    auto metaText = [this](int index, size_t limit) {
        const AM_ParameterInfo* info = index >= 0 ? viewInterface->getParameterInfo(index) : nullptr;
        if (!info || info->baseType() != k_complex)
            return std::string();
        const char* data = reinterpret_cast<const char*>(viewInterface->getParameterValue(index));
        if (!data)
            return std::string();
        const size_t size = info->maxValue > 0.0f ? static_cast<size_t>(info->maxValue) : 0;
        std::string copy(data, strnlen(data, size));
        copy = AM_UiText::cutUtf8(copy, limit);
        std::vector<char> text(copy.begin(), copy.end());
        text.push_back(0);
        AM_STD::unescape(text.data()); // a copy: the engine's text stays as stored
        return AM_UiText::normaliseLineEnds(text.data());
    };
    std::string author = m >= 0 ? metaText(m, 127) : std::string();
    if (author.empty() && getAuthor())
        author = getAuthor();
    author = AM_UiText::cutUtf8(author, 127);
    AM_STD::debugPrint("storedAuthor %s", author.c_str());
    if (!author.empty())
        dialog->setFieldText(1005, author);
    if (m >= 0)
    {
        const std::string description = metaText(m + 1, 1023);
        const std::string usage = metaText(m + 2, 1023);
        if (!description.empty())
            dialog->setFieldText(1004, description);
        if (!usage.empty())
            dialog->setFieldText(1006, usage);
    }
    dialog->focusField(1003);

    AM_DialogWindow* raw = dialog.get();
    const bool shown = connection && dialog->show(connection.get(), childWindow, [this, raw, m](int button) {
        if (button != AM_DialogWindow::kButtonOk)
        {
            closeDialog(raw);
            return;
        }
        const std::string name = AM_UiText::cutUtf8(raw->getFieldText(1003), 255);
        auto escaped = [](const std::string& text, size_t maxBytes, int size) {
            std::vector<char> buffer(static_cast<size_t>(size) + 1, 0);
            const std::string cut = AM_UiText::cutUtf8(text, maxBytes);
            std::memcpy(buffer.data(), cut.data(), cut.size());
            AM_STD::escape(buffer.data(), size);
            return buffer;
        };
        const auto author = escaped(raw->getFieldText(1005), 127, 128);
        const auto description = escaped(raw->getFieldText(1004), 255, 512);
        const auto usage = escaped(raw->getFieldText(1006), 255, 512);
        AM_STD::debugPrint("MetaA'%s'\n", author.data());
        AM_STD::debugPrint("MetaD'%s'\n", description.data());
        AM_STD::debugPrint("MetaU'%s'\n", usage.data());
        const std::vector<char>* texts[3] = {&author, &description, &usage};
        for (int k = 0; k < 3 && m >= 0; ++k)
        {
            const AM_ParameterInfo* info = viewInterface->getParameterInfo(m + k);
            if (!info || info->baseType() != k_complex)
                continue;
            // The engine copies a whole block: hand it one of the block's size.
            const size_t size = info->maxValue > 0.0f ? static_cast<size_t>(info->maxValue) : 0;
            std::vector<char> block(std::max(size, texts[k]->size()) + 1, 0);
            std::memcpy(block.data(), texts[k]->data(), std::min(texts[k]->size(), block.size() - 1));
            if (size > 0)
                block[size - 1] = 0;
            viewInterface->setParameter(m + k, reinterpret_cast<const float*>(block.data()));
        }
        setAuthor(raw->getFieldText(1005).c_str());
        closeDialog(raw);
        if (!name.empty())
            viewInterface->savePresetForSelectedModule(name.c_str(), false);
    });
    if (!shown)
    {
        AM_STD::debugPrint("Save Preset dialog could not be shown");
        return;
    }
    dialogs.push_back(std::move(dialog));
}

void AM_AGG_ViewMan::showMessage(const char* title, const char* text)
{
    AM_ViewMan::showMessage(title, text);
    const std::string heading = AM_UiText::cutUtf8(title && *title ? title : "Message", 63);
    // The text in lines of the dialog's width, broken after a space where one is near, else anywhere.
    std::vector<std::string> lines;
    std::string rest = AM_UiText::normaliseLineEnds(text ? text : "");
    while (!rest.empty() && lines.size() < kMessageLines)
    {
        const size_t newline = rest.find('\n');
        std::string line = AM_UiText::cutUtf8(rest.substr(0, newline), kMessageLineBytes);
        size_t used = line.size();
        if (used < rest.size() && rest[used] != '\n' && rest[used] != ' ')
        {
            const size_t space = line.rfind(' ');
            if (space != std::string::npos && space > kMessageLineBytes / 2)
            {
                line.resize(space);
                used = space;
            }
        }
        lines.push_back(line);
        rest.erase(0, used);
        if (!rest.empty() && (rest[0] == ' ' || rest[0] == '\n'))
            rest.erase(0, 1);
    }
    if (!rest.empty() && !lines.empty())
        lines.back() = AM_UiText::cutUtf8(lines.back(), kMessageLineBytes - 3) + "...";
    const int count = static_cast<int>(std::max<size_t>(lines.size(), 1));
    auto dialog = std::make_unique<AM_DialogWindow>(heading.c_str(), 250, 7 + 10 * count + 29);
    for (int i = 0; i < static_cast<int>(lines.size()); ++i)
        dialog->addLabel(lines[static_cast<size_t>(i)].c_str(), 7, 7 + 10 * i, 236, 10);
    dialog->addButton(AM_DialogWindow::kButtonOk, "OK", 193, 7 + 10 * count + 8, 50, 14, true);
    dialog->setCancelButton(AM_DialogWindow::kButtonOk);
    AM_DialogWindow* raw = dialog.get();
    if (connection && dialog->show(connection.get(), childWindow, [this, raw](int) { closeDialog(raw); }))
        dialogs.push_back(std::move(dialog));
}

int AM_AGG_ViewMan::askPresetExists()
{
    if (AM_DialogWindow* open = findDialog("Preset exists"))
        closeDialog(open);
    auto dialog = std::make_unique<AM_DialogWindow>("Preset exists", 192, 62);
    dialog->addLabel("A preset with that filename already exists!", 7, 7, 178, 10);
    dialog->addLabel("What do you want me to do?", 7, 23, 178, 10);
    dialog->addButton(1, "Backup + Save", 7, 41, 59, 14, true);
    dialog->addButton(3, "Cancel", 75, 41, 50, 14, false);
    dialog->addButton(1006, "Overwrite", 135, 41, 50, 14, false);
    dialog->setCancelButton(3);
    AM_DialogWindow* raw = dialog.get();
    const bool shown = connection && dialog->show(connection.get(), childWindow, [this, raw](int button) {
        const int answer = button == 1 ? 1 : button == 1006 ? 2 : 0;
        closeDialog(raw);
        if (viewInterface)
            viewInterface->answerPresetExists(answer);
    });
    if (shown)
        dialogs.push_back(std::move(dialog));
    // The answer arrives later (or never, for a dialog that could not be shown): this save stops here.
    return 0;
}

void AM_AGG_ViewMan::scanImageFolder(const char* folder, int themeIndex) { scanImageTree(folder, themeIndex); }

int AM_AGG_ViewMan::scanImageTree(const char* folder, int themeIndex)
{
    const char* path = folder ? folder : getPath(4);
    if (!path || !*path)
        return 0;
    std::string root = path;
    if (!endsWith(root, "/"))
        root += '/';
    imageLoadingOn = true;
    animationBeingFilled = nullptr;
    scanFolder(root, 1, themeIndex);
    animationBeingFilled = nullptr;
    return 1;
}

void AM_AGG_ViewMan::scanFolder(const std::string& path, int depth, int themeIndex)
{
    std::vector<platform::FolderEntry> entries;
    if (platform::listFolder(path, entries) != 0)
        return;
    // The name of the folder being scanned (path ends with '/').
    const size_t slash = path.find_last_of('/', path.size() >= 2 ? path.size() - 2 : 0);
    const std::string folderName =
        path.substr(slash == std::string::npos ? 0 : slash + 1, path.size() - (slash == std::string::npos ? 0 : slash + 1) - 1);
    for (const platform::FolderEntry& entry : entries)
    {
        if (entry.name.size() <= 3)
            continue;
        if (entry.kind == platform::PathKind::Folder)
        {
            imageLoadingOn = true;
            AM_MultiFrameGraphic* animation = nullptr;
            if (depth == 2)
            {
                if (folderName == "Animations")
                {
                    animation = new AM_MultiFrameGraphic(this, themeIndex);
                    animation->setName(entry.name.c_str());
                    animation->setPathIndex(findPathName("Animations"));
                    registerGraphic(animation);
                }
                else
                {
                    const char* theme = getCurrentThemeName();
                    if (!theme || entry.name != theme)
                        imageLoadingOn = false;
                }
            }
            AM_MultiFrameGraphic* outer = animationBeingFilled;
            if (animation)
                animationBeingFilled = animation;
            if (depth < 8) // a link loop cannot recurse for ever
                scanFolder(path + entry.name + "/", depth + 1, themeIndex);
            if (animation)
                animationBeingFilled = outer;
            continue;
        }
        if (!imageLoadingOn || entry.name.size() < 5 || !endsWith(entry.name, ".png"))
            continue;
        animationOfNextFrame = depth == 3 ? animationBeingFilled : nullptr;
        AM_AGG_Graphic* graphic = createPngGraphic((path + entry.name).c_str(), entry.name.c_str(), themeIndex);
        animationOfNextFrame = nullptr;
        if (graphic && depth == 3 && animationBeingFilled)
        {
            // Out of the view manager's list, into the animation as a frame.
            if (graphics == graphic)
                graphics = static_cast<AM_Graphic*>(graphic->getNextSibling());
            graphic->unlink();
            animationBeingFilled->addFrame(graphic);
        }
        else if (depth != 3)
            animationBeingFilled = nullptr;
    }
}

AM_AGG_Graphic* AM_AGG_ViewMan::createPngGraphic(const char* path, const char* fileName, int themeIndex)
{
    if (!path || !fileName)
        return nullptr;
    std::string name = fileName;
    if (endsWith(name, ".png"))
        name.resize(name.size() - 4);
    // A duplicate is a picture of that name and theme in the list the new one joins: the frames of its animation,
    // else the view manager's own list. Frames of other animations often share names ("01", "02"): never them.
    AM_Tree* list = animationOfNextFrame ? animationOfNextFrame->getFirstChild() : graphics;
    if (listedGraphic(list, name.c_str(), themeIndex))
        return nullptr;
    auto* graphic = new AM_AGG_Graphic(this, path, fileName, themeIndex);
    registerGraphic(graphic);
    return graphic;
}

bool AM_AGG_ViewMan::showPopupMenu(const std::vector<std::pair<std::string, uint32_t>>& items,
                                   std::function<void(int)> chosen)
{
    if (!connection)
        return false;
    if (!menuWindow)
        menuWindow = std::make_unique<AM_PopupMenuWindow>();
    menuWindow->cancel();
    std::vector<AM_PopupMenuWindow::Entry> entries;
    entries.reserve(items.size());
    for (const auto& item : items)
        entries.push_back({item.first, item.second});
    menuWindow->build(entries);
    int x = 0;
    int y = 0;
    connection->getPointer(x, y);
    return menuWindow->open(connection.get(), x, y, std::move(chosen));
}

AM_PopupMenuWindow* AM_AGG_ViewMan::getOpenMenu() const
{
    return menuWindow && menuWindow->isOpen() ? menuWindow.get() : nullptr;
}

AM_DialogWindow* AM_AGG_ViewMan::findDialog(const char* title) const
{
    for (const auto& dialog : dialogs)
        if (dialog && title && dialog->getTitle() == title)
            return dialog.get();
    return nullptr;
}

void AM_AGG_ViewMan::closeDialog(AM_DialogWindow* dialog)
{
    for (auto it = dialogs.begin(); it != dialogs.end(); ++it)
        if (it->get() == dialog)
        {
            // The dialog may be inside its own answer: free it at the next pump.
            closedDialogs.push_back(std::move(*it));
            dialogs.erase(it);
            if (connection && closedDialogs.back()->getWindow())
                connection->destroyWindow(closedDialogs.back()->getWindow());
            return;
        }
}

// ---- the editor window -----------------------------------------------------------------------------------------

// ---- drag and drop ---------------------------------------------------------------------------------------------

std::string AM_AGG_ViewMan::makeDragPayload(int kind, const char* text, int length)
{
    std::string payload = kind == kDragPresetList ? std::string(kPresetListLine) + "\n" : std::string("TEXT\n");
    if (text)
        payload.append(text, length < 0 ? std::strlen(text) : static_cast<size_t>(length));
    payload += '\0';
    return payload;
}

bool AM_AGG_ViewMan::drop(const AM_Point& point, uint32_t flags, int length, const char* payload)
{
    if (!payload || length <= 0)
        return false;
    const char* end = static_cast<const char*>(std::memchr(payload, '\n', static_cast<size_t>(length)));
    const size_t lineLength = end ? static_cast<size_t>(end - payload) : static_cast<size_t>(length);
    const std::string line(payload, std::min<size_t>(lineLength, 63));
    int kind = 0;
    if (line == kPresetListLine)
    {
        AM_STD::debugPrint("it is a patch list!");
        kind = kDragPresetList;
    }
    const int skip = end ? static_cast<int>(lineLength) + 1 : length;
    // The rest, without the payload's own terminating zero, in a buffer that ends in one.
    std::string rest(payload + skip, static_cast<size_t>(length - skip));
    while (!rest.empty() && rest.back() == '\0')
        rest.pop_back();
    return handleDrop(point, flags, kind, static_cast<int>(rest.size()), rest.c_str());
}

namespace
{
// A file URI's host that names this machine: none, "localhost" or the machine's own name.
bool isThisMachine(std::string_view host)
{
    if (host.empty() || host == "localhost")
        return true;
    char name[256] = {};
    return ::gethostname(name, sizeof name - 1) == 0 && host == name;
}
} // namespace

std::string AM_AGG_ViewMan::pathsFromUriList(const std::string& uriList)
{
    std::string list;
    const std::string_view all(uriList);
    size_t start = 0;
    while (start < all.size())
    {
        size_t end = all.find('\n', start);
        if (end == std::string_view::npos)
            end = all.size();
        std::string_view line = all.substr(start, end - start);
        start = end + 1;
        // Lines end in CR LF; any other CR is part of the line.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line[0] == '#' || line.substr(0, 7) != "file://")
            continue;
        // file://host/path: the path begins at the first '/' after the host; another machine's file is not ours.
        const size_t slash = line.find('/', 7);
        if (slash == std::string_view::npos || !isThisMachine(line.substr(7, slash - 7)))
            continue;
        std::string path;
        if (!AM_DragPathList::decodeEntry("file://" + std::string(line.substr(slash)), path))
            continue;
        if (!list.empty())
            list += '\n';
        list += AM_DragPathList::encode(path);
    }
    return list;
}

AM_AGG_ViewMan* AM_AGG_ViewMan::editorAtScreenPoint(int x, int y, AM_Point& windowPoint)
{
    for (AM_AGG_ViewMan* editor : openEditors())
    {
        platform::UiRect r;
        if (!editor->connection || !editor->childWindow || !editor->connection->getScreenRect(editor->childWindow, r))
            continue;
        if (editor->connection->isShownAt(editor->childWindow, x, y))
        {
            windowPoint = {static_cast<float>(x - r.x), static_cast<float>(y - r.y)};
            return editor;
        }
    }
    return nullptr;
}

bool AM_AGG_ViewMan::isPointShown(const AM_Point& point)
{
    platform::UiRect r;
    if (!connection || !childWindow || !connection->getScreenRect(childWindow, r))
        return false;
    // From view coordinates to the window's pixels (the inverse of convertPoint).
    const float x = point.x * guiScale + viewOrigin.x;
    const float y = point.y * guiScale + viewOrigin.y;
    return connection->isShownAt(childWindow, r.x + static_cast<int>(std::floor(x)),
                                 r.y + static_cast<int>(std::floor(y)));
}

bool AM_AGG_ViewMan::isDragging() const { return dragState.source == this; }

void AM_AGG_ViewMan::dropCarriedOut(int copied, int moved, int refused)
{
    if (!awaitingDropReport)
        return;
    awaitingDropReport = false;
    if (!connection || !childWindow)
        return;
    // Moved only when every file offered now lies here and none was copied: the other program may then remove
    // its own. Any file left where it was makes it a copy.
    platform::UiDropResult result = platform::UiDropResult::Refused;
    if (copied + moved > 0)
        result = moved > 0 && copied == 0 && refused == 0 ? platform::UiDropResult::Moved
                                                          : platform::UiDropResult::Copied;
    connection->finishDrop(childWindow, result);
}

bool AM_AGG_ViewMan::startDragDrop(AM_ViewControl* control, int kind, int length, const char* text)
{
    AM_STD::debugPrint("init DragDrop Win");
    std::unique_ptr<char[]> data; // the control's payload, ours to free
    if (control)
    {
        uint32_t given = 0;
        data.reset(control->getDragData(&given));
        if (data)
        {
            text = data.get();
            length = static_cast<int>(given);
        }
    }
    if (!text || !connection || !childWindow)
        return false;
    if (dragState.source)
    {
        platform::UiEvent none;
        dragState.source->endDrag(false, none);
    }
    // A preset browser's length counts the zero ending its text.
    std::string body = length < 0 ? std::string(text) : std::string(text, static_cast<size_t>(length));
    while (!body.empty() && body.back() == '\0')
        body.pop_back();
    dragState.source = this;
    dragState.control = control;
    dragState.over = nullptr;
    dragState.kind = kind;
    dragState.payload = makeDragPayload(kind, body.c_str(), static_cast<int>(body.size()));
    dragState.offer.ownItem = dragState.payload.substr(0, dragState.payload.size() - 1);
    if (kind == kDragPresetList)
        dragState.offer.uriList = AM_DragPathList::toUriList(body);
    // The press that started the drag ends here, as a release far away ends it (its gestures and undo record
    // close): the pointer's moves and its release now belong to the drag.
    if (tracking && trackedControl)
    {
        AM_ViewControl* pressed = trackedControl;
        tracking = false;
        pressed->dispatchMouseUp({-1.0e6f, -1.0e6f}, 0);
    }
    tracking = false;
    return false;
}

void AM_AGG_ViewMan::continueDrag(const platform::UiEvent& event)
{
    AM_Point point;
    AM_AGG_ViewMan* target = editorAtScreenPoint(event.rootX, event.rootY, point);
    if (target != dragState.over && dragState.over)
        dragState.over->handleDragOver({-1.0e6f, -1.0e6f}, event.modifiers, -1);
    dragState.over = target;
    if (target)
    {
        // Back over an editor of ours: another program's target the drag was over hears that it left.
        if (dragState.outside)
            connection->endDragOutside(false);
        dragState.outside = false;
        target->handleDragOver(point, event.modifiers, dragState.kind == kDragPresetList ? kDragPresetList : 0);
        return;
    }
    dragState.outside = true;
    // Other programs are offered a copy; Shift (without Control) asks for a move, as file managers do.
    const bool move = (event.modifiers & platform::UiMod_Shift) && !(event.modifiers & platform::UiMod_Control);
    showDragHeldBack(!connection->dragOutside(childWindow, dragState.offer, event.rootX, event.rootY, !move));
}

void AM_AGG_ViewMan::showDragHeldBack(bool held)
{
    static constexpr char kLabel[] = "Not offered yet";
    static constexpr char kReason[] = "last drop still being read";
    if (held == dragState.heldBackShown)
        return;
    AM_ValueDisplayRecord* record = getValueDisplayRecord(0);
    if (!record)
        return;
    dragState.heldBackShown = held;
    if (held)
    {
        AM_STD::debugPrint("%s (%s)", kLabel, kReason);
        record->source = nullptr;
        AM_ControlText::copyText(record->label, sizeof record->label, kLabel, sizeof kLabel - 1);
        AM_ControlText::copyText(record->text, sizeof record->text, kReason, sizeof kReason - 1);
        publishValueDisplay(0, true);
    }
    else if (record->shown && std::strcmp(record->label, kLabel) == 0)
        publishValueDisplay(0, false); // offered now: the words are no longer true
}

void AM_AGG_ViewMan::endDrag(bool dropIt, const platform::UiEvent& event)
{
    const std::string payload = dragState.payload;
    AM_AGG_ViewMan* over = dragState.over;
    AM_ViewControl* control = dragState.control;
    const bool outside = dragState.outside;
    dragState = DragState{};
    AM_Point point;
    AM_AGG_ViewMan* target = dropIt ? editorAtScreenPoint(event.rootX, event.rootY, point) : nullptr;
    if (over && over != target)
        over->handleDragOver({-1.0e6f, -1.0e6f}, event.modifiers, -1);
    if (outside && connection)
    {
        // Released over another program's window (or cancelled there): a sent drop is answered later.
        if (connection->endDragOutside(dropIt && !target))
            outsideDropControl = control;
    }
    const bool taken = target && target->drop(point, event.modifiers, static_cast<int>(payload.size()), payload.data());
    // The control that started the drag hears of a drop that was taken, when it is still in this editor.
    if (taken && control && rootPane && inTree(rootPane, control))
        control->mouseDragDropFinished();
}

bool AM_AGG_ViewMan::openWindow(uint64_t parent, int width, int height)
{
    closeWindow();
    connection = connectionFactory ? connectionFactory() : platform::UiConnection::openX11();
    if (!connection)
    {
        AM_STD::debugPrint("AM_AGG_ViewMan: no display for the editor");
        return false;
    }
    childWindow = connection->createChild(parent, std::max(width, 1), std::max(height, 1));
    if (!childWindow)
    {
        AM_STD::debugPrint("AM_AGG_ViewMan: the editor window could not be made in %d", static_cast<int>(parent));
        connection.reset();
        return false;
    }
    connection->acceptDrops(childWindow);
    openEditors().push_back(this);
    platform::addNoticeReader();
    windowContext.setWindow(this);
    connection->setFocus(childWindow);
    invalidateRect(nullptr);
    return true;
}

void AM_AGG_ViewMan::closeWindow()
{
    auto& editors = openEditors();
    const auto gone = std::remove(editors.begin(), editors.end(), this);
    if (gone != editors.end())
        platform::removeNoticeReader();
    editors.erase(gone, editors.end());
    if (dragState.source == this)
        dragState = DragState{};
    if (dragState.over == this)
        dragState.over = nullptr;
    if (menuWindow)
    {
        AM_PopupMenuWindow* menu = menuWindow.get();
        menu->cancel();
        menuWindow.reset();
    }
    outsideDropControl = nullptr;
    awaitingDropReport = false;
    dialogs.clear();
    closedDialogs.clear();
    windowContext.setWindow(nullptr);
    if (connection && childWindow)
        connection->destroyWindow(childWindow);
    childWindow = 0;
    connection.reset();
    captured = false;
}

void AM_AGG_ViewMan::setWindowBounds(int x, int y, int width, int height)
{
    if (connection && childWindow)
        connection->setBounds(childWindow, x, y, width, height);
}

int AM_AGG_ViewMan::getFileDescriptor() const { return connection ? connection->getFileDescriptor() : -1; }

void AM_AGG_ViewMan::blit(const uint8_t* pixels, int bufferWidth, int bufferHeight, int srcX, int srcY, int w, int h,
                          int destX, int destY)
{
    if (connection && childWindow)
        connection->blit(childWindow, pixels, bufferWidth, bufferHeight, srcX, srcY, w, h, destX, destY);
}

void AM_AGG_ViewMan::pump()
{
    closedDialogs.clear();
    if (!connection)
        return;
    platform::UiEvent event;
    // Events are handled one at a time: a handler may close windows or the whole connection.
    while (connection && connection->nextEvent(event))
        dispatch(event);
    if (connection)
        connection->flush();
}

int AM_AGG_ViewMan::editorKeyOf(const platform::UiEvent& event)
{
    using K = platform::UiKey;
    switch (event.key)
    {
    case K::Escape: return 27;
    case K::Backspace:
    case K::Delete: return 8;
    case K::Tab: return 9;
    case K::Return: return 13;
    case K::Left: return 28;
    case K::Right: return 29;
    case K::Up: return 30;
    case K::Down: return 31;
    case K::F1: return 'g';
    case K::F2: return 'c';
    case K::F3: return 's';
    case K::F4: return 'i';
    case K::F5: return 'h';
    default: break;
    }
    // Letters come as typed (lower case unless Shift is held): Alt+u and Alt+r are undo and redo, the small
    // letters step values.
    const char32_t c = event.character;
    if (c >= 0x20 && c < 0x7f)
        return static_cast<int>(c);
    return 0;
}

void AM_AGG_ViewMan::dispatch(const platform::UiEvent& event)
{
    using T = platform::UiEventType;
    if (menuWindow && menuWindow->isOpen() && menuWindow->handle(event))
        return;
    for (const auto& dialog : dialogs)
        if (dialog && dialog->handle(event))
            return;
    if (event.window != childWindow)
        return;
    if (dragState.source == this)
    {
        // A drag inside the process: the pointer's moves and its release belong to it.
        if (event.type == T::Motion)
        {
            continueDrag(event);
            return;
        }
        if (event.type == T::ButtonUp || (event.type == T::Key && event.key == platform::UiKey::Escape))
        {
            captured = false;
            endDrag(event.type == T::ButtonUp, event);
            return;
        }
    }
    const AM_Point point{static_cast<float>(event.x), static_cast<float>(event.y)};
    uint32_t flags = event.modifiers;
    switch (event.type)
    {
    case T::Paint: {
        const float s = guiScale > 0.0f ? guiScale : 1.0f;
        const AM_Rect r{event.x / s, event.y / s, event.width / s + 1.0f, event.height / s + 1.0f};
        invalidateRect(&r);
        break;
    }
    case T::ButtonDown:
        connection->setFocus(childWindow);
        if (event.button == 3)
            flags |= 2;
        // The window system's implicit grab keeps the pointer's events with this window until the release.
        pressedButton = event.button;
        if (handleMouseDown(point, flags))
            captured = true;
        pressedButton = 0;
        break;
    case T::Motion:
        handleMouseDrag(point, flags);
        if (captured)
            idle();
        break;
    case T::ButtonUp:
        if (captured)
        {
            handleMouseUp(point, flags);
            // A control that found the release over another window hands its drag over there.
            if (dragState.source == this)
                endDrag(true, event);
            idle();
        }
        captured = false;
        break;
    case T::Wheel:
        handleMouseWheel(point, flags, static_cast<float>(event.delta));
        break;
    case T::Key:
        if (const int key = editorKeyOf(event))
            handleKey(key, flags, 0);
        break;
    case T::Destroyed:
        // The host destroyed its window first: nothing is drawn any more; close still frees everything.
        windowContext.setWindow(nullptr);
        childWindow = 0;
        break;
    case T::DragEnter:
        break;
    case T::DragOver:
        // The other program hears whether the control under the point takes the drop.
        connection->answerDragOver(childWindow, handleDragOver(point, flags, 1));
        break;
    case T::DragLeave:
        handleDragOver({-1.0e6f, -1.0e6f}, flags, -1);
        break;
    case T::DragFinished: {
        // Another program answered a drop of ours: the control that started it (still in this editor) hears of
        // a drop that was taken.
        AM_ViewControl* control = outsideDropControl;
        outsideDropControl = nullptr;
        if (event.kind == 1 && control && rootPane && inTree(rootPane, control))
            control->mouseDragDropFinished();
        break;
    }
    case T::Drop: {
        bool taken = false;
        dropDeferred = false;
        if (event.kind == 2)
            taken = drop(point, flags, static_cast<int>(event.data.size()), event.data.data());
        else
        {
            // Files from another program: a list of full paths, as a preset list.
            const std::string paths = pathsFromUriList(event.data);
            if (!paths.empty())
                taken = handleDrop(point, flags, kDragPresetList, static_cast<int>(paths.size()), paths.c_str());
        }
        // A drop taken is answered when the control has carried it out (dropCarriedOut), at once when it did so
        // in its drop().
        awaitingDropReport = taken && dropDeferred && connection;
        if (connection && !awaitingDropReport)
            connection->finishDrop(childWindow,
                                   taken ? platform::UiDropResult::Copied : platform::UiDropResult::Refused);
        break;
    }
    default:
        break;
    }
}

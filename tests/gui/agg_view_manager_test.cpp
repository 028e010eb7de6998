// The window back end of the view manager on the headless window system: double clicks, popup menus, the text
// entry and preset dialogs, the image-folder scan and the editor window's life.

#include "AM_Files/AM_DragPathList.h"
#include "gui/render/AM_AGG_ViewMan.h"

#include "gui/AM_View_Interface.h"
#include "gui/render/AM_DialogWindow.h"
#include "gui/render/AM_Graphic.h"
#include "gui/render/AM_PopupMenuWindow.h"
#include "platform/time.h"
#include "platform/ui_window.h"

#include "platform/test_scratch_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{

// The clock the view manager reads through fakeTick, in milliseconds. Tests move it by hand and
// nothing resets it between them, so click tests first add 10000 to keep an earlier press from
// pairing with theirs.
uint32_t fakeNow = 1000;
uint32_t fakeTick() { return fakeNow; }

// Installed as the connection factory by the fixture. The casts of getConnection() to UiHeadless
// hold only while this is the factory in place.
std::unique_ptr<platform::UiConnection> makeHeadless() { return std::make_unique<platform::UiHeadless>(); }

// A control that is hit inside its bounds and records what reaches it.
class ProbeControl : public AM_ViewControl
{
public:
    ProbeControl(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_ViewControl(viewMan, bounds) { stateFlags = 0; }
    // Children are asked before the control's own bounds, so a child wins over its parent at a
    // shared point. The bounds are half open: with x 0 and width 400, x 399 hits and x 400 misses.
    AM_ViewControl* getControlInPoint(const AM_Point& p, bool) override
    {
        for (AM_ViewControl* c = getFirstChildControl(); c; c = c->getNextSiblingControl())
            if (AM_ViewControl* h = c->getControlInPoint(p, false))
                return h;
        const AM_Rect& b = getBounds();
        return p.x >= b.x && p.x < b.x + b.width && p.y >= b.y && p.y < b.y + b.height ? this : nullptr;
    }
    // The flags go into the record, which is how the tests tell buttons apart: "down 0" for a left
    // press, "down 2" for a right one.
    bool mouseDown(const AM_Point&, uint32_t flags) override
    {
        events.push_back("down " + std::to_string(flags));
        return true;
    }
    void mouseUp(const AM_Point&, uint32_t) override { events.push_back("up"); }
    void mouseDoubleClick(const AM_Point&, uint32_t) override { events.push_back("double"); }
    bool handleMenuCommand(const AM_Point&, int, int index, uint32_t) override
    {
        events.push_back("menu " + std::to_string(index));
        return true;
    }
    // Repeated calls in a row leave a single "over", so expected lists do not depend on how many
    // move events reached the control. Returning true accepts the drag.
    bool dragOver(const AM_Point&, uint32_t, int) override
    {
        if (events.empty() || events.back() != "over")
            events.push_back("over");
        return true;
    }
    // Leaves a record only straight after an "over". A leave that follows a drop, or that comes
    // with no drag seen before it, does not show up in the events.
    bool dragLeave() override
    {
        if (!events.empty() && events.back() == "over")
            events.push_back("leave");
        return false;
    }
    // The text is taken by its length and never by a terminator, because one test hands over
    // payloads with no zero behind them. The length must not be negative, since it is cast to
    // size_t.
    bool drop(const AM_Point&, uint32_t, int kind, int length, const char* text) override
    {
        events.push_back("drop " + std::to_string(kind) + " " + std::string(text, static_cast<size_t>(length)));
        // Announcing a later result from inside drop() holds back the answer to the other program
        // until dropCarriedOut is called on the view manager.
        if (defersDrops)
            services()->dropCarriedOutLater();
        return true;
    }
    bool defersDrops = false;
    void mouseDragDropFinished() override { events.push_back("finished"); }
    // Only the text-entered message is recorded; every message, that one included, still goes on
    // to the base class.
    void receiveMessage(AM_Object* sender, int message, int value, void* data) override
    {
        if (message == AM_Message_TextEntered)
            events.push_back("text");
        AM_ViewControl::receiveMessage(sender, message, value, data);
    }
    // The calls in the order they arrived. Tests compare the whole list, so an unexpected extra
    // call fails them as well as a missing one.
    std::vector<std::string> events;
};

// Collects the answers of the "Preset exists" dialog, which arrive through this callback and not
// as the return value of the question.
class AnswerInterface : public AM_View_Interface
{
public:
    void answerPresetExists(int answer) override { answers.push_back(answer); }
    std::vector<int> answers;
};

// Fixture with one open 400 x 300 editor on the headless window system, its whole area covered by
// a ProbeControl. Tests post window events, pump them through the view manager and read what the
// probe recorded.
class AggViewManTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The clock and the connection factory are process-wide hooks. They have to be in place
        // before the view manager is made and opens its window.
        platform::setTickSource(fakeTick);
        AM_AGG_ViewMan::setConnectionFactory(makeHeadless);
        vm = std::make_unique<AM_AGG_ViewMan>(&viewInterface, nullptr, nullptr, 0x42);
        // Handed to the view manager as its root pane. The fixture keeps a plain pointer for
        // reading the events and does not delete the control.
        root = new ProbeControl(vm.get(), {0, 0, 400, 300});
        vm->addRootPane(root, false);
        root->setVisible(true, 0xffffffffu, false);
        vm->setEditorRect({0, 0, 400, 300});
        vm->present();
        ASSERT_TRUE(vm->openWindow(0x42, 400, 300));
        // The connection is fetched after openWindow has succeeded. The pointer is borrowed: once
        // closeWindow has run, getConnection() is null and ui must not be used.
        ui = static_cast<platform::UiHeadless*>(vm->getConnection());
    }
    void TearDown() override
    {
        // The view manager goes first, while the fake clock and the headless factory are still
        // installed. After that the process-wide hooks are cleared so the next test starts without
        // them, including two that SetUp does not set itself.
        vm.reset();
        AM_AGG_ViewMan::setConnectionFactory(nullptr);
        platform::setTickSource(nullptr);
        AM_ViewControlHost::setResolver(nullptr);
        AM_GuiObject::setObjectIdAllocator(nullptr);
    }
    // Posts without pumping, so a test can line up several events and let the view manager handle
    // them in one go. x and y are relative to the given window.
    void post(platform::UiEventType type, platform::UiWindow window, int x, int y, int button = 1)
    {
        platform::UiEvent e;
        e.type = type;
        e.window = window;
        e.x = x;
        e.y = y;
        e.button = button;
        ui->post(e);
    }
    // Press and release are both posted before the single pump. Button 1 is the left one and 3 the
    // right one.
    void click(platform::UiWindow window, int x, int y, int button = 1)
    {
        post(platform::UiEventType::ButtonDown, window, x, y, button);
        post(platform::UiEventType::ButtonUp, window, x, y, button);
        vm->pump();
    }
    // Named keys go in k. A printable character goes in c with NoKey as the key, which is how
    // type() uses it. Pumps at once.
    void key(platform::UiWindow window, platform::UiKey k, char32_t c = 0)
    {
        platform::UiEvent e;
        e.type = platform::UiEventType::Key;
        e.window = window;
        e.key = k;
        e.character = c;
        ui->post(e);
        vm->pump();
    }
    // Sends one key event per byte, so the text must be plain ASCII. A byte of a multi-byte
    // character would be cast to a character of its own, and to a huge value where char is signed.
    void type(platform::UiWindow window, const char* text)
    {
        for (const char* p = text; *p; ++p)
            key(window, platform::UiKey::NoKey, static_cast<char32_t>(*p));
    }
    // Clicks the dialog's button by its text position: the buttons are found through their ids.
    static void pressButton(AM_DialogWindow* dialog, int id) { dialog->press(id); }

    AnswerInterface viewInterface;
    std::unique_ptr<AM_AGG_ViewMan> vm;
    ProbeControl* root = nullptr;
    platform::UiHeadless* ui = nullptr;
};

TEST_F(AggViewManTest, SecondPressAtTheSamePointWithinTheIntervalIsADoubleClick)
{
    struct Case
    {
        int secondX;
        uint32_t laterMs;
        std::vector<std::string> expected;
        int firstButton = 1;
        int secondButton = 1;
    };
    // The second press pairs with the first only at exactly the same point, with the same button
    // and at most 500 ms later: 500 is still a double click, 501 is not. A double click replaces
    // the second "down", and its release adds no "up". Button 2 reports flags 0 like the left
    // button, yet still does not pair with it.
    const Case cases[] = {
        {10, 200, {"down 0", "up", "double"}},
        {10, 500, {"down 0", "up", "double"}},
        {11, 200, {"down 0", "up", "down 0", "up"}}, // one pixel apart: two single clicks
        {10, 501, {"down 0", "up", "down 0", "up"}},
        // Another button is another click: a left click and at once a right click open the menu.
        {10, 100, {"down 0", "up", "down 2", "up"}, 1, 3},
        {10, 100, {"down 2", "up", "down 0", "up"}, 3, 1},
        {10, 100, {"down 0", "up", "down 0", "up"}, 1, 2},
        {10, 100, {"down 2", "up", "double"}, 3, 3},
    };
    for (const Case& c : cases)
    {
        root->events.clear();
        // Puts the case far beyond the interval from the last click of the case before. Otherwise
        // its first press could be taken as the second half of a pair.
        fakeNow += 10000;
        click(vm->getChildWindow(), 10, 20, c.firstButton);
        fakeNow += c.laterMs;
        click(vm->getChildWindow(), c.secondX, 20, c.secondButton);
        EXPECT_EQ(root->events, c.expected)
            << c.secondX << " after " << c.laterMs << ", buttons " << c.firstButton << " " << c.secondButton;
    }
}

TEST_F(AggViewManTest, ThirdClickWithinTheFirstIntervalIsADoubleClickAgain)
{
    // The presses come at 0, 100 and 200 ms. The third is within 500 ms of the first as well as of
    // the second, and it too arrives as "double" and not as a fresh "down".
    fakeNow += 10000;
    click(vm->getChildWindow(), 5, 5);
    fakeNow += 100;
    click(vm->getChildWindow(), 5, 5);
    fakeNow += 100;
    click(vm->getChildWindow(), 5, 5);
    EXPECT_EQ(root->events, (std::vector<std::string>{"down 0", "up", "double", "double"}));
}

TEST_F(AggViewManTest, RightButtonCarriesTheSecondaryBit)
{
    fakeNow += 10000;
    click(vm->getChildWindow(), 30, 30, 3);
    ASSERT_FALSE(root->events.empty());
    EXPECT_EQ(root->events.front(), "down 2");
}

// A right click while a menu is open shows the new menu: the old one is cancelled, and its cancel must not take
// the new menu's pick away.
TEST_F(AggViewManTest, AMenuShownOverAnOpenOneKeepsItsPick)
{
    // A child over part of the root, with its own event list, so the test can tell which of the
    // two controls a menu command was sent to.
    auto* second = new ProbeControl(vm.get(), {200, 0, 100, 100});
    root->addChild(second, 0xffffffffu, false);
    vm->beginMenu(root, {10, 10}, 0);
    vm->addMenuItem(0, 1, "First", 0, 0, nullptr);
    vm->showMenu();
    ASSERT_NE(vm->getOpenMenu(), nullptr);

    // The first menu is still open here: showMenu returned without waiting for a pick. Starting
    // the second one is what cancels it.
    vm->beginMenu(second, {210, 10}, 0);
    vm->addMenuItem(0, 1, "Second", 0, 0, nullptr);
    vm->addMenuItem(0, 2, "Third", 0, 0, nullptr);
    vm->showMenu();
    AM_PopupMenuWindow* menu = vm->getOpenMenu();
    ASSERT_NE(menu, nullptr);
    int x = 0;
    int y = 0;
    // Menu 0, row 1, with rows counted from zero: that is "Third", added with the number 2, hence
    // the expected "menu 2".
    ASSERT_TRUE(menu->rowCentre(0, 1, x, y));
    click(menu->getOpenWindow(0), x, y);
    // The text behind << is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(root->events.empty()) << root->events.front();
    EXPECT_EQ(second->events, (std::vector<std::string>{"menu 2"}));
}

TEST(PopupMenuWindow, ItemsGoIntoTheirMenusAndSeparatorsStayInTheirSubmenu)
{
    AM_PopupMenuWindow menu;
    // A flat list describes all menus. The number with each text is the menu it belongs to, with
    // flags or-ed in, and an entry with kOpensSubmenu opens the next menu number.
    menu.build({{"Learn", 0},
                {"More", AM_PopupMenuWindow::kOpensSubmenu}, // submenu 1
                {"A", 1},
                {"-", 1},
                {"B", 1 | AM_PopupMenuWindow::kChecked},
                {"-", 0},
                {"Last", 0}});
    // Checked with ASSERT because the rows of menu 1 are fetched below; the size checks guard the
    // indexing in the same way.
    ASSERT_EQ(menu.getMenuCount(), 2);
    const auto& root = menu.getRows(0);
    ASSERT_EQ(root.size(), 4u);
    EXPECT_EQ(root[1].submenu, 1);
    EXPECT_TRUE(root[2].separator);
    // Item numbers count from one through the whole flat list, separators and submenu openers
    // included: "Last" is the seventh entry though only the fourth row of its menu, "A" is the
    // third and "B" the fifth.
    EXPECT_EQ(root[3].item, 7);
    const auto& sub = menu.getRows(1);
    ASSERT_EQ(sub.size(), 3u);
    EXPECT_EQ(sub[0].item, 3);
    EXPECT_TRUE(sub[1].separator);
    EXPECT_EQ(sub[2].item, 5);
    EXPECT_TRUE(sub[2].checked);
}

TEST_F(AggViewManTest, MenuWindowPicksAnItemOfASubmenuOrCancelsOnAPressOutside)
{
    // 20 pixels from the right edge and 10 from the bottom of the 1920 x 1080 screen, so a menu
    // opened right at the pointer would not fit.
    ui->setPointer(1900, 1070); // near the screen's corner: the menu is moved onto the screen
    // -1 stands for "the callback has not run". A cancel reports 0, so the two can be told apart.
    int chosen = -1;
    ASSERT_TRUE(vm->showPopupMenu({{"One", 0}, {"Sub", AM_PopupMenuWindow::kOpensSubmenu}, {"Two", 1}},
                                  [&](int n) { chosen = n; }));
    AM_PopupMenuWindow* menu = vm->getOpenMenu();
    ASSERT_NE(menu, nullptr);
    platform::UiRect r;
    ASSERT_TRUE(ui->getScreenRect(menu->getOpenWindow(0), r));
    EXPECT_LE(r.x + r.width, 1920);
    EXPECT_LE(r.y + r.height, 1080);
    // The open menu holds the pointer grab on its root window. Closing it must give the grab up
    // again, which the check for 0 further down covers.
    EXPECT_EQ(ui->getGrab(), menu->getOpenWindow(0));

    // Pointing at "Sub" opens the submenu; releasing on "Two" chooses item 3.
    int x = 0;
    int y = 0;
    ASSERT_TRUE(menu->rowCentre(0, 1, x, y));
    // A motion alone, without a press, has to open the submenu. Its rows can be located only once
    // it is open, hence the check of the open count before the next rowCentre.
    post(platform::UiEventType::Motion, menu->getOpenWindow(0), x, y);
    vm->pump();
    ASSERT_EQ(menu->getOpenCount(), 2);
    ASSERT_TRUE(menu->rowCentre(1, 0, x, y));
    click(menu->getOpenWindow(1), x, y);
    EXPECT_EQ(chosen, 3);
    EXPECT_EQ(vm->getOpenMenu(), nullptr);
    EXPECT_EQ(ui->countWindows(), 1); // only the editor window is left
    EXPECT_EQ(ui->getGrab(), 0u);

    // Back to -1, so that the 0 expected after the press in the editor window proves the callback
    // ran and does not just repeat an older value.
    chosen = -1;
    ASSERT_TRUE(vm->showPopupMenu({{"One", 0}}, [&](int n) { chosen = n; }));
    click(vm->getChildWindow(), 5, 5);
    EXPECT_EQ(chosen, 0);
    EXPECT_EQ(ui->countWindows(), 1);
}

TEST_F(AggViewManTest, CancelledTextEntrySendsNothingAndOkReturnsLineFeeds)
{
    char buffer[64] = "first\nsecond";
    // Returns while the dialog is still open, so the test looks the dialog up by its title. The
    // buffer is written later, when OK is pressed, and has to live until then.
    vm->openTextEntry(root, sizeof buffer, buffer, nullptr, true);
    AM_DialogWindow* dialog = vm->findDialog("Enter Text");
    ASSERT_NE(dialog, nullptr);
    // 1003 is the id of the dialog's text field.
    EXPECT_EQ(dialog->getFieldText(1003), "first\nsecond");
    key(dialog->getWindow(), platform::UiKey::Escape);
    EXPECT_EQ(vm->findDialog("Enter Text"), nullptr);
    EXPECT_TRUE(root->events.empty());
    EXPECT_STREQ(buffer, "first\nsecond");

    vm->openTextEntry(root, sizeof buffer, buffer, nullptr, true);
    dialog = vm->findDialog("Enter Text");
    ASSERT_NE(dialog, nullptr);
    // The field is given a CR LF line end while the buffer must come back with line feeds alone:
    // "one\r\ntwo", then a Return and a "3", becomes "one\ntwo\n3".
    dialog->setFieldText(1003, "one\r\ntwo");
    // Moves the caret behind "two", so the line end and the "3" that follow are appended there.
    key(dialog->getWindow(), platform::UiKey::End);
    key(dialog->getWindow(), platform::UiKey::Return); // a line end inside a multi-line field
    type(dialog->getWindow(), "3");
    // Confirmed with the button, since Return only adds a line in a multi-line field.
    pressButton(dialog, AM_DialogWindow::kButtonOk);
    EXPECT_STREQ(buffer, "one\ntwo\n3");
    EXPECT_EQ(root->events, std::vector<std::string>{"text"});
}

TEST_F(AggViewManTest, OneLineEntryTypesEditsAndKeepsToTheRequestLength)
{
    // Room for five characters. The length applies when the text is handed back, not while typing:
    // the field holds "abcdefgh", Left and Backspace remove the "g", and "abcdefh" is cut to
    // "abcde". Were typing stopped at five, the same two keys would leave "abce".
    char buffer[6] = "ab";
    vm->openTextEntry(root, sizeof buffer, buffer, nullptr, false);
    AM_DialogWindow* dialog = vm->findDialog("Enter Text");
    ASSERT_NE(dialog, nullptr);
    const platform::UiWindow w = dialog->getWindow();
    key(w, platform::UiKey::End);
    type(w, "cdefgh");
    key(w, platform::UiKey::Left);
    key(w, platform::UiKey::Backspace);
    key(w, platform::UiKey::Return); // the default button
    EXPECT_STREQ(buffer, "abcde"); // 5 characters and the terminator
    EXPECT_EQ(root->events, std::vector<std::string>{"text"});
}

TEST_F(AggViewManTest, PresetExistsAnswersLaterWithTheButtonsValue)
{
    struct Case
    {
        int button;
        int answer;
    };
    // Button ids with the answers they must give: 1 gives 1, 1006 gives 2 and 3 gives 0, the same
    // value as closing the window.
    for (const Case c : {Case{1, 1}, Case{1006, 2}, Case{3, 0}})
    {
        viewInterface.answers.clear();
        // The immediate 0 is no decision by the user. The real answer comes through
        // answerPresetExists once the dialog ends.
        EXPECT_EQ(vm->askPresetExists(), 0);
        AM_DialogWindow* dialog = vm->findDialog("Preset exists");
        ASSERT_NE(dialog, nullptr);
        // Pressing a button ends the dialog, so the pointer must not be used after this.
        dialog->press(c.button);
        EXPECT_EQ(viewInterface.answers, std::vector<int>{c.answer});
        EXPECT_EQ(vm->findDialog("Preset exists"), nullptr);
    }
    // Closing the window is a cancel.
    viewInterface.answers.clear();
    vm->askPresetExists();
    platform::UiEvent close;
    close.type = platform::UiEventType::Close;
    close.window = vm->findDialog("Preset exists")->getWindow();
    ui->post(close);
    vm->pump();
    EXPECT_EQ(viewInterface.answers, std::vector<int>{0});
}

TEST_F(AggViewManTest, ImageScanLoadsLowerCasePngNamesOnly)
{
    ScratchFolder scratch;
    const std::string images = scratch.path() + "/Images/";
    // Creates the folders above as well, so Images exists for the files written next.
    std::filesystem::create_directories(images + "Animations/Spin");
    for (const char* name : {"ab.png", "x.PNG", "abc", "knob.png", "Animations/Spin/f2.png", "Animations/Spin/f1.png"})
        std::ofstream(images + name) << "not decoded until used";
    // Path 4 is the folder a scan with a null path uses. It is given with its closing slash.
    vm->setPath(4, images.c_str());
    EXPECT_EQ(vm->scanImageTree(nullptr, 0), 1);
    EXPECT_NE(vm->findGraphicInTheme("ab", 0), nullptr);
    EXPECT_NE(vm->findGraphicInTheme("knob", 0), nullptr);
    EXPECT_EQ(vm->findGraphicInTheme("x", 0), nullptr);
    EXPECT_EQ(vm->findGraphicInTheme("x.PNG", 0), nullptr);
    // An animation is found under its folder's name, and its frames are the pictures in that
    // folder. The first frame is f1 although f2 was written before it.
    auto* spin = dynamic_cast<AM_MultiFrameGraphic*>(vm->findGraphicInTheme("Spin", 0));
    ASSERT_NE(spin, nullptr);
    EXPECT_EQ(spin->getNumFrames(), 2);
    EXPECT_EQ(vm->findGraphicInTheme("f1", 0), spin->getFrame(0)); // frames are the animation's, not the list's
    // A folder that does not exist still returns 1, whereas an empty path returns 0 below. The
    // result therefore does not say whether any picture was found.
    EXPECT_EQ(vm->scanImageTree("/no/such/folder/", 0), 1);
    vm->setPath(4, "");
    EXPECT_EQ(vm->scanImageTree(nullptr, 0), 0);
}

// Animations number their frames alike: each folder keeps all of its own, and a picture outside the animations
// may share a frame's name.
TEST_F(AggViewManTest, ImageScanKeepsEveryAnimationsFramesWhateverTheirNames)
{
    ScratchFolder scratch;
    const std::string images = scratch.path() + "/Images/";
    // Each folder starts at "01", so the names collide, and each has a different number of frames.
    // A frame dropped as a duplicate or put into another animation shows up as a wrong count.
    const std::vector<std::pair<std::string, int>> animations = {{"Blink", 3}, {"Glow", 2}, {"Spin", 4}};
    for (const auto& [folder, frames] : animations)
    {
        std::filesystem::create_directories(images + "Animations/" + folder);
        for (int i = 1; i <= frames; ++i)
            std::ofstream(images + "Animations/" + folder + "/0" + std::to_string(i) + ".png") << "frame";
    }
    std::filesystem::create_directories(images + "Icons");
    std::ofstream(images + "Icons/01.png") << "icon";
    vm->setPath(4, images.c_str());
    ASSERT_EQ(vm->scanImageTree(nullptr, 0), 1);
    for (const auto& [folder, frames] : animations)
    {
        auto* animation = dynamic_cast<AM_MultiFrameGraphic*>(vm->findGraphicInTheme(folder.c_str(), 0));
        ASSERT_NE(animation, nullptr) << folder;
        EXPECT_EQ(animation->getNumFrames(), frames) << folder;
    }
    // The icon is in the view manager's list of graphics (beside the animations), not a frame.
    AM_Tree* first = vm->findGraphicInTheme("Blink", 0);
    // The look-up may land anywhere in the list, so go back to its first entry before counting.
    while (first->getPrevSibling())
        first = first->getPrevSibling();
    int icons = 0;
    // Counts by walking the list and not by looking up "01", because a look-up by name also
    // reaches frames, as "f1" shows in the test before, and could return one of those.
    for (AM_Tree* node = first; node; node = node->getNextSibling())
        icons += std::strcmp(static_cast<AM_Graphic*>(node)->getName(), "01") == 0;
    EXPECT_EQ(icons, 1);
}

TEST_F(AggViewManTest, DrawingReachesTheWindowAndAGoneWindowIsSurvived)
{
    // A null rectangle asks for a redraw; the drawing itself reaches the window in idle().
    vm->invalidateRect(nullptr);
    vm->idle();
    EXPECT_GT(ui->getBlitCount(), 0);
    // The host destroyed its window: the events stop, closing still frees everything.
    platform::UiEvent gone;
    gone.type = platform::UiEventType::Destroyed;
    gone.window = vm->getChildWindow();
    ui->post(gone);
    vm->pump();
    EXPECT_EQ(vm->getChildWindow(), 0u);
    // Redrawing without a window must do no harm: the same two calls as before, now with the child
    // window at 0.
    vm->invalidateRect(nullptr);
    vm->idle();
    vm->closeWindow();
    // A second close must be harmless, and so must TearDown, which destroys the view manager after
    // both.
    vm->closeWindow();
    EXPECT_EQ(vm->getConnection(), nullptr);
}

// A second editor of the process: a probe control fills its 300 x 200 window, placed at the screen point.
struct SecondEditor
{
    // Needs the headless connection factory the fixture installs, so build one only inside a
    // fixture test. The screen position is set after the window is open.
    SecondEditor(int x, int y) : vm(&viewInterface, nullptr, nullptr, 0x43)
    {
        target = new ProbeControl(&vm, {0, 0, 300, 200});
        vm.addRootPane(target, false);
        target->setVisible(true, 0xffffffffu, false);
        opened = vm.openWindow(0x43, 300, 200);
        vm.setWindowBounds(x, y, 300, 200);
    }
    // Declared before vm, which keeps its address: members are destroyed in reverse order, so the
    // view manager goes first.
    AnswerInterface viewInterface;
    AM_AGG_ViewMan vm;
    ProbeControl* target = nullptr;
    // Kept as a flag because ASSERT cannot be used in a constructor. Tests check it before relying
    // on the window.
    bool opened = false;
};

TEST(DragPayload, PresetListLineThenThePathsThenAZero)
{
    const char paths[] = "/p/One.tvq\n/p/Two.tvq\n/p/Three.tvq";
    // A length of -1 takes the text up to its terminator, while the TEXT example passes its
    // length, 5.
    const std::string payload = AM_AGG_ViewMan::makeDragPayload(1, paths, -1);
    EXPECT_EQ(payload, std::string("VARNEL_PATCH_LIST\n/p/One.tvq\n/p/Two.tvq\n/p/Three.tvq") + '\0');
    EXPECT_EQ(payload.size(), std::strlen("VARNEL_PATCH_LIST\n") + std::strlen(paths) + 1);
    EXPECT_EQ(AM_AGG_ViewMan::makeDragPayload(0, "hello", 5), std::string("TEXT\nhello") + '\0');
}

TEST(DragPayload, FileUrisBecomeLocalPaths)
{
    struct Case
    {
        const char* uris;
        const char* paths;
    };
    // Paths come out joined by line feeds with none at the end. A decoded %0A would therefore
    // split one path into two, which is why such an entry stays a URI. "%zz" is no valid escape
    // and stays as written, and an entry containing %00 is dropped.
    const Case cases[] = {
        {"file:///home/u/My%20Preset.tvq\r\nfile:///tmp/b.fxp\r\n", "/home/u/My Preset.tvq\n/tmp/b.fxp"},
        {"# comment\nhttp://example.invalid/x\nfile://localhost/srv/a.tvq", "/srv/a.tvq"},
        {"file://elsewhere.invalid/srv/a.tvq\r\n", ""}, // another machine's file is none of ours
        // Line ends and carriage returns inside a path stay in it: the entry names the file whole.
        {"file:///a%0Ab.tvq\nfile:///bad%zz", "file:///a%0Ab.tvq\n/bad%zz"},
        {"file:///D/a%0Db.tvq\r\nfile:///D/c\rd.tvq\r\n", "file:///D/a%0Db.tvq\nfile:///D/c%0Dd.tvq"},
        {"file:///zero%00.tvq\r\n", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AM_AGG_ViewMan::pathsFromUriList(c.uris), c.paths) << c.uris;
}

TEST(DragPayload, ThePresetListOfferedAsFileUrisReadsBackAsTheSameList)
{
    // Names a file manager must get whole: spaces, '%', '#', '?', non-ASCII bytes, a line break, a CR.
    const char* lists[] = {
        "/p/My Pad.tvq",
        "/p/100% #1?.tvq\n/p/Gr\xc3\xbcn+Bass;x=y.tvq",
        "file:///p/Two%0ALines.tvq\nfile:///p/c%0Dd.tvq",
    };
    for (const char* list : lists)
    {
        const std::string uris = AM_DragPathList::toUriList(list);
        // Apart from the line ends, the URIs may hold only printable ASCII. '#' and '?' must be
        // escaped because in a URI they start the fragment and the query and would cut the path
        // short.
        for (const char c : uris)
            EXPECT_TRUE(c == '\r' || c == '\n' || (c > ' ' && c < 0x7f && c != '#' && c != '?' && c != ' ')) << uris;
        EXPECT_EQ(AM_AGG_ViewMan::pathsFromUriList(uris), list);
    }
    // Entries that are not absolute, such as "relative.tvq" and the empty line, are left out. Each
    // one kept ends in CR LF.
    EXPECT_EQ(AM_DragPathList::toUriList("relative.tvq\n\n/p/a.tvq"), "file:///p/a.tvq\r\n");
}

TEST_F(AggViewManTest, DragBetweenTwoEditorsOfTheProcessDropsThePresetList)
{
    // Covers x 600 to 900 on the screen, so the pointer position 650, 50 used below lies in it and
    // outside the 400 pixel wide first editor.
    SecondEditor other(600, 0); // beside the first editor on the screen
    ASSERT_TRUE(other.opened);
    ProbeControl* target = other.target;

    // Returns false although the drag has begun. The drag then runs on the events that follow, as
    // isDragging() shows.
    EXPECT_FALSE(vm->startDragDrop(nullptr, 1, -1, "/p/One.tvq\n/p/Two.tvq"));
    EXPECT_TRUE(vm->isDragging());
    platform::UiEvent move;
    move.type = platform::UiEventType::Motion;
    // Events of a drag go to the window it started from. The root coordinates, which are screen
    // positions, decide which editor is the target.
    move.window = vm->getChildWindow();
    move.rootX = 650;
    move.rootY = 50;
    ui->post(move);
    vm->pump();
    EXPECT_EQ(target->events, std::vector<std::string>{"over"});
    platform::UiEvent release = move;
    release.type = platform::UiEventType::ButtonUp;
    ui->post(release);
    vm->pump();
    EXPECT_FALSE(vm->isDragging());
    ASSERT_EQ(target->events.size(), 2u);
    EXPECT_EQ(target->events[1], "drop 1 /p/One.tvq\n/p/Two.tvq");
    EXPECT_TRUE(root->events.empty()); // the source editor saw no release of its own

    // Escape cancels: nothing is dropped.
    target->events.clear();
    // The drag is offered to the other editor by the same move as before. Escape then has to end
    // it there with a leave and no drop.
    vm->startDragDrop(nullptr, 0, 4, "text");
    ui->post(move);
    platform::UiEvent escape;
    escape.type = platform::UiEventType::Key;
    escape.window = vm->getChildWindow();
    escape.key = platform::UiKey::Escape;
    ui->post(escape);
    vm->pump();
    EXPECT_EQ(target->events, (std::vector<std::string>{"over", "leave"}));
    EXPECT_FALSE(vm->isDragging());
}

TEST_F(AggViewManTest, ADropGoesToTheEditorOnTopNeverToOneHiddenBeneathIt)
{
    // The second editor lies over the middle of the first; where it covers it, the first is not shown.
    SecondEditor other(200, 100);
    ASSERT_TRUE(other.opened);
    ProbeControl* target = other.target;
    // Tells the headless window system that the second editor's rectangle hides what lies beneath.
    // Point 250, 150 is inside both editors, 100, 50 only in the first.
    ui->coverArea({200, 100, 300, 200});
    EXPECT_TRUE(vm->isPointShown({100.0f, 50.0f}));
    EXPECT_FALSE(vm->isPointShown({250.0f, 150.0f}));

    vm->startDragDrop(nullptr, 1, -1, "/p/One.tvq");
    platform::UiEvent release;
    // Released without any move before it, so the target has to be found from the release itself,
    // and the record holds a drop with no "over".
    release.type = platform::UiEventType::ButtonUp;
    release.window = vm->getChildWindow();
    release.rootX = 250; // inside both editors' rectangles
    release.rootY = 150;
    ui->post(release);
    vm->pump();
    EXPECT_EQ(target->events, (std::vector<std::string>{"drop 1 /p/One.tvq"}));
    EXPECT_TRUE(root->events.empty());
}

TEST_F(AggViewManTest, ADragOverAnotherProgramIsOfferedThereAndItsAnswerComesLater)
{
    // Stands in for another program's window at x 1000 to 1200 and y 0 to 200, clear of both
    // editors.
    ui->setOutsideTarget({1000, 0, 200, 200});
    SecondEditor other(600, 0);
    ASSERT_TRUE(other.opened);
    ProbeControl* editorTarget = other.target;

    platform::UiEvent move;
    move.type = platform::UiEventType::Motion;
    move.window = vm->getChildWindow();
    move.rootX = 1050;
    move.rootY = 50;
    // Changes the shared move event, so the last position and modifiers remain in it. The release
    // further down is copied from it and therefore happens at x 1050 with no modifier.
    const auto moveTo = [&](int x, uint32_t modifiers = 0) {
        move.rootX = x;
        move.modifiers = modifiers;
        ui->post(move);
        vm->pump();
    };
    const auto& outside = ui->getOutsideDrag();

    // The second path holds a line feed and so is already in URI form. In the URI list it must
    // stay as it is, while the space of the first path becomes %20.
    vm->startDragDrop(root, 1, -1, "/p/My Pad.tvq\nfile:///p/Two%0ALines.tvq");
    moveTo(1050);
    EXPECT_EQ(outside.source, vm->getChildWindow());
    EXPECT_EQ(outside.offer.ownItem, "VARNEL_PATCH_LIST\n/p/My Pad.tvq\nfile:///p/Two%0ALines.tvq");
    EXPECT_EQ(outside.offer.uriList, "file:///p/My%20Pad.tvq\r\nfile:///p/Two%0ALines.tvq\r\n");
    EXPECT_TRUE(outside.copy) << "other programs are offered a copy";
    moveTo(1060, platform::UiMod_Shift);
    EXPECT_FALSE(outside.copy) << "Shift asks for a move";
    moveTo(1060, platform::UiMod_Shift | platform::UiMod_Control);
    EXPECT_TRUE(outside.copy) << "Control keeps it a copy";
    // Back over an editor of the process: the other program hears that the drag left; the editor has it.
    moveTo(650);
    EXPECT_EQ(outside.leaves, 1);
    EXPECT_EQ(editorTarget->events, std::vector<std::string>{"over"});
    moveTo(1050);
    EXPECT_EQ(editorTarget->events, (std::vector<std::string>{"over", "leave"}));

    platform::UiEvent release = move;
    release.type = platform::UiEventType::ButtonUp;
    ui->post(release);
    vm->pump();
    EXPECT_FALSE(vm->isDragging());
    EXPECT_EQ(outside.drops, 1);
    EXPECT_TRUE(root->events.empty()) << "the other program has not answered yet";
    platform::UiEvent answer;
    // The other program's verdict on the drop: kind 1 means accepted, kind 0 refused. Only the
    // accepted one may tell the source control that the drop is finished.
    answer.type = platform::UiEventType::DragFinished;
    answer.window = vm->getChildWindow();
    answer.kind = 1;
    ui->post(answer);
    vm->pump();
    EXPECT_EQ(root->events, std::vector<std::string>{"finished"});

    // Refused, or cancelled with Escape: the source hears of no finished drop.
    root->events.clear();
    vm->startDragDrop(root, 1, -1, "/p/B.tvq");
    moveTo(1050);
    ui->post(release);
    answer.kind = 0;
    ui->post(answer);
    vm->pump();
    vm->startDragDrop(root, 1, -1, "/p/B.tvq");
    moveTo(1050);
    key(vm->getChildWindow(), platform::UiKey::Escape);
    // Two drops: the accepted and the refused one. Two leaves: the move back over the editor and
    // the Escape.
    EXPECT_EQ(outside.drops, 2);
    EXPECT_EQ(outside.leaves, 2);
    EXPECT_TRUE(root->events.empty());
}

TEST_F(AggViewManTest, AnItemPayloadCutShortOrGarbledIsReadWithinItsLength)
{
    struct Case
    {
        std::string payload;
        const char* dropped; // what the control under the point got
    };
    // 117 characters that begin like the known kind line. It must not count as a preset list just
    // because its start matches.
    const std::string longLine = "VARNEL_PATCH_LIST" + std::string(100, 'x');
    // Kind 1 needs the complete kind line, and anything else falls back to kind 0. In the last
    // case 18 bytes of kind line and 8 of path are followed by three zeros, 29 bytes in all; the
    // explicit length keeps the zeros, which must not reach the control.
    const Case cases[] = {
        {"VARNEL_PATCH_LIST", "drop 1 "},                 // the kind line without its line end
        {"VARNEL_PATCH_LIST\n", "drop 1 "},
        {"VARNEL_PATCH_LIS", "drop 0 "},                  // cut inside the kind line
        {std::string(1, '\0'), "drop 0 "},
        {longLine + "\n/p/a.tvq", "drop 0 /p/a.tvq"},    // a kind line longer than the 63 characters compared
        {std::string("VARNEL_PATCH_LIST\n/p/a.tvq\0\0\0", 29), "drop 1 /p/a.tvq"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.payload.substr(0, 40));
        // The bytes alone, with nothing after them: a read past the length is a fault the address checks see.
        const auto bytes = std::make_unique<char[]>(c.payload.size());
        std::memcpy(bytes.get(), c.payload.data(), c.payload.size());
        root->events.clear();
        // Calls drop() directly, with no window event, so the exact buffer is what gets parsed.
        // The third argument is its length in bytes.
        vm->drop({10.0f, 10.0f}, 0, static_cast<int>(c.payload.size()), bytes.get());
        ASSERT_EQ(root->events.size(), 1u);
        EXPECT_EQ(root->events[0], c.dropped);
    }
}

TEST_F(AggViewManTest, ADragHeldBackWhileTheLastDropIsStillReadSaysSoOnTheStatusLineUntilItIsOffered)
{
    ui->setOutsideTarget({1000, 0, 200, 200});
    // Makes the headless system act as if the other program were still reading the previous drop,
    // so a new offer has to wait.
    ui->setOutsideDropWaiting(true);
    // The pointer is read again after each step, so the checks follow the same status-line record
    // as it is shown and then hidden.
    const AM_ValueDisplayRecord* record = vm->getValueDisplayRecord(0);
    ASSERT_NE(record, nullptr);
    platform::UiEvent move;
    move.type = platform::UiEventType::Motion;
    move.window = vm->getChildWindow();
    move.rootX = 1050;
    move.rootY = 50;

    vm->startDragDrop(root, 1, -1, "/p/My Pad.tvq");
    ui->post(move);
    vm->pump();
    EXPECT_EQ(ui->getOutsideDrag().offers, 0);
    EXPECT_TRUE(record->shown);
    EXPECT_STREQ(record->label, "Not offered yet");
    EXPECT_STREQ(record->text, "last drop still being read");

    // The last drop has ended: the next move offers the drag, and the status line no longer says otherwise.
    ui->setOutsideDropWaiting(false);
    // The held-back offer is made on the next motion, so the test moves the pointer a little
    // within the same target.
    move.rootX = 1060;
    ui->post(move);
    vm->pump();
    EXPECT_EQ(ui->getOutsideDrag().offers, 1);
    EXPECT_FALSE(record->shown);
    key(vm->getChildWindow(), platform::UiKey::Escape);
    EXPECT_FALSE(vm->isDragging());
}

TEST_F(AggViewManTest, FilesDroppedFromAnotherProgramArriveAsAPresetList)
{
    platform::UiEvent dropped;
    dropped.type = platform::UiEventType::Drop;
    dropped.window = vm->getChildWindow();
    dropped.x = 10;
    dropped.y = 10;
    dropped.kind = 1;
    dropped.data = "file:///p/A.tvq\r\nfile:///p/B.tvq\r\n";
    ui->post(dropped);
    // The same event is altered and posted again before the pump, and both drops must still arrive
    // with their own data. The closing zero of this payload is not part of the text the control
    // gets.
    dropped.kind = 2; // our own item type: its kind line decides
    dropped.data = std::string("TEXT\nsome words") + '\0';
    ui->post(dropped);
    vm->pump();
    EXPECT_EQ(root->events, (std::vector<std::string>{"drop 1 /p/A.tvq\n/p/B.tvq", "drop 0 some words"}));
}

TEST_F(AggViewManTest, AnotherProgramHearsWhereADropIsTakenAndWhatBecameOfIt)
{
    using R = platform::UiDropResult;
    // Positions: over the control that takes drops, and outside every control.
    platform::UiEvent over;
    over.type = platform::UiEventType::DragOver;
    over.window = vm->getChildWindow();
    over.x = 10;
    over.y = 10;
    ui->post(over);
    // Beyond the 400 pixel wide root control, so no control is there to take the drag.
    over.x = 900;
    ui->post(over);
    vm->pump();
    EXPECT_EQ(ui->getDragOverAnswers(), (std::vector<bool>{true, false}));

    // A drop nothing takes is refused at once; one taken in drop() is a copy; one carried out later is answered
    // once it was.
    struct Case
    {
        int x, copied, moved, refused;
        std::vector<R> results;
        // Whether the control defers its answer. True unless a case says otherwise, as only the
        // second one does.
        bool later = true;
    };
    // The counts are files copied, moved and refused. All zero is answered with Refused and any
    // copy with Copied. Moved is expected only where files were moved and none was copied or
    // refused: one moved and one refused gives Copied.
    const Case cases[] = {
        {900, 0, 0, 0, {R::Refused}},
        {10, 0, 0, 0, {R::Copied}, false},
        {10, 0, 0, 0, {R::Refused}},
        {10, 2, 0, 0, {R::Copied}},
        {10, 0, 2, 0, {R::Moved}},
        {10, 1, 1, 0, {R::Copied}},
        {10, 0, 1, 1, {R::Copied}},
    };
    // The headless system keeps the answers of all cases in one list, so each case must make it
    // longer by exactly one.
    size_t answered = 0;
    for (const Case& c : cases)
    {
        platform::UiEvent dropped = over;
        dropped.type = platform::UiEventType::Drop;
        dropped.x = c.x;
        dropped.kind = 1;
        dropped.data = "file:///p/A.tvq\r\n";
        root->defersDrops = c.later;
        ui->post(dropped);
        vm->pump();
        // Nothing is deferred at x 900, where no control sees the drop, so only deferred drops
        // have a result to report here.
        if (c.x == 10 && c.later)
        {
            EXPECT_EQ(ui->getDropResults().size(), answered) << "not answered before it was carried out";
            vm->dropCarriedOut(c.copied, c.moved, c.refused);
            // Were this second report answered too, the size check below would find one entry too
            // many.
            vm->dropCarriedOut(5, 0, 0); // a later report of an in-process drop answers nothing
        }
        ASSERT_EQ(ui->getDropResults().size(), answered + 1);
        EXPECT_EQ(ui->getDropResults().back(), c.results.back()) << c.x << " " << c.copied << " " << c.moved;
        ++answered;
    }
}

} // namespace

// ---- the Save Preset dialog on the product engine ----------------------------------------------------------------

#include "editor_test_kit.h"

namespace
{

// The product engine's interface with saving replaced: the chosen name is recorded and success
// returned, so no preset file is written by the dialog test.
class SavingInterface : public editor_test::EngineInterface
{
public:
    using EngineInterface::EngineInterface;
    bool savePresetForSelectedModule(const char* name, bool) override
    {
        saved.emplace_back(name ? name : "");
        return true;
    }
    // Reads a text parameter of PCore. Its maxValue bounds the read, so a text without a
    // terminator does not run on. "?" means no parameter or no value, as distinct from an empty
    // text.
    std::string coreText(const char* name)
    {
        const AM_ParameterInfo* record = findParameter("PCore", name);
        const char* text = record ? reinterpret_cast<const char*>(getParameterValue(record->index, nullptr)) : nullptr;
        return text ? std::string(text, strnlen(text, static_cast<size_t>(record->maxValue))) : std::string("?");
    }
    std::vector<std::string> saved;
};

TEST(SavePresetDialog, ShowsTheEditorsAuthorAndAnEmptyNameStoresOnlyTheMetaTexts)
{
    AM_AGG_ViewMan::setConnectionFactory(makeHeadless);
    QDX2_AudioMan engine(static_cast<AM_ProductCode>(0x51445832));
    engine.setup();
    SavingInterface vi(&engine);
    {
        // Lives in an inner block so that the view manager is destroyed before the interface and
        // the engine it was given.
        AM_AGG_ViewMan vm(&vi, nullptr, nullptr, 1);
        vm.setProcessDescription(*engine.getPluginInfo());
        vi.attach(&vm);
        ASSERT_TRUE(vm.openWindow(1, 200, 100));
        const AM_ParameterInfo* metaA = vi.findParameter("PCore", "MetaA");
        ASSERT_NE(metaA, nullptr);
        // The author belongs to the whole process, not to one view manager, so it is emptied again
        // at the end of the test.
        AM_ViewMan::setAuthor("Jane Roe");
        vm.openSavePresetDialog(nullptr);
        AM_DialogWindow* dialog = vm.findDialog("Save Preset");
        ASSERT_NE(dialog, nullptr);
        // Field 1005 is the author, 1003 the preset name and 1004 the description.
        EXPECT_EQ(dialog->getFieldText(1005), "Jane Roe");
        EXPECT_EQ(dialog->getFieldText(1003), "untitled");

        // With an empty name, OK must still store author and description in the engine, but must
        // not call the save.
        dialog->setFieldText(1003, "");
        dialog->setFieldText(1005, "Bob");
        dialog->setFieldText(1004, "bright \"taps\"\nsecond line");
        dialog->press(AM_DialogWindow::kButtonOk);
        EXPECT_TRUE(vi.saved.empty());
        EXPECT_EQ(vi.coreText("MetaA"), "Bob");
        // The description is the parameter straight after MetaA, so it is reached by index and not
        // by name.
        const AM_ParameterInfo* description = vi.getParameterInfo(metaA->index + 1);
        const char* stored = reinterpret_cast<const char*>(vi.getParameterValue(description->index, nullptr));
        // Each quote gets a backslash and the line feed becomes a backslash and an "n", so the
        // stored text is a single line. Opening the dialog again has to undo exactly this.
        EXPECT_EQ(std::string(stored), "bright \\\"taps\\\"\\nsecond line"); // escaped in the engine
        EXPECT_STREQ(AM_ViewMan::getAuthor(), "Bob");

        vm.openSavePresetDialog(nullptr);
        dialog = vm.findDialog("Save Preset");
        EXPECT_EQ(dialog->getFieldText(1004), "bright \"taps\"\nsecond line"); // unescaped again
        dialog->setFieldText(1003, "Echoes");
        dialog->press(AM_DialogWindow::kButtonOk);
        // One entry only: the earlier OK with the empty name left nothing here.
        EXPECT_EQ(vi.saved, std::vector<std::string>{"Echoes"});
    }
    AM_ViewMan::setAuthor("");
    AM_AGG_ViewMan::setConnectionFactory(nullptr);
}

} // namespace

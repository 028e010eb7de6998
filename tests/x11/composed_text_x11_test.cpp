// Letters made with dead keys and Compose sequences, typed on the X keyboard as a user types them (XTEST) into
// "Save Preset" of the shipped editor in both formats, on a keyboard with a dead acute, a dead diaeresis and a
// Compose key: the letters reach the field and the saved preset's file name, the dead key itself types nothing,
// and plain keys, Control+A, Return and Escape act as they do without an input method. Under the "C" locale (a
// host that never sets one) Xlib composes from its Latin-1 table; under a UTF-8 locale (a host that called
// setlocale(LC_ALL, "")) from its Unicode table, also when the modifiers name an input method server that is not
// running, also when XMODIFIERS changed after the host set its modifiers; the host's locale and modifiers stay as
// the host set them, exactly, through any number of editor opens and closes, whatever XMODIFIERS names.

#include "gui/render/AM_DialogWindow.h"
#include "support/preset_folders.h"

#include <clocale>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "editor_walk.h"
#include "editor_formats_x11.h"
#include "x11_real_input.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>

namespace
{
using namespace editor_formats;

// Keys of the test server's keyboard that type nothing become a dead acute, a dead diaeresis and a Compose key
// while the object lives. Made before the editor connects, which reads the keyboard then.
class DeadKeyboard
{
public:
    explicit DeadKeyboard(Display* d) : display(d)
    {
        int low = 0, high = 0, perKey = 0;
        XDisplayKeycodes(display, &low, &high);
        KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(low), high - low + 1, &perKey);
        const KeySym wanted[3] = {XK_dead_acute, XK_dead_diaeresis, XK_Multi_key};
        int made = 0;
        for (int code = high; map && code >= low && made < 3; --code)
        {
            bool unused = true;
            for (int i = 0; i < perKey; ++i)
                unused = unused && map[(code - low) * perKey + i] == NoSymbol;
            if (!unused)
                continue;
            KeySym both[2] = {wanted[made], wanted[made]};
            XChangeKeyboardMapping(display, code, 2, both, 1);
            codes[made++] = static_cast<KeyCode>(code);
        }
        if (map)
            XFree(map);
        XSync(display, False);
    }
    ~DeadKeyboard()
    {
        for (KeyCode code : codes)
            if (code)
            {
                KeySym none[2] = {NoSymbol, NoSymbol};
                XChangeKeyboardMapping(display, code, 2, none, 1);
            }
        XSync(display, False);
    }
    bool ok() const { return codes[2] != 0; }
    KeyCode acute() const { return codes[0]; }
    KeyCode diaeresis() const { return codes[1]; }
    KeyCode compose() const { return codes[2]; }

private:
    Display* display;
    KeyCode codes[3] = {};
};

// The host's locale and Xlib's locale modifiers for the life of the object; then as they were (the modifiers of
// that locale as Xlib reads XMODIFIERS).
class HostLocale
{
public:
    HostLocale(const char* locale, const char* modifiers) : previous(std::setlocale(LC_ALL, nullptr))
    {
        made = std::setlocale(LC_ALL, locale) != nullptr;
        const char* set = made ? XSetLocaleModifiers(modifiers) : nullptr;
        modifiersSet = set ? set : "";
    }
    ~HostLocale()
    {
        if (made)
            XSetLocaleModifiers("");
        std::setlocale(LC_ALL, previous.c_str());
    }
    bool ok() const { return made && !modifiersSet.empty(); }
    // The modifiers as Xlib holds them after the host set them.
    const std::string& modifiers() const { return modifiersSet; }

private:
    std::string previous;
    bool made = false;
    std::string modifiersSet;
};

// XMODIFIERS holding the value given (unset when null) and Xlib's modifiers set by the host as given, for the life of
// the object; then both as they were.
class HostModifiers
{
public:
    HostModifiers(const char* environment, const char* modifiers)
    {
        if (const char* old = std::getenv("XMODIFIERS"))
            previousEnvironment = old;
        const char* current = XSetLocaleModifiers(nullptr);
        previousModifiers = current ? current : "";
        setEnvironment(environment);
        XSetLocaleModifiers(modifiers);
    }
    // The host changes XMODIFIERS after it set its modifiers (they keep what XMODIFIERS held then).
    void changeEnvironment(const char* value) { setEnvironment(value); }
    ~HostModifiers()
    {
        setEnvironment(previousEnvironment ? previousEnvironment->c_str() : nullptr);
        // Xlib appends XMODIFIERS to what it is given.
        std::string given = previousModifiers;
        const std::string appended = previousEnvironment.value_or("");
        if (given.size() >= appended.size() &&
            given.compare(given.size() - appended.size(), std::string::npos, appended) == 0)
            given.resize(given.size() - appended.size());
        XSetLocaleModifiers(given.c_str());
    }
    HostModifiers(const HostModifiers&) = delete;
    HostModifiers& operator=(const HostModifiers&) = delete;

private:
    static void setEnvironment(const char* value)
    {
        if (value)
            ::setenv("XMODIFIERS", value, 1);
        else
            ::unsetenv("XMODIFIERS");
    }
    std::optional<std::string> previousEnvironment;
    std::string previousModifiers;
};

template <typename Format>
class HostModifiersX11Test : public Format
{
};

TYPED_TEST_SUITE(HostModifiersX11Test, EditorFormats, FormatName);

// The modifiers the host set are exactly as it set them after the editor opened and closed several times, whether
// XMODIFIERS is unset, names Xlib's own method or a server that is not running.
TYPED_TEST(HostModifiersX11Test, TheHostsModifiersStayExactlyThroughEditorOpensWhateverXmodifiersNames)
{
    struct Case
    {
        const char* environment; // XMODIFIERS (unset when null)
        const char* hostSets;    // what the host gives XSetLocaleModifiers
    };
    const Case cases[] = {
        {nullptr, ""},
        {nullptr, "@im=notrunning"},
        {"@im=none", ""},
        {"@im=doesnotexist", ""},
        {"@im=doesnotexist", "@im=notrunning"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.environment ? c.environment : "(unset)") + " / " + c.hostSets);
        HostModifiers host(c.environment, c.hostSets);
        const char* set = XSetLocaleModifiers(nullptr);
        ASSERT_NE(set, nullptr);
        const std::string before = set;
        for (int open = 0; open < 3; ++open)
        {
            ASSERT_TRUE(this->openEditor());
            this->pump(1);
            this->closeEditor();
        }
        EXPECT_EQ(std::string(XSetLocaleModifiers(nullptr)), before);
    }
}

template <typename Format>
class ComposedTextX11Test : public Format
{
protected:
    void SetUp() override
    {
        Format::SetUp();
        if (this->IsSkipped() || this->HasFatalFailure())
            return;
        display = this->window().display;
        input = std::make_unique<x11_test::RealInput>(display);
        if (!input->ok())
            GTEST_SKIP() << "the X server has no XTEST";
        keyboard = std::make_unique<DeadKeyboard>(display);
        ASSERT_TRUE(keyboard->ok()) << "the test server's keyboard has no unused keys";
    }
    void TearDown() override
    {
        keyboard.reset();
        Format::TearDown();
    }

    // Pumps the editor until done() holds (5 s at most); whether it holds.
    bool waitFor(const std::function<bool()>& done)
    {
        for (int i = 0; i < 200 && !done(); ++i)
            this->pump(1);
        return done();
    }
    // A key pressed and released, with a modifier key held around it (NoSymbol: none).
    void tap(KeyCode code, KeySym held = NoSymbol)
    {
        if (held != NoSymbol)
            input->key(held, true);
        input->keycode(code, true);
        input->keycode(code, false);
        if (held != NoSymbol)
            input->key(held, false);
    }
    // ASCII text on the keys that type it, with Shift where the layout needs it.
    void type(const std::string& text)
    {
        for (char c : text)
        {
            const auto sym = static_cast<KeySym>(static_cast<unsigned char>(c));
            const KeyCode code = XKeysymToKeycode(display, sym);
            ASSERT_NE(code, 0) << "no key types " << c;
            tap(code, XkbKeycodeToKeysym(display, code, 0, 0) == sym ? NoSymbol : XK_Shift_L);
        }
    }
    // Opens "Save Preset" with a click on the look's "Save" and selects the name it offers with Control+A.
    AM_DialogWindow* openSavePreset()
    {
        AM_AGG_ViewMan* vm = this->viewMan();
        auto* save = dynamic_cast<AM_ViewControl*>(vm->getRootPane()->findByName("SavePreset"));
        EXPECT_NE(save, nullptr);
        if (!save)
            return nullptr;
        int x = 0, y = 0, rootX = 0, rootY = 0;
        editor_walk::windowPoint(vm, save->getBounds(), x, y);
        Window child = 0;
        XTranslateCoordinates(display, this->editorWindow(), DefaultRootWindow(display), x, y, &rootX, &rootY,
                              &child);
        input->moveTo(rootX, rootY);
        input->button(true);
        input->button(false);
        AM_DialogWindow* dialog = nullptr;
        EXPECT_TRUE(waitFor([&] { return (dialog = vm->findDialog("Save Preset")) != nullptr; }));
        if (!dialog)
            return nullptr;
        EXPECT_EQ(dialog->getFocusField(), 1003);
        tap(XKeysymToKeycode(display, XK_a), XK_Control_L);
        return dialog;
    }
    // Expects the name field of the dialog to come to hold the text.
    void expectName(AM_DialogWindow* dialog, const std::string& text)
    {
        EXPECT_TRUE(waitFor([&] { return dialog->getFieldText(1003) == text; })) << dialog->getFieldText(1003);
    }
    // Types a name with a dead diaeresis, a dead acute and a Compose sequence; the name those keys make.
    std::string typeComposedName()
    {
        type("Na");
        tap(keyboard->diaeresis());
        type("ive Caf");
        tap(keyboard->acute());
        type("e Stra");
        tap(keyboard->compose());
        type("sse");
        return "Na\u00efve Caf\u00e9 Stra\u00dfe";
    }
    // Presses the key in "Save Preset"; whether the dialog closed.
    bool closeWith(KeySym key)
    {
        tap(XKeysymToKeycode(display, key));
        return waitFor([&] { return this->viewMan()->findDialog("Save Preset") == nullptr; });
    }
    // The preset files saved below the home folder whose name is the given one.
    int presetFilesNamed(const std::string& name)
    {
        int n = 0;
        for (const auto& [path, content] : preset_folders::filesBelow({std::getenv("HOME")}))
            if (path.size() > name.size() && path.compare(path.size() - name.size() - 1, std::string::npos,
                                                          "/" + name) == 0)
                ++n;
        return n;
    }

    Display* display = nullptr;
    std::unique_ptr<x11_test::RealInput> input;
    std::unique_ptr<DeadKeyboard> keyboard;
};

TYPED_TEST_SUITE(ComposedTextX11Test, EditorFormats, FormatName);

TYPED_TEST(ComposedTextX11Test, DeadKeysAndComposeTypeLettersIntoSavePresetAndTheSavedFileName)
{
    ASSERT_TRUE(this->openEditor());
    AM_DialogWindow* dialog = this->openSavePreset();
    ASSERT_NE(dialog, nullptr);
    const std::string name = this->typeComposedName();
    this->expectName(dialog, name);

    EXPECT_TRUE(this->closeWith(XK_Return));
    EXPECT_TRUE(this->waitFor([&] { return this->presetFilesNamed(name + ".tvq") == 1; }));
}

// A host that set its modifiers while XMODIFIERS named a server that is not running, and changed XMODIFIERS after:
// dead keys and Compose still type, and the host's modifiers are exactly as it set them after the editor closed.
TYPED_TEST(ComposedTextX11Test, DeadKeysAndComposeTypeAfterXmodifiersChangedSinceTheHostSetItsModifiers)
{
    const char* const changedTo[] = {"@im=none", "@im=doesnotexist", nullptr};
    for (const char* environment : changedTo)
    {
        SCOPED_TRACE(environment ? environment : "(unset)");
        HostModifiers host("@im=notrunning", "");
        host.changeEnvironment(environment);
        const std::string before = XSetLocaleModifiers(nullptr);
        ASSERT_EQ(before, "@im=notrunning");

        ASSERT_TRUE(this->openEditor());
        AM_DialogWindow* dialog = this->openSavePreset();
        ASSERT_NE(dialog, nullptr);
        this->expectName(dialog, this->typeComposedName());
        EXPECT_TRUE(this->closeWith(XK_Escape));
        this->closeEditor();
        EXPECT_EQ(std::string(XSetLocaleModifiers(nullptr)), before);
    }
}

TYPED_TEST(ComposedTextX11Test, UnicodeComposesUnderAUtf8LocaleAndTheHostsLocaleAndModifiersStay)
{
    HostLocale host("C.UTF-8", "@im=notrunning");
    ASSERT_TRUE(host.ok()) << "no C.UTF-8 locale";
    ASSERT_TRUE(this->openEditor());
    AM_DialogWindow* dialog = this->openSavePreset();
    ASSERT_NE(dialog, nullptr);
    EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C.UTF-8");
    EXPECT_EQ(std::string(XSetLocaleModifiers(nullptr)), host.modifiers());

    // Dead acute and c: c with acute (not Latin-1's c with cedilla); Compose, C and "=": the euro sign, which has
    // no Latin-1 keysym either.
    this->tap(this->keyboard->acute());
    this->type("c");
    this->tap(this->keyboard->compose());
    this->type("C=x");
    const std::string text = "\u0107\u20acx";
    this->expectName(dialog, text);

    EXPECT_TRUE(this->closeWith(XK_Escape));
    EXPECT_EQ(this->presetFilesNamed(text + ".tvq"), 0);
}

} // namespace

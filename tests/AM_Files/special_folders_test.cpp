/*
 * Runs the special-folder calls inside a temporary directory and checks the paths, error codes,
 * log text and folders they leave on disk. The fixture redirects HOME and the library's own path,
 * then makes discovery forget what it remembered, because that state outlives a single test. Tests
 * place a data folder, a link or a plain file beside the library or under HOME, then ask for
 * folders by kind. Product folders are rooted either in the data folder beside the library or in
 * .local/share under HOME. TearDown takes the process-wide hooks out again.
 */
#include "AM_Files/AM_SpecialFolders.h"

#include "foundation/AM_Debug.h"
#include "foundation/AM_Utf8.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/module_path.h"
#include "platform/test_scratch_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace
{

// A string without a character buffer, such as a cleared one, prints as "<invalid>", so a failed
// comparison shows it apart from an empty text.
std::string utf8(const AM_String& s)
{
    return s.chars() ? AM_Utf8::toUtf8(std::u16string_view(s.chars(), AM_Utf8::length16(s.chars()))) : "<invalid>";
}

std::string pathOf(const AM_FileObject& object)
{
    AM_String p;
    object.getPath(p);
    return utf8(p);
}

// A scratch world: HOME and the library file inside a temp folder, discovery state forgotten.
class SpecialFolders : public testing::Test
{
protected:
    // The order matters: HOME and the library path must point into the scratch folder before
    // discovery is reset, and the log is emptied last so that setup output does not count for a
    // test.
    void SetUp() override
    {
        // The lookups below create folders, so a scratch path outside /tmp stops the test before
        // anything is made.
        ASSERT_EQ(scratch.path().rfind("/tmp/", 0), 0u);
        scratch.makeFolder("home");
        scratch.makeFolder("lib");
        const std::string home = scratch / "home";
        // The lambda holds its own copy of the home path. Names other than HOME get no value from
        // it.
        platform::setEnvironmentLookup([home](const std::string& name) -> std::optional<std::string> {
            if (name == "HOME")
                return home;
            return std::nullopt;
        });
        // Proves that the redirect works before a test creates folders, which would otherwise land
        // in the real home folder.
        ASSERT_EQ(platform::homeFolder(), home);
        platform::setModulePathOverride(scratch / "lib/QDX2.so");
        resetFolderDiscoveryForTesting();
        AM_Debug::setDebuggerOutput(&SpecialFolders::captureLog);
        logText().clear();
    }
    void TearDown() override
    {
        // Only one test sets this override, but gtest runs TearDown even after a failed ASSERT, so
        // clearing it here keeps it from reaching the next test.
        platform::setFolderWritableOverride(nullptr);
        AM_Debug::setDebuggerOutput(nullptr);
        resetFolderDiscoveryForTesting();
        platform::setModulePathOverride(std::nullopt);
        platform::setEnvironmentLookup(nullptr);
    }

    // The folder of the kind for the maker "Varnel" and the product "QDX2"; err through the out parameter.
    std::string folder(int kind, AM_FileErr& err, int option = 2)
    {
        AM_Directory dir;
        getSpecialFolder(err, dir, kind, option, AM_String(u"Varnel"), AM_String(u"QDX2"));
        return pathOf(dir);
    }
    std::string folder(int kind)
    {
        // Starting at -1 means that a call which never writes err fails the check below.
        AM_FileErr err = -1;
        std::string p = folder(kind, err);
        EXPECT_EQ(err, 0) << "kind " << kind;
        return p;
    }

    // Static, so its address is a plain function pointer and needs no fixture object. The length
    // is passed on because the append must not rely on a terminator.
    static void captureLog(const char* text, int length) { logText().append(text, static_cast<size_t>(length)); }
    // The text lives in a function static that all tests share, hence the clear in SetUp.
    static std::string& logText()
    {
        static std::string text;
        return text;
    }

    // gtest builds a new fixture object for each test, so each one gets its own scratch folder,
    // which is destroyed after TearDown has run.
    ScratchFolder scratch;
};

} // namespace

// The position of the product name depends on the kind: Data lies in Varnel/QDX2/Data, but presets
// lie in Varnel/Presets/QDX2. Support, Tunefiles and CCMaps sit under the maker alone, and VST has
// neither name.
TEST_F(SpecialFolders, WithoutADataFolderTheUserDataFolderIsTheRoot)
{
    const std::string root = scratch / "home/.local/share/";
    const struct
    {
        int kind;
        std::string expected;
    } cases[] = {
        {AM_FolderKind_Support, root + "Varnel/Support/"},
        {AM_FolderKind_Support2, root + "Varnel/Support/"},
        {AM_FolderKind_Data, root + "Varnel/QDX2/Data/"},
        {AM_FolderKind_Presets, root + "Varnel/Presets/QDX2/"},
        {AM_FolderKind_Modules, root + "Varnel/QDX2/Modules/"},
        {AM_FolderKind_MetaAssignment, root + "Varnel/QDX2/MetaAssignment/"},
        {AM_FolderKind_Tunefiles, root + "Varnel/Tunefiles/"},
        {AM_FolderKind_CCMaps, root + "Varnel/CCMaps/"},
        {AM_FolderKind_VST, root + "VST/"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(folder(c.kind), c.expected) << "kind " << c.kind;
        // SetUp made nothing below home, so a folder found here was created by the lookup itself.
        EXPECT_EQ(platform::getPathKind(c.expected), platform::PathKind::Folder) << "kind " << c.kind;
    }
    EXPECT_FALSE(getUseAlternateDir());

    AM_FileErr err = -1;
    AM_Directory dir;
    getProductSupportFolder(err, dir, AM_String(u"Varnel"), AM_String(u"QDX2"));
    EXPECT_EQ(err, 0);
    EXPECT_EQ(pathOf(dir), root + "Varnel/QDX2/");
}

// The data folder takes its name from the library: lib/QDX2.so leads to lib/QDX2.data. Inside it
// the maker level is dropped, so Varnel/QDX2/Data becomes Data, and only Presets keeps a product
// level.
TEST_F(SpecialFolders, ADataFolderBesideTheLibraryIsTheRoot)
{
    scratch.makeFolder("lib/QDX2.data");
    const std::string root = scratch / "lib/QDX2.data/";
    const struct
    {
        int kind;
        std::string expected;
    } cases[] = {
        {AM_FolderKind_Support, root + "Support/"},   {AM_FolderKind_Presets, root + "Presets/QDX2/"},
        {AM_FolderKind_VST, root + "VST/"},           {AM_FolderKind_Data, root + "Data/"},
        {AM_FolderKind_Modules, root + "Modules/"},   {AM_FolderKind_MetaAssignment, root + "MetaAssignment/"},
        {AM_FolderKind_Tunefiles, root + "Tunefiles/"}, {AM_FolderKind_CCMaps, root + "CCMaps/"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(folder(c.kind), c.expected) << "kind " << c.kind;
        EXPECT_EQ(platform::getPathKind(c.expected), platform::PathKind::Folder) << "kind " << c.kind;
    }
    EXPECT_TRUE(getUseAlternateDir());
    EXPECT_EQ(utf8(getAltDirString()), root);
    // With a data folder as the root, the lookups must not leave even an empty tree in the user's
    // home.
    EXPECT_FALSE(scratch.exists("home/.local"));
    EXPECT_NE(logText().find("using ALTERNATE_DIRECTORY"), std::string::npos);

    AM_FileErr err = -1;
    AM_Directory dir;
    getProductSupportFolder(err, dir, AM_String(u"Varnel"), AM_String(u"QDX2"));
    // The product's own folder is the data folder itself here, with neither maker nor product
    // appended.
    EXPECT_EQ(pathOf(dir), root);
}

TEST_F(SpecialFolders, ALinkedDataFolderResolvesToItsTargetAndTheFirstOneStays)
{
    // A second scratch folder keeps the link targets outside both home and lib, so the expected
    // paths can only come from following the link.
    ScratchFolder elsewhere;
    elsewhere.makeFolder("T1");
    elsewhere.makeFolder("T2");
    scratch.makeLink(elsewhere / "T1", "lib/QDX2.data");
    EXPECT_EQ(folder(AM_FolderKind_Data), elsewhere / "T1/Data/");
    EXPECT_NE(logText().find("Link found, HERE WE GO:"), std::string::npos);

    // The first folder found is kept for the life of the process.
    ASSERT_EQ(::unlink((scratch / "lib/QDX2.data").c_str()), 0);
    // The link now names T2, yet the lookup still answers with T1: the remembered path wins over
    // the new target.
    scratch.makeLink(elsewhere / "T2", "lib/QDX2.data");
    EXPECT_EQ(folder(AM_FolderKind_Support), elsewhere / "T1/Support/");

    // Once no data folder is found any more, the user data folder takes over.
    ASSERT_EQ(::unlink((scratch / "lib/QDX2.data").c_str()), 0);
    // No reset happened in between, so the presence of a data folder is checked again on later
    // calls and the remembered path alone is not enough.
    EXPECT_EQ(folder(AM_FolderKind_Support), scratch / "home/.local/share/Varnel/Support/");
}

TEST_F(SpecialFolders, ABrokenLinkFallsBackToTheUserDataFolder)
{
    // The target is never created, so the link exists but leads nowhere. It must not count as a
    // data folder, which the flag below confirms.
    scratch.makeLink(scratch / "missing", "lib/QDX2.data");
    EXPECT_EQ(folder(AM_FolderKind_Support), scratch / "home/.local/share/Varnel/Support/");
    EXPECT_FALSE(getUseAlternateDir());
    EXPECT_NE(logText().find("WRONG Link"), std::string::npos);
}

TEST_F(SpecialFolders, AReadOnlyDataFolderLeavesTheWritesToTheUsersFoldersAndStaysReadable)
{
    // Parents come before their children. Tunefiles and VST are left out on purpose for the cases
    // that expect no shipped folder.
    for (const char* folder : {"lib/QDX2.data", "lib/QDX2.data/Presets", "lib/QDX2.data/Presets/QDX2",
                               "lib/QDX2.data/Support", "lib/QDX2.data/Data"})
        scratch.makeFolder(folder);
    scratch.writeFile("lib/QDX2.data/Presets/QDX2/default.tvq", "factory");
    const std::string data = scratch / "lib/QDX2.data";
    // Root may write anywhere: the platform layer's answer is what makes the folder read-only here.
    platform::setFolderWritableOverride([data](const std::string& p) -> std::optional<bool> {
        // The path may be asked for with or without its closing slash, so both spellings are
        // answered. Other paths get no answer here and keep the platform layer's own result.
        if (p == data || p == data + "/")
            return false;
        return std::nullopt;
    });

    const std::string user = scratch / "home/.local/share/";
    const std::string shipped = data + "/";
    const struct
    {
        int kind;
        std::string expected;
        std::string expectedShipped; // empty: none (error 2)
    } cases[] = {
        {AM_FolderKind_Presets, user + "Varnel/Presets/QDX2/", shipped + "Presets/QDX2/"},
        {AM_FolderKind_Support, user + "Varnel/Support/", shipped + "Support/"},
        {AM_FolderKind_Data, user + "Varnel/QDX2/Data/", shipped + "Data/"},
        {AM_FolderKind_Tunefiles, user + "Varnel/Tunefiles/", ""},
        {AM_FolderKind_VST, user + "VST/", ""},
        {AM_FolderKind_Desktop, scratch / "home/Desktop/", ""},
    };
    // Each kind is asked for twice: the normal lookup must give the writable user folder, and the
    // shipped lookup the matching folder in the read-only data folder, if it exists.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(folder(c.kind), c.expected);
        AM_FileErr err = -1;
        // The preset path shows that a failed shipped lookup leaves the caller's directory as it
        // was.
        AM_Directory dir(AM_String(u"/unchanged/"));
        getShippedFolder(err, dir, c.kind, AM_String(u"QDX2"));
        if (c.expectedShipped.empty())
        {
            EXPECT_EQ(err, platform::kFileNotFound);
            EXPECT_EQ(pathOf(dir), "/unchanged/");
        }
        else
        {
            EXPECT_EQ(err, 0);
            EXPECT_EQ(pathOf(dir), c.expectedShipped);
        }
    }
    EXPECT_TRUE(getUseAlternateDir()); // the data folder was found, only not taken as the root
    EXPECT_NE(logText().find("is read-only"), std::string::npos);
    // Nothing was made in the read-only folder.
    EXPECT_FALSE(scratch.exists("lib/QDX2.data/Tunefiles"));
    EXPECT_FALSE(scratch.exists("lib/QDX2.data/VST"));

    // Writable again: the data folder is the root and has no separate shipped folders.
    platform::setFolderWritableOverride(nullptr);
    // No discovery reset is needed: the switch back to the data folder shows that writability is
    // asked again on a later call.
    EXPECT_EQ(folder(AM_FolderKind_Presets), shipped + "Presets/QDX2/");
    AM_FileErr err = -1;
    AM_Directory dir;
    getShippedFolder(err, dir, AM_FolderKind_Presets, AM_String(u"QDX2"));
    // Presets/QDX2 still exists in the data folder, but it is now the normal answer, so it is not
    // reported a second time as shipped.
    EXPECT_EQ(err, platform::kFileNotFound);
}

TEST_F(SpecialFolders, WithoutADataFolderThereAreNoShippedFolders)
{
    AM_FileErr err = -1;
    AM_Directory dir;
    getShippedFolder(err, dir, AM_FolderKind_Presets, AM_String(u"QDX2"));
    EXPECT_EQ(err, platform::kFileNotFound);
}

TEST_F(SpecialFolders, ShellFoldersAndUnknownKinds)
{
    EXPECT_EQ(folder(AM_FolderKind_Desktop), scratch / "home/Desktop/");
    AM_FileErr documentsErr = -1;
    // Option 1 and the default option 2 lead to the same documents folder.
    EXPECT_EQ(folder(AM_FolderKind_Documents, documentsErr, 1), scratch / "home/Documents/");
    EXPECT_EQ(documentsErr, 0);
    EXPECT_EQ(folder(AM_FolderKind_Documents), scratch / "home/Documents/");
    EXPECT_TRUE(scratch.exists("home/Desktop"));

    // Kinds without a folder report 0 and leave the directory alone, so an error code of 0 does
    // not prove that a path was filled in.
    for (int kind : {0, 10, 13, -1})
    {
        AM_Directory dir(AM_String(u"/unchanged/"));
        AM_FileErr err = -1;
        getSpecialFolder(err, dir, kind, 2, AM_String(u"Varnel"), AM_String(u"QDX2"));
        EXPECT_EQ(err, 0) << "kind " << kind;
        EXPECT_EQ(pathOf(dir), "/unchanged/") << "kind " << kind;
    }
}

// The walk goes down one level at a time. Varnel is a file, so the walk ends at the last folder it
// reached, home/.local/share/, and reports 80. The overload with err is used because the short one
// expects 0.
TEST_F(SpecialFolders, AFileInTheWayStopsTheWalkWithItsError)
{
    scratch.makeFolder("home/.local");
    scratch.makeFolder("home/.local/share");
    scratch.writeFile("home/.local/share/Varnel", "not a folder");
    AM_FileErr err = 0;
    EXPECT_EQ(folder(AM_FolderKind_Support, err), scratch / "home/.local/share/");
    EXPECT_EQ(err, 80);
}

TEST_F(SpecialFolders, ShortcutsResolveIntoBoundedBuffers)
{
    scratch.makeFolder("target");
    scratch.writeFile("plain.txt", "");
    scratch.makeLink(scratch / "target", "link");

    char buffer[260] = {};
    std::strcpy(buffer, (scratch / "link").c_str());
    // Success overwrites the link path with its target in the same buffer. A plain file, tried
    // next, returns false and keeps its text.
    EXPECT_TRUE(resolveShortcutInPlace(buffer, sizeof buffer));
    EXPECT_EQ(std::string(buffer), scratch / "target");

    std::strcpy(buffer, (scratch / "plain.txt").c_str());
    EXPECT_FALSE(resolveShortcutInPlace(buffer, sizeof buffer));
    EXPECT_EQ(std::string(buffer), scratch / "plain.txt");

    char small[24] = {};
    const std::string link = scratch / "link";
    ASSERT_LT(link.size(), 24u * 4);
    // A target longer than the buffer is refused, not cut.
    std::strncpy(small, link.c_str(), sizeof small - 1);
    EXPECT_FALSE(resolveShortcutInPlace(small, sizeof small));

    const std::u16string wideLink = AM_Utf8::toUtf16(scratch / "link");
    EXPECT_EQ(std::string(resolveShortcut(wideLink.c_str())), scratch / "target");
    const std::u16string widePlain = AM_Utf8::toUtf16(scratch / "plain.txt");
    // A path that is not a link, and a null pointer, both give an empty text and not a null
    // result.
    EXPECT_STREQ(resolveShortcut(widePlain.c_str()), "");
    EXPECT_STREQ(resolveShortcut(nullptr), "");

    // The export's buffer holds 259 bytes of path: a link path of exactly that length resolves, one byte more
    // does not (extra slashes name the same link).
    const std::string folder = scratch.path();
    // Leaves room for at least one slash plus the four letters of "link", so the unsigned
    // subtraction below cannot wrap.
    ASSERT_LT(folder.size() + 5, 259u);
    for (const size_t length : {size_t{259}, size_t{260}}) {
        // With a folder path of 20 characters and a length of 259, this puts in 259 - 20 - 4 = 235
        // slashes, and 20 + 235 + 4 gives 259 again.
        const std::string padded = folder + std::string(length - folder.size() - 4, '/') + "link";
        ASSERT_EQ(padded.size(), length);
        const std::string resolved = resolveShortcut(AM_Utf8::toUtf16(padded).c_str());
        EXPECT_EQ(resolved, length == 259 ? (scratch / "target") : std::string()) << length;
    }
    EXPECT_NE(logText().find("Trying to resolve link called"), std::string::npos);
}

TEST_F(SpecialFolders, DiagnosticExportsLog)
{
    Function1();
    Function2(u"h\u00e9llo");
    // A null text must be survived; the checks below look only at the other two calls.
    Function2(nullptr);
    AM_Debug::flush();
    EXPECT_NE(logText().find("HELLO WORLD!"), std::string::npos);
    // The wide character U+00E9 has to arrive in the log as its two UTF-8 bytes, C3 A9.
    EXPECT_NE(logText().find("Log: h\xC3\xA9llo"), std::string::npos);
}

#include "AM_Files/AM_SpecialFolders.h"

#include "foundation/AM_Debug.h"
#include "foundation/AM_STD_Format.h"
#include "foundation/AM_Utf8.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/fork_safety.h"
#include "platform/made_at_load.h"
#include "platform/module_path.h"

#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace
{

constexpr const char16_t* kSupportName = u"Support";
constexpr const char16_t* kDataName = u"Data";
constexpr const char16_t* kModulesName = u"Modules";
constexpr const char16_t* kTunefilesName = u"Tunefiles";
constexpr const char16_t* kVstName = u"VST";
constexpr const char16_t* kPresetsName = u"Presets";
constexpr const char16_t* kCCMapsName = u"CCMaps";
constexpr const char16_t* kMetaAssignmentName = u"MetaAssignment";

// All discovery state lives here, under one lock: several engines and editors may look up folders at once.
// Recursive because the folder look-ups call the discovery. The discovery looks at folders and logs under it, so a
// forked child only makes it anew (platform/fork_safety.h).
struct DiscoveryState
{
    std::recursive_mutex mutex;
    bool useAlternateDir = false;
    AM_String lastFound;       // last alternate folder found, kept between calls
    AM_String cachedAlternate; // filled once, used for the life of the process
    // Set by getApplicationSupportFolder: whether the root is the data folder (its layout then applies) and,
    // when the data folder was found but this user cannot write it, that folder (else empty).
    bool alternateLayout = false;
    AM_String readOnlyDataFolder;
    bool readOnlyLogged = false; // the read-only data folder is logged once
};

DiscoveryState& state()
{
    static DiscoveryState s;
    return s;
}

std::recursive_mutex& discoveryLock() { return state().mutex; }

std::mutex& shortcutBufferMutex();

// Made while the library loads (platform/made_at_load.h); the locks are made anew in a forked child, registered once
// the state is made (platform/fork_safety.h).
[[gnu::constructor(platform::kMadeAtLoadFiles)]] void makeAtLoad()
{
    state();
    platform::renewAcrossFork<&discoveryLock>();
    platform::renewAcrossFork<&shortcutBufferMutex>();
}

int lengthOf(const AM_String& text)
{
    return text.chars() ? static_cast<int>(AM_Utf8::length16(text.chars())) : 0;
}

// A directory standing on the given UTF-8 folder path.
void pointAt(AM_Directory& directory, const std::string& folder)
{
    directory = AM_Directory(AM_String(folder.c_str()));
}

// Enters each level in turn (creating what is missing when asked); the first failure ends the walk with its error.
void enterLevels(AM_FileErr& err, AM_Directory& directory, const std::vector<const AM_String*>& levels, bool create)
{
    for (const AM_String* level : levels)
    {
        directory.enterFolder(err, *level, create);
        if (err != 0)
            return;
    }
}

// The kinds that lie below the root R.
bool isRootedKind(int kind)
{
    switch (kind)
    {
    case AM_FolderKind_Data:
    case AM_FolderKind_Presets:
    case AM_FolderKind_Modules:
    case AM_FolderKind_MetaAssignment:
    case AM_FolderKind_Tunefiles:
    case AM_FolderKind_CCMaps:
    case AM_FolderKind_Support:
    case AM_FolderKind_Support2:
    case AM_FolderKind_VST:
        return true;
    default:
        return false;
    }
}

// The folder levels below R of a rooted kind, in the data folder's layout (alternate) or the user's.
struct FolderLevels
{
    FolderLevels(int kind, bool alternate, const AM_String& maker, const AM_String& product)
    {
        switch (kind)
        {
        case AM_FolderKind_Data:
        case AM_FolderKind_Modules:
        case AM_FolderKind_MetaAssignment:
        {
            const AM_String& leaf = kind == AM_FolderKind_Data ? data : kind == AM_FolderKind_Modules ? modules
                                                                                                      : metaAssignment;
            if (alternate)
                levels = {&leaf};
            else
                levels = {&maker, &product, &leaf};
            break;
        }
        case AM_FolderKind_Presets:
            if (alternate)
                levels = {&presets, &product};
            else
                levels = {&maker, &presets, &product};
            break;
        case AM_FolderKind_Tunefiles:
        case AM_FolderKind_CCMaps:
        case AM_FolderKind_Support:
        case AM_FolderKind_Support2:
        {
            const AM_String& leaf = kind == AM_FolderKind_Tunefiles ? tunefiles : kind == AM_FolderKind_CCMaps ? ccmaps
                                                                                                               : support;
            if (alternate)
                levels = {&leaf};
            else
                levels = {&maker, &leaf};
            break;
        }
        case AM_FolderKind_VST:
            levels = {&vst};
            break;
        default:
            break;
        }
    }
    FolderLevels(const FolderLevels&) = delete;
    FolderLevels& operator=(const FolderLevels&) = delete;

    const AM_String support{kSupportName}, data{kDataName}, modules{kModulesName}, tunefiles{kTunefilesName},
        vst{kVstName}, presets{kPresetsName}, ccmaps{kCCMapsName}, metaAssignment{kMetaAssignmentName};
    std::vector<const AM_String*> levels;
};

void logGoingBack()
{
    AM_STD::debugPrint("going back from ProductApp Support\n");
}

// The desktop folder for the debug log's file rule (looked up, never created).
bool lookupDesktopForLog(char* out, int capacity)
{
    const std::string folder = platform::desktopFolder();
    if (!out || folder.empty() || folder.size() + 1 > static_cast<size_t>(capacity))
        return false;
    std::memcpy(out, folder.c_str(), folder.size() + 1);
    return true;
}

const bool desktopLookupInstalled = (AM_Debug::setDesktopFolderLookup(&lookupDesktopForLog), true);

} // namespace

void getShellFolder(AM_FileErr& err, AM_Directory& directory, int shellFolder)
{
    std::string folder;
    switch (shellFolder)
    {
    case AM_ShellFolder_ProgramFiles:
        folder = platform::dataHomeFolder();
        break;
    case AM_ShellFolder_Documents:
    case AM_ShellFolder_CommonDocuments:
        folder = platform::documentsFolder();
        break;
    case AM_ShellFolder_Desktop:
        folder = platform::desktopFolder();
        break;
    default:
        err = platform::kFileInvalidArgument;
        return;
    }
    // Shell folders are always asked for with creation.
    err = platform::createFolders(folder);
    if (err != 0)
        return;
    pointAt(directory, folder);
}

bool getUseAlternateDir()
{
    DiscoveryState& s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    return s.useAlternateDir;
}

AM_String getAltDirString()
{
    DiscoveryState& s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);

    AM_STD::debugPrint("TRYING TO RETRIEVE\n");
    s.useAlternateDir = false;

    const std::string library = platform::modulePath();
    if (library.empty())
        return s.lastFound;

    AM_Directory directory{AM_String(library.c_str())};
    AM_FileErr err = 0;
    directory.moveToParent(err);
    const std::string libraryFolder = directory.nativePath();
    const std::string dataFolder = libraryFolder + AM_DataFolderName;

    // The data folder may be a symbolic link, the counterpart of a shortcut beside the library.
    platform::PathInfo info;
    if (platform::getPathInfo(dataFolder, info) == platform::kFileOk && info.isLink)
    {
        AM_STD::debugPrint("Link found, HERE WE GO:%s\n", dataFolder.c_str());
        std::string target;
        if (platform::resolvePath(dataFolder, target) == platform::kFileOk)
        {
            if (target.back() != '/')
                target.push_back('/');
            pointAt(directory, target);
            s.lastFound = AM_String(target.c_str());
            AM_STD::debugPrint("%s\n", target.c_str());
            s.useAlternateDir = true;
        }
        else
        {
            AM_STD::debugPrint("WRONG Link %s\n", dataFolder.c_str());
        }
    }

    if (!s.useAlternateDir && platform::getPathKind(dataFolder) == platform::PathKind::Folder)
    {
        const std::string folder = dataFolder + "/";
        pointAt(directory, folder);
        s.lastFound = AM_String(folder.c_str());
        // The log line holds at most 255 bytes of the path.
        char shortPath[256];
        AM_String(folder.c_str()).copyToBuffer(shortPath, 255);
        AM_STD::debugPrint("ALTERNATE_DIRECTORY, HERE WE GO:%s\n", shortPath);
        s.useAlternateDir = true;
        AM_STD::debugPrint("using ALTERNATE_DIRECTORY\n");
    }
    else
    {
        AM_STD::debugPrint("DOESN'T USE ALT LINK\n");
    }
    return s.lastFound;
}

void getApplicationSupportFolder(AM_FileErr& err, AM_Directory& directory)
{
    DiscoveryState& s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);

    s.alternateLayout = false;
    s.readOnlyDataFolder = AM_String();
    AM_String found = getAltDirString();
    AM_STD::debugPrint("SApplicationDir(%s) AM_UseAlternateDir %d getAltDirString() %S\n", AM_DataFolderName,
                       s.useAlternateDir ? 1 : 0, &found);
    if (s.useAlternateDir)
    {
        // The first folder found stays for the life of the process.
        if (lengthOf(s.cachedAlternate) < 5)
        {
            AM_String again = getAltDirString();
            if (s.useAlternateDir)
                s.cachedAlternate = again;
        }
        if (s.useAlternateDir)
        {
            const AM_Directory dataFolder(s.cachedAlternate);
            if (platform::isFolderWritable(dataFolder.nativePath()))
            {
                directory = dataFolder;
                s.alternateLayout = true;
                err = 0;
                return;
            }
            // A system-wide install: what the plug-in writes goes to the user's folders, which are read first;
            // the shipped files stay readable through getShippedFolder.
            s.readOnlyDataFolder = s.cachedAlternate;
            if (!s.readOnlyLogged)
                AM_STD::debugPrint("data folder %S is read-only: the user's folders take what the plug-in writes\n",
                                   &s.readOnlyDataFolder);
            s.readOnlyLogged = true;
        }
    }
    getShellFolder(err, directory, AM_ShellFolder_ProgramFiles);
}

void getProductSupportFolder(AM_FileErr& err, AM_Directory& directory, const AM_String& maker,
                             const AM_String& product)
{
    DiscoveryState& s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);

    getApplicationSupportFolder(err, directory);
    if (err != 0)
        return;
    if (s.alternateLayout)
    {
        logGoingBack();
        return;
    }
    enterLevels(err, directory, {&maker, &product}, true);
}

void getSpecialFolder(AM_FileErr& err, AM_Directory& directory, int kind, int option, const AM_String& maker,
                      const AM_String& product)
{
    err = 0;
    switch (kind)
    {
    case AM_FolderKind_Documents:
        getShellFolder(err, directory, option == 1 ? AM_ShellFolder_Documents : AM_ShellFolder_CommonDocuments);
        return;
    case AM_FolderKind_Desktop:
        getShellFolder(err, directory, AM_ShellFolder_Desktop);
        return;
    default:
        if (!isRootedKind(kind))
            return;
        break;
    }

    DiscoveryState& s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);

    getApplicationSupportFolder(err, directory);
    if (err != 0)
        return;
    const bool alternate = s.alternateLayout;
    if (alternate && (kind == AM_FolderKind_Data || kind == AM_FolderKind_Modules ||
                      kind == AM_FolderKind_MetaAssignment))
        logGoingBack();
    enterLevels(err, directory, FolderLevels(kind, alternate, maker, product).levels, true);
}

void getShippedFolder(AM_FileErr& err, AM_Directory& directory, int kind, const AM_String& product)
{
    DiscoveryState& s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);

    AM_Directory root;
    getApplicationSupportFolder(err, root);
    err = platform::kFileNotFound;
    if (!isRootedKind(kind) || s.readOnlyDataFolder.isEmpty())
        return;
    AM_Directory shipped(s.readOnlyDataFolder);
    err = 0;
    enterLevels(err, shipped, FolderLevels(kind, true, AM_String(), product).levels, false);
    if (err == 0)
        directory = shipped;
}

bool resolveShortcutInPlace(char* text, int capacity)
{
    if (!text || capacity < 1)
        return false;
    const std::string link(text, ::strnlen(text, static_cast<size_t>(capacity)));
    platform::PathInfo info;
    if (platform::getPathInfo(link, info) != platform::kFileOk || !info.isLink)
        return false;
    std::string target;
    if (platform::resolvePath(link, target) != platform::kFileOk || target.size() + 1 > static_cast<size_t>(capacity))
        return false;
    std::memcpy(text, target.c_str(), target.size() + 1);
    return true;
}

void resetFolderDiscoveryForTesting()
{
    DiscoveryState& s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    s.useAlternateDir = false;
    s.lastFound = AM_String();
    s.cachedAlternate = AM_String();
    s.alternateLayout = false;
    s.readOnlyDataFolder = AM_String();
    s.readOnlyLogged = false;
}

// ---------------------------------------------------------------------------------------------------------------
// Exports: every exception stays inside.

extern "C" void Function1()
{
    try
    {
        AM_STD::debugPrint("HELLO WORLD!");
    }
    catch (...)
    {
    }
}

extern "C" void Function2(const char16_t* text)
{
    try
    {
        if (!text)
            return;
        AM_String message(text);
        AM_STD::debugPrint("Log: %S", &message);
    }
    catch (...)
    {
    }
}

namespace
{
// Held while a link is resolved and logged: a forked child only makes it anew (platform/fork_safety.h).
// Constant-initialised.
std::mutex& shortcutBufferMutex()
{
    static std::mutex mutex;
    return mutex;
}
} // namespace

extern "C" const char* resolveShortcut(const char16_t* linkPath)
{
    static char16_t wideTarget[260];
    static char target[260];
    try
    {
        std::lock_guard<std::mutex> lock(shortcutBufferMutex());
        std::memset(wideTarget, 0, sizeof(wideTarget));
        std::memset(target, 0, sizeof(target));
        if (!linkPath)
            return target;
        AM_String link(linkPath);
        AM_STD::debugPrint("Trying to resolve link called %S", &link);

        char resolved[sizeof(target)];
        if (link.copyToBuffer(resolved, static_cast<int>(sizeof(resolved)) - 1) > 0 &&
            resolveShortcutInPlace(resolved, static_cast<int>(sizeof(resolved))))
        {
            std::memcpy(target, resolved, sizeof(target));
            const size_t units = AM_Utf8::toUtf16(target, std::strlen(target), wideTarget, 259);
            wideTarget[units] = 0;
        }
        AM_String wide(wideTarget);
        AM_STD::debugPrint("What we found was: %S", &wide);
        AM_STD::debugPrint("(equally): %s", target);
    }
    catch (...)
    {
        std::memset(target, 0, sizeof(target));
    }
    return target;
}

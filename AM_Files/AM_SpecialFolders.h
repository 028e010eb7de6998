#pragma once
// The folders every kept file lives in: the product's data folder "QDX2.data" beside the library file (itself
// possibly a symbolic link to the real folder: alternate-directory mode), otherwise the maker and product folders
// under the user's data folder (${XDG_DATA_HOME:-~/.local/share}), and the user's documents and desktop folders.
// Missing folders on the way are created.
//
// A data folder this user cannot write (a system-wide install) is not used as the root: the folders are then the
// user's own, as if no data folder had been found, so everything the plug-in writes lands there and is read first;
// the data folder's shipped files stay readable through getShippedFolder.
//
// Every folder operation reports an AM_FileErr and points an AM_Directory at the folder found (a path ending in
// '/'); on failure the directory keeps the path reached so far.
//
// Threads: the discovery state (the alternate-directory flag, the last folder found, the cached alternate
// folder) is process-wide and guarded by one lock, so concurrent instances may call in at any time.

#include "AM_Files/AM_FileObject.h"
#include "AM_Files/AM_String.h"

// Kinds of getSpecialFolder. R is the root (getApplicationSupportFolder), M the maker, P the product:
enum AM_FolderKind : int
{
    AM_FolderKind_Data = 1,           // R/M/P/Data, alternate: R/Data
    AM_FolderKind_Presets = 2,        // R/M/Presets/P, alternate: R/Presets/P
    AM_FolderKind_Modules = 3,        // R/M/P/Modules, alternate: R/Modules
    AM_FolderKind_MetaAssignment = 4, // R/M/P/MetaAssignment, alternate: R/MetaAssignment
    AM_FolderKind_Tunefiles = 5,      // R/M/Tunefiles, alternate: R/Tunefiles
    AM_FolderKind_CCMaps = 6,         // R/M/CCMaps, alternate: R/CCMaps
    AM_FolderKind_Documents = 7,      // the user's documents folder (with any option)
    AM_FolderKind_Support = 8,        // R/M/Support, alternate: R/Support
    AM_FolderKind_VST = 9,            // R/VST
    AM_FolderKind_Desktop = 11,       // the user's desktop folder
    AM_FolderKind_Support2 = 12,      // as 8
};

// The shell folders of getShellFolder (numbered as their Windows counterparts).
enum AM_ShellFolder : int
{
    AM_ShellFolder_Documents = 0x05,       // XDG documents (~/Documents)
    AM_ShellFolder_Desktop = 0x10,         // XDG desktop (~/Desktop)
    AM_ShellFolder_ProgramFiles = 0x26,    // the user's data folder ${XDG_DATA_HOME:-~/.local/share}
    AM_ShellFolder_CommonDocuments = 0x2e, // no shared documents folder here: the user's documents folder
};

// The name of the data folder beside the library.
inline constexpr const char* AM_DataFolderName = "QDX2.data";

// Points the directory at the shell folder (created when missing) plus '/'; on failure err is the error and the
// directory is unchanged. An unknown folder id gives 87.
void getShellFolder(AM_FileErr& err, AM_Directory& directory, int shellFolder);

// Runs the data-folder discovery (probing the disk on every call) and answers the folder found, with a
// trailing '/', or the previous result (initially empty) when none is found now. Sets the flag below.
AM_String getAltDirString();
// True when the last discovery found the data folder beside the library.
bool getUseAlternateDir();

// The root R: the data folder in alternate-directory mode (the first one found stays for the life of the
// process) when this user may write it, else the user's data folder.
void getApplicationSupportFolder(AM_FileErr& err, AM_Directory& directory);
// R/M/P, or R in alternate-directory mode.
void getProductSupportFolder(AM_FileErr& err, AM_Directory& directory, const AM_String& maker,
                             const AM_String& product);
// The folder of the kind (AM_FolderKind); maker and product are not needed by kinds 7, 9 and 11; the option
// picks the user's documents (1) or the shared ones (else) for kind 7. Other kinds: success, directory unchanged.
void getSpecialFolder(AM_FileErr& err, AM_Directory& directory, int kind, int option, const AM_String& maker,
                      const AM_String& product);

// The folder of a kind below the root (1 to 6, 8, 9, 12) inside a data folder this user cannot write, in the data
// folder's layout; nothing is created. err 2 (directory unchanged) when the data folder is writable or missing
// (getSpecialFolder then answers it), when the folder is not there, or for any other kind.
void getShippedFolder(AM_FileErr& err, AM_Directory& directory, int kind, const AM_String& product);

// Replaces the UTF-8 path of a symbolic link in text (capacity bytes, terminator included) by the link's
// resolved target. False, text unchanged, when it is not a link, leads nowhere or the target does not fit.
bool resolveShortcutInPlace(char* text, int capacity = 260);

// Tests only: forgets the cached alternate folder, the last folder found and the flag.
void resetFolderDiscoveryForTesting();

// Diagnostic exports of the library.
extern "C" {
// Logs "HELLO WORLD!".
__attribute__((visibility("default"))) void Function1();
// Logs "Log: " and the text.
__attribute__((visibility("default"))) void Function2(const char16_t* text);
// The resolved target of a symbolic link as UTF-8 in a static 260-byte buffer that every call overwrites;
// the empty text when the path is not a link, leads nowhere or the target does not fit.
__attribute__((visibility("default"))) const char* resolveShortcut(const char16_t* linkPath);
}

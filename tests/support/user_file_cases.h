#pragma once
// User files as people and other programs leave them, met by a host process of either format: a MIDI assignment
// file the plug-in cannot read, a data folder made read-only during a session, a tag list a text editor saved. The
// sessions run as the user of support/unprivileged.h (root reads and writes every file whatever its mode).

#include "AM_Files/AM_FileObject.h"
#include "AM_Files/AM_PresetList.h"
#include "platform/notices.h"
#include "support/console_capture.h"
#include "support/log_capture.h"
#include "support/unprivileged.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace userfiles
{

inline std::string contentOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Gives root and everything below it to the user unprivileged::run runs as.
inline void giveTreeToUser(const std::string& root)
{
    std::vector<std::string> entries{root};
    std::error_code failed;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root, failed))
        entries.push_back(entry.path().string());
    unprivileged::giveToUser(entries);
}

// Gives back (writable) or takes away (read-only) the write permission of the folder and of everything below it,
// as `chmod -R u+w` and `chmod -R a-w` do.
inline void setTreeWritable(const std::string& root, bool writable)
{
    namespace fs = std::filesystem;
    const fs::perms write = writable ? fs::perms::owner_write : fs::perms::owner_write | fs::perms::group_write |
                                                                     fs::perms::others_write;
    const fs::perm_options how = writable ? fs::perm_options::add : fs::perm_options::remove;
    std::error_code failed;
    fs::permissions(root, write, how, failed);
    for (const auto& entry : fs::recursive_directory_iterator(root, failed))
        if (!entry.is_symlink())
            fs::permissions(entry.path(), write, how, failed);
}

// What a file is on disk, for telling whether a session left it as it was: a link and its target, or a file's mode
// and bytes.
inline std::string stateOf(const std::string& file)
{
    struct stat st;
    if (::lstat(file.c_str(), &st) != 0)
        return "missing";
    std::error_code failed;
    if (S_ISLNK(st.st_mode))
        return "a link to " + std::filesystem::read_symlink(file, failed).string();
    return "mode " + std::to_string(st.st_mode & 07777) + ": " + contentOf(file);
}

// A MIDI assignment file the plug-in cannot read, made from the readable one at a path; what the user is told when
// the plug-in opens (the file layer's notice) and why the save at the close leaves the file alone.
struct AssignmentFileCase
{
    const char* name;
    std::function<void(const std::string& file)> make;
    const char* atOpen;
    const char* why;
};

// The notices of a session: one when the file was opened, one when the learn was saved (not again at the close).
inline void expectToldWhy(const std::vector<platform::Notice>& notices, const AssignmentFileCase& c)
{
    int atOpen = 0;
    int atSave = 0;
    std::string all;
    for (const platform::Notice& notice : notices)
    {
        all += notice.title + ": " + notice.text + "\n";
        if (notice.title == "Varnel Error 3" && notice.text.rfind("file couldn't be opened ", 0) == 0 &&
            notice.text.find("midiassign.txt - " + std::string(c.atOpen)) != std::string::npos)
            ++atOpen;
        if (notice.title == "MIDI settings not saved" &&
            notice.text == "\"com.Varnel.QDX2.midiassign.txt\" could not be read, so it was not rewritten (" +
                               std::string(c.why) + "). The file saved before stays as it was.")
            ++atSave;
    }
    EXPECT_EQ(atOpen, 1) << all;
    EXPECT_EQ(atSave, 1) << all;
}

// For each MIDI assignment file the plug-in cannot read (one this user may write but not read, a link to itself),
// made from the readable file at file: the session (a host opens the plug-in, learns a controller and closes it)
// runs as the user, leaves the file as it was and tells the user why, when the file is opened and when the learn is
// saved. root holds every file and folder of the session.
inline void expectUnreadableAssignmentFilesLeftAsTheyAre(const std::string& root, const std::string& file,
                                                         const std::function<void()>& session)
{
    const AssignmentFileCase cases[] = {
        {"a file this user may write but not read",
         [](const std::string& path) { EXPECT_EQ(::chmod(path.c_str(), 0200), 0); },
         "this is most likely a problem with file permissions", "access is not permitted there"},
        {"a link to itself",
         [](const std::string& path) {
             std::filesystem::remove(path);
             EXPECT_EQ(::symlink(path.c_str(), path.c_str()), 0);
         },
         "its symbolic links lead round in a loop", "its symbolic links lead round in a loop"},
    };
    const std::string readable = contentOf(file);
    for (const AssignmentFileCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.make(file);
        const std::string before = stateOf(file);
        giveTreeToUser(root);
        unprivileged::run([&session, &c] {
            resetPermissionNoticesForTesting(); // the file layer's notices come once in a process
            platform::takeNotices();
            session();
            expectToldWhy(platform::takeNotices(), c);
        });
        EXPECT_EQ(stateOf(file), before);
        std::filesystem::remove(file);
        std::ofstream(file, std::ios::binary) << readable;
    }
}

// The data folder below root is made read-only during a session (all of it, by its owner, as the user): open opens
// the plug-in with its editor and sets a preference, close closes both. The preference cannot go into the
// preferences file it was read from (prefsFile, in the data folder), which stays as it was, and the user is told
// once: on stderr, as no editor is left to show it, and in a notice the next editor shows. The plug-ins opened and
// closed later in the same process fail to save there the same way and tell it no more (no line, no notice); the
// debug log has each failed save. Nothing is written into the user's own folders in its place.
inline void expectAPreferenceADataFolderMadeReadOnlyCannotTakeTold(const std::string& root,
                                                                    const std::string& prefsFile,
                                                                    const std::function<void()>& open,
                                                                    const std::function<void()>& close)
{
    const std::string data = root + "/QDX2.data";
    ASSERT_EQ(prefsFile.rfind(data + "/", 0), 0u) << prefsFile;
    const std::string old = "V_PROPERTY name='Author' id='0' value='Old'\n";
    std::ofstream(prefsFile, std::ios::binary) << old;
    giveTreeToUser(root);
    unprivileged::run([&] {
        ScopedLogVariable noLog(nullptr);
        LogCapture log;
        auto failuresLogged = [&log] {
            const std::string text = log.collected();
            int count = 0;
            for (size_t at = text.find("Can't store UI Preferences"); at != std::string::npos;
                 at = text.find("Can't store UI Preferences", at + 1))
                ++count;
            return count;
        };
        platform::takeNotices();
        open();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        setTreeWritable(data, false);
        const char* editors[] = {"the editor open when the folder was made read-only", "an editor opened later",
                                 "a third editor"};
        for (const char* editor : editors)
        {
            SCOPED_TRACE(editor);
            const bool first = editor == editors[0];
            if (!first)
            {
                open();
                ASSERT_FALSE(::testing::Test::HasFatalFailure());
            }
            const int loggedBefore = failuresLogged();
            const std::string said = stderrOf(close);
            EXPECT_EQ(failuresLogged(), loggedBefore + 1);
            int notices = 0;
            for (const platform::Notice& notice : platform::takeNotices())
                notices += notice.title == "Preferences not saved" ? 1 : 0;
            if (first)
            {
                const size_t told = said.find("QDX2: Preferences not saved: " + prefsFile +
                                              ": \"com.Varnel.QDX2.UIprefs.txt\" could not be written (");
                EXPECT_NE(told, std::string::npos) << said;
                EXPECT_EQ(said.find("Preferences not saved", said.find('\n', told)), std::string::npos) << said; // once
                EXPECT_EQ(notices, 1);
            }
            else
            {
                EXPECT_EQ(said.find("Preferences not saved"), std::string::npos) << said;
                EXPECT_EQ(notices, 0);
            }
        }
    });
    setTreeWritable(data, true);
    EXPECT_EQ(contentOf(prefsFile), old);
    std::error_code failed;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root + "/share", failed))
        EXPECT_EQ(entry.path().filename().string().find("UIprefs"), std::string::npos) << entry.path();
}

// A tag list as a Windows text editor saves it (a byte order mark in front, CR LF lines), the preset "Mine" a
// favourite in it.
inline void writeMarkedTagList(const std::string& tagFile)
{
    std::ofstream(tagFile, std::ios::binary) << "\xEF\xBB\xBF\\\r\nMine.tvq\r\n";
}

// In an editor over that list: "Mine" shows as a favourite; the preset "Other" is saved and made a favourite too.
template <class ViewInterface> void favouriteBesideTheMarkedList(ViewInterface& vi)
{
    vi.rescanPresets(nullptr);
    PresetListItem* mine = vi.doesPresetExist("Mine", "tvq", "Presets");
    ASSERT_NE(mine, nullptr);
    EXPECT_TRUE(mine->isFavourite());
    ASSERT_TRUE(vi.savePreset("Other", nullptr, false));
    vi.rescanPresets(nullptr);
    PresetListItem* other = vi.doesPresetExist("Other", "tvq", "Presets");
    ASSERT_NE(other, nullptr);
    vi.getPresetList("Presets")->setTag(other, "Favourites", true);
}

// Once the plug-in has closed, the list holds both favourites, the mark still in front.
inline void expectMarkedTagListSaved(const std::string& tagFile)
{
    EXPECT_EQ(contentOf(tagFile), "\xEF\xBB\xBF\\\nMine.tvq\nOther.tvq\n");
}

} // namespace userfiles

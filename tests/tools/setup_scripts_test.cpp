// The set-up scripts as a user without root or sudo meets them: tools/fuzz.sh names the packages that are missing,
// whichever they are. The scripts run with a PATH of their own: the package query answers from a list, `id` says
// an ordinary user, and neither sudo nor apt-get is there, so nothing is ever installed.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// A folder for PATH: the few programs the scripts call before they install anything, and stand-ins for the
// package query (every package installed but those of QDX2_TEST_MISSING) and for `id` (user 1000).
class ScriptPath {
public:
    ScriptPath()
    {
        char pattern[] = "/tmp/qdx2_scripts_XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (!made)
            return;
        folder = made;
        for (const char* tool : {"bash", "dirname", "sed", "grep", "cut", "cat"}) {
            const std::string real = find(tool);
            EXPECT_FALSE(real.empty()) << tool;
            fs::create_symlink(real, folder + "/" + tool);
        }
        script("dpkg-query", "for p in $QDX2_TEST_MISSING; do [ \"$p\" = \"$3\" ] && exit 1; done\n"
                             "printf 'install ok installed'\n");
        script("id", "echo 1000\n");
    }
    ~ScriptPath()
    {
        if (!folder.empty())
            fs::remove_all(folder);
    }
    ScriptPath(const ScriptPath&) = delete;
    ScriptPath& operator=(const ScriptPath&) = delete;

    std::string folder;

private:
    static std::string find(const char* tool)
    {
        for (const char* in : {"/usr/bin/", "/bin/", "/usr/sbin/", "/sbin/"})
            if (::access((std::string(in) + tool).c_str(), X_OK) == 0)
                return std::string(in) + tool;
        return {};
    }
    void script(const std::string& name, const std::string& body) const
    {
        const std::string file = folder + "/" + name;
        std::ofstream(file) << "#!/bin/sh\n" << body;
        ::chmod(file.c_str(), 0755);
    }
};

struct ScriptRun {
    int exitCode = -1;
    std::string err;
};

// Runs a script of the source tree with only the PATH folder and the missing packages in its environment.
ScriptRun runScript(const ScriptPath& path, const std::string& missing, const std::string& arguments)
{
    const std::string errFile = path.folder + "/stderr.txt";
    const std::string command = "cd '" QDX2_SOURCE_DIR "' && env -i PATH='" + path.folder + "' QDX2_TEST_MISSING='" +
                                missing + "' bash " + arguments + " >/dev/null 2>'" + errFile + "'";
    ScriptRun run;
    const int status = std::system(command.c_str());
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(errFile);
    std::stringstream text;
    text << in.rdbuf();
    run.err = text.str();
    return run;
}

// The lines of a text that start with a prefix.
std::string linesStartingWith(const std::string& text, const std::string& prefix)
{
    std::istringstream in(text);
    std::string line, found;
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0)
            found += line + "\n";
    return found;
}

TEST(SetupScripts, FuzzNamesThePackagesThatAreMissing)
{
    ScriptPath path;
    ASSERT_FALSE(path.folder.empty());
    const struct {
        const char* missing;
    } cases[] = {{"libgtest-dev"}, {"clang"}, {"libgtest-dev clang"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.missing);
        const ScriptRun run = runScript(path, c.missing, "tools/fuzz.sh vst2_chunk 1");
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_EQ(linesStartingWith(run.err, "fuzz.sh:"), "fuzz.sh: these packages are not installed: " +
                                                                 std::string(c.missing) +
                                                                 "; tools/deps.sh --fuzz installs them (as root or "
                                                                 "with sudo)\n")
            << run.err;
    }
}

} // namespace

// The UI preferences file: the input is the file's text, then optionally a zero byte, an author line and lines of
// "type<tab>property<tab>value" preferences set by the user. The first editor of a fresh process (whose look has a
// label, which asks for its defaults before the file is read) reads the file, takes the author and preferences and
// writes the file when it closes; the first editor of the next process reads that and writes it again. The two
// written files must be the same, and every preference the first process read and did not set reads back the same
// in the next (its merge keeps the records of other processes).

#include "fuzz/fuzz_headless_editor.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

std::vector<std::string> splitAt(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1)
        parts.push_back(text.substr(start, end - start));
    parts.push_back(text.substr(start));
    return parts;
}

using PreferenceKey = std::tuple<std::string, std::string, int>;

// The user preferences of the product as the process holds them: the newest record of each key.
std::map<PreferenceKey, std::string> preferencesOf(AM_ViewMan& viewMan)
{
    std::map<PreferenceKey, std::string> held;
    for (const AM_PreferenceRecord* r = viewMan.getInstanceRecord()->preferences; r; r = r->next)
        if (r->scope == 0 || r->scope == 1)
            held.emplace(PreferenceKey{r->type, r->property, r->id}, r->value);
    return held;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::ScratchHome::writeFile(fuzz::scriptsFolder() + "QDX2.txt",
                                 "CONTROL type='Label' name='L' bounds='0 0 40 10' parent='root'\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!data)
        return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    std::string path;
    {
        fuzz::Editor editor;
        path = editor.viewMan.getUIPrefsPath();
        if (path.empty())
            return 0;
    }
    AM_ViewMan::resetProcessPreferencesForTesting();
    fuzz::ScratchHome::writeFile(path, input.substr(0, split));
    std::map<PreferenceKey, std::string> read;
    std::set<PreferenceKey> set;
    {
        fuzz::Editor editor;
        editor.open();
        read = preferencesOf(editor.viewMan);
        if (split != std::string::npos)
        {
            const std::vector<std::string> lines = splitAt(input.substr(split + 1), '\n');
            AM_ViewMan::setAuthor(lines[0].c_str());
            for (size_t i = 1; i < lines.size(); ++i)
            {
                const std::vector<std::string> fields = splitAt(lines[i], '\t');
                if (fields.size() != 3)
                    continue;
                editor.viewMan.setPreference(fields[0].c_str(), fields[1].c_str(), fields[2].c_str(), 0, 0);
                char cut[2][32] = {};
                for (int f = 0; f < 2; ++f)
                    fields[f].copy(cut[f], 31);
                set.insert(PreferenceKey{cut[0], cut[1], 0});
            }
        }
    }
    const std::string first = fuzz::readFile(path);
    AM_ViewMan::resetProcessPreferencesForTesting(); // the next process
    {
        fuzz::Editor editor;
        editor.open();
        const std::map<PreferenceKey, std::string> after = preferencesOf(editor.viewMan);
        for (const auto& [key, value] : read)
        {
            const auto found = after.find(key);
            if (set.count(key) == 0 && (found == after.end() || found->second != value))
            {
                std::fprintf(stderr, "The preference %s:%s (id %d) = '%s' of another process was lost\n",
                             std::get<0>(key).c_str(), std::get<1>(key).c_str(), std::get<2>(key), value.c_str());
                std::abort();
            }
        }
    }
    fuzz::requireSame(first, fuzz::readFile(path), "The UI preferences file");
    AM_ViewMan::resetProcessPreferencesForTesting();
    std::remove(path.c_str());
    return 0;
}

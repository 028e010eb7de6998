// The search states of qdx2-render (--search: loops whose stages move, each at its own rate and host block, with
// notes and automation inside the render): a state renders the same alone (--exact, as tools/ab.sh reproduces a
// finding) as among the others of its part, and each part holds exactly its own states; a knob the command line sets
// stays where it is set.

#include "tools/render_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>

namespace {

// The states n, rates and blocks of a search render's lines (search:<n>@<rate>/<block>|<input>).
struct Named {
    int n;
    long rate;
    int block;
};

Named parse(const std::string& render)
{
    Named named{-1, 0, 0};
    const size_t at = render.find('@'), slash = render.find('/'), bar = render.find('|');
    if (render.rfind("search:", 0) != 0 || at == std::string::npos || slash == std::string::npos || bar == std::string::npos)
        return named;
    named.n = std::atoi(render.c_str() + 7);
    named.rate = std::atol(render.c_str() + at + 1);
    named.block = std::atoi(render.c_str() + slash + 1);
    return named;
}

TEST(SearchStates, RenderAloneAsAmongTheirPart)
{
    constexpr int kStates = 12;
    const std::vector<std::string> common = {"--search", std::to_string(kStates), "--input", "burst,drums", "--seconds",
                                             "0.75"};
    std::vector<std::string> partArgs = common;
    partArgs.insert(partArgs.end(), {"--part", "1/3"});
    const std::vector<render_run::Line> part = render_run::lines(render_run::render(partArgs));
    ASSERT_EQ(part.size(), 2u * 4u); // n = 1, 4, 7, 10, each with both inputs
    std::set<int> states;
    for (const render_run::Line& line : part) {
        const Named named = parse(line.render);
        EXPECT_EQ(named.n % 3, 1) << line.render;
        EXPECT_GE(named.rate, 44100) << line.render;
        EXPECT_LE(named.rate, 384000) << line.render;
        EXPECT_GE(named.block, 16) << line.render;
        EXPECT_LE(named.block, 512) << line.render;
        EXPECT_EQ(line.bad, 0) << line.text;
        states.insert(named.n);
        std::vector<std::string> aloneArgs = common;
        const std::string state = line.render.substr(0, line.render.find('|'));
        aloneArgs.insert(aloneArgs.end(), {"--exact", state});
        const std::vector<render_run::Line> alone = render_run::lines(render_run::render(aloneArgs));
        EXPECT_EQ(render_run::find(alone, line.render).text, line.text);
    }
    EXPECT_EQ(states, (std::set<int>{1, 4, 7, 10}));
}

// A knob --set names stays where it is set, though the state's automation moves it every block: line 4's cutoff
// in search:1, on its LFO, with Key Follow automated. Three cutoffs sound three ways (with the automation winning,
// all three rendered alike); --settings lists the knob as held, not as automated.
TEST(SearchStates, AKnobTheCommandLineSetsStaysWhereItIsSet)
{
    const std::string state = "search:1@44100/180";
    const std::vector<std::string> common = {"--search", "2", "--exact", state, "--seconds", "1", "--input", "bass"};
    const auto with = [&](std::vector<std::string> args, const std::string& cutoff) {
        args.insert(args.end(), common.begin(), common.end());
        args.insert(args.end(), {"--set", "DelayLine4:Cut=" + cutoff});
        return render_run::render(args);
    };
    std::set<std::string> hashes;
    for (const char* cutoff : {"24", "87", "150"}) {
        const render_run::Line line = render_run::find(render_run::lines(with({}, cutoff)), state + "|bass+0");
        EXPECT_EQ(line.bad, 0) << line.text;
        hashes.insert(line.hash);
    }
    EXPECT_EQ(hashes.size(), 3u);
    const std::string settings = with({"--settings"}, "24");
    const size_t automated = settings.find(" automated("), held = settings.find(" held=");
    ASSERT_NE(automated, std::string::npos) << settings;
    ASSERT_NE(held, std::string::npos) << settings;
    const std::string moving = settings.substr(automated, settings.find(' ', automated + 1) - automated);
    EXPECT_NE(moving.find("DelayLine4:KeyFol"), std::string::npos) << settings;
    EXPECT_EQ(moving.find("DelayLine4:Cut"), std::string::npos) << settings;
    EXPECT_EQ(settings.substr(held, settings.find_first_of(" \n", held + 1) - held), " held=DelayLine4:Cut") << settings;
}

} // namespace

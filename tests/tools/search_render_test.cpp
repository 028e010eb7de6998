// The search states of qdx2-render (--search: loops whose stages move, each at its own rate and host block, with
// notes and automation inside the render): a state renders the same alone (--exact, as tools/ab.sh reproduces a
// finding) as among the others of its part, and each part holds exactly its own states.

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

} // namespace

/*
 * Checks a table of links against the verdicts expected from platform::isOpenableLink.
 */
#include "platform/desktop.h"

#include <gtest/gtest.h>

TEST(PlatformDesktop, OnlyWebAndMailLinksWithoutControlCharactersAreOpened)
{
    // The leading space is no control character, yet that link must be refused; DEL (\x7f) counts
    // as one.
    const struct
    {
        const char* link;
        bool openable;
    } cases[] = {
        {"https://example.invalid/a?b=c", true},
        {"http://example.invalid", true},
        {"mailto:someone@example.invalid", true},
        {"", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"--help", false},
        {" https://example.invalid", false},
        {"https://example.invalid/\n--help", false},
        {"https://example.invalid/\x7f", false},
    };
    // EXPECT_EQ lets later rows run after a mismatch.
    for (const auto& c : cases)
        EXPECT_EQ(platform::isOpenableLink(c.link), c.openable) << c.link;
}

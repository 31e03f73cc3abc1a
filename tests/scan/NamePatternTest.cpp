#include <gtest/gtest.h>

#include "scan/NameSearch.h"

namespace tarnwell {
namespace {

// One matcher serves search, recover --match and the wizard: a search in the
// name, case ignored over Unicode, escapes keeping their meaning.
TEST(NamePattern, CaseIsIgnoredBeyondAscii) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    const Case cases[] = {
        {"ZOË", "zoë.txt", true},
        {"zoë", "ZOË.TXT", true},
        {"ÉMILIE", "émilie", true},
        {"\\.JPG$", "a.jpg", true},
        {"\\.JPG$", "a.jpg.txt", false},
        {"Σ", "σ", true},
        {"ΑΘΉΝΑ", "αθήνα.png", true},
        {"ПРИВЕТ", "привет.doc", true},
        {"łódź", "ŁÓDŹ", true},
        {"ŒUVRE", "œuvre", true},
        {"grüße", "GRÜßE.txt", true},
        {"[À-Ö]", "é", true},  // é (U+00E9) is in the range by its capital É (U+00C9)
        {"[À-Ö]", "ø", false},
        {"^[à-ö]$", "É", true},
        {"zoë", "zoe.txt", false},
        {"ÉMILIE", "emilie", false},
        // Escapes of a class keep their meaning and their case.
        {"\\d", "IMG_0001", true},
        {"\\D", "0001", false},
        {"^\\W+$", "--", true},
        {"^\\W+$", "é", false},
        {"^\\w+$", "Émilie", true},
        {"\\S", "   ", false},
        {"a\\Bb", "ab", true},
        {"", "anything", true},
    };
    for (const auto& c : cases) {
        auto p = NamePattern::Make(c.pattern);
        ASSERT_TRUE(p) << c.pattern;
        EXPECT_EQ(p->Matches(c.name), c.matches) << c.pattern << " ~ " << c.name;
    }
}

TEST(NamePattern, ExpressionsThatDoNotParseAreRefused) {
    for (const char* bad : {"(", "[", "a{2,1}", "\\", "*[z-a]"}) EXPECT_FALSE(NamePattern::Make(bad)) << bad;
}

// What the filter box and the search box are typed: a glob is matched against
// the whole name, an expression that parses keeps being searched in it.
TEST(NamePattern, GlobsMatchTheWholeName) {
    struct Case {
        const char* pattern;
        const char* name;
        bool glob;
        bool matches;
    };
    const Case cases[] = {
        {"*.jpg", "IMG_0001.JPG", true, true},
        {"*.jpg", "IMG_0001.JPG.txt", true, false},
        {"*.jpg", "photo-jpg", true, false},  // the dot is itself, not any character
        {"*.jpg", ".jpg", true, true},        // "*" takes an empty run
        {"*x", "boxes", true, false},
        {"*x", "bOX", true, true},
        {"*", "", true, true},
        {"IMG_*.jpg", "img_0001.jpg", true, true},
        {"IMG_*.jpg", "old img_0001.jpg", true, false},
        {"*.jpg|*.png", "a.PNG", true, true},
        {"*.jpg|*.png", "a.gif", true, false},
        {"*.jpg|notes.txt", "notes.txt", true, true},
        {"*.jpg|notes.txt", "my notes.txt", true, false},
        {"*.?", "a.c", true, true},
        {"*.?", "a.cc", true, false},
        {"*.?", "a.ë", true, true},  // "?" is one character, not one byte
        {"?abc", "xabc", true, true},
        {"?abc", "abc", true, false},
        {"*.[ch]", "main.H", true, true},
        {"*.[ch]", "main.o", true, false},
        {"*.[!ch]", "main.o", true, true},
        {"*.[!ch]", "main.c", true, false},
        {"*[0-9].jpg", "IMG_7.jpg", true, true},
        {"*[0-9].jpg", "IMG_X.jpg", true, false},
        {"*[.jpg", "a[.jpg", true, true},  // a bracket without its close is itself
        {"(*", "(draft) notes.txt", true, true},  // not an expression, but a glob
        {"*(1).jpg", "IMG (1).jpg", true, true},
        {"*+$^{}.txt", "a+$^{}.txt", true, true},
        {"*\\d.txt", "a\\d.txt", true, true},  // a backslash is itself in a glob
        {"*\\d.txt", "a1.txt", true, false},
        {"*.jpg", "line\nbreak.jpg", true, true},
        {"*.JPG", "zoë.jpg", true, true},
        {"*Ë*", "zoë.jpg", true, true},
        // A star or a question mark among name characters is a glob too.
        {"IMG_*", "img_0001.jpg", true, true},
        {"IMG_*", "IMG0001.JPG", true, false},
        {"IMG_00?.JPG", "IMG_007.jpg", true, true},
        {"a?b", "axb", true, true},
        {"a?b", "xxab", true, false},
        // Expressions stay expressions, searched in the name.
        {"colou?r$", "my colour", false, true},
        {"a.*b", "xaxxbx", false, true},
        {"[0-9]+\\.jpg", "IMG_1.jpg", false, true},
        {"\\.jpg$", "a.jpg", false, true},
        {".*\\.jpg", "a.jpg", false, true},
        {"jpg", "a.jpg", false, true},
    };
    for (const auto& c : cases) {
        auto p = NamePattern::Make(c.pattern);
        ASSERT_TRUE(p) << c.pattern;
        EXPECT_EQ(p->IsGlob(), c.glob) << c.pattern;
        EXPECT_EQ(p->Matches(c.name), c.matches) << c.pattern << " ~ " << c.name;
    }
}

}  // namespace
}  // namespace tarnwell

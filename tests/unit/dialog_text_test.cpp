// The window's sentence as kivpack handles it: how long a text may be, when
// a branded build gets the product's sentence, how "&" survives the static
// control, and the text of one control read and replaced in a dialog
// template of either form.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/unit/dialog_template.h"
#include "tools/kivpack/resources/dialog_text.h"

using namespace kivpack;

namespace {

const char16_t kPackerSentence[] =
    u"Setup is preparing the Kiv setup wizard, which will guide you through the rest of the "
    u"installation process.";

struct ColumnCase {
    std::u16string text;
    size_t columns;
};

TEST(TextColumns, CountEastAsianWideCharactersTwice) {
    const ColumnCase cases[] = {
        {u"", 0},
        {kPackerSentence, 107},
        {u"\u0423\u0441\u0442\u0430\u043d\u043e\u0432\u043a\u0430", 9},  // Cyrillic: narrow
        {u"\u5b89\u88c5\u7a0b\u5e8f", 8},                                // CJK ideographs
        {u"\u3042\u30a2\uac00", 6},                                      // kana, Hangul
        {u"\uff21\uff42", 4},                                            // full-width Latin
        {u"\uff76", 1},                                                  // half-width kana
        {u"\u00e9\u00df", 2},                                            // Latin-1
        {u"\U0001F600", 2},                                              // an emoji, one pair
        {u"\U00020000", 2},                                              // plane 2 ideograph
        {u"\U0001D400", 1},                                              // a narrow pair
    };
    for (const ColumnCase& c : cases) {
        EXPECT_EQ(TextColumns(c.text), c.columns) << c.text.size() << " units";
    }
}

TEST(SentenceProblem, RefusesEmptyLongerThan1000CharactersAndControlCharacters) {
    // Length counts characters (code points): a surrogate pair is one, an
    // East Asian wide character is one, whatever it takes on the screen.
    const struct {
        std::u16string text;
        bool refused;
    } cases[] = {
        {kPackerSentence, false},
        {std::u16string(1000, u'x'), false},
        {std::u16string(1001, u'x'), true},
        {std::u16string(1000, u'\u5b89'), false},
        {std::u16string(1001, u'\u5b89'), true},
        {[] {
             std::u16string s;
             for (int i = 0; i < 1000; ++i) {
                 s += u"\U0001F600";  // 2,000 UTF-16 units
             }
             return s;
         }(),
         false},
        {std::u16string(999, u'x') + u"\U0001F600\U0001F600", true},
        {u"", true},
        {u"two\nlines", true},
        {u"a\ttab", true},
        {u"c1 \u0085 control", true},
        {u"delete \u007f", true},
    };
    for (const auto& c : cases) {
        std::string problem = SentenceProblem(c.text);
        EXPECT_EQ(!problem.empty(), c.refused) << c.text.size() << " units: " << problem;
    }
    EXPECT_EQ(SentenceProblem(std::u16string(1001, u'x')),
              "it is 1001 characters long, and the window takes at most 1000");
}

struct RuleCase {
    bool branded;
    std::string productName;
    std::string sentence;  // empty: the stub's stays
    bool noted;            // the product's sentence could not be used
};

TEST(SentenceForBranding, GivesTheProductsSentenceWheneverItIsShortEnough) {
    const std::string neutral = kNeutralSentence;
    const std::string frame =
        "Setup is preparing the  setup wizard, which will guide you through the rest of the "
        "installation process.";  // 104 characters around the name
    const std::string longestName(1000 - frame.size(), 'N');
    const RuleCase cases[] = {
        {false, "Acme", "", false},  // not branded: the stub is copied as it is
        {true, "", neutral, false},  // no product name known: no name at all
        {true, "Acme Widgets",
         "Setup is preparing the Acme Widgets setup wizard, which will guide you through the "
         "rest of the installation process.",
         false},
        {true, "\xe5\xae\x89\xe8\xa3\x85",  // ideographs
         "Setup is preparing the \xe5\xae\x89\xe8\xa3\x85 setup wizard, which will guide you "
         "through the rest of the installation process.",
         false},
        {true, longestName, ProductSentence(longestName), false},  // 1,000 characters
        {true, longestName + "N", neutral, true},                  // 1,001
        {true, "Tab\tName", neutral, true},                        // a control character
        {true, "\xff bad", neutral, true},                         // not UTF-8
    };
    EXPECT_EQ(frame.size(), 104u);
    for (const RuleCase& c : cases) {
        BuildSentence got = SentenceForBranding(c.branded, c.productName);
        EXPECT_EQ(got.sentence, c.sentence) << c.productName.size();
        EXPECT_EQ(!got.problem.empty(), c.noted) << c.productName.size();
    }
}

TEST(ControlText, AnAmpersandIsShownAsGiven) {
    EXPECT_EQ(ControlText(u"Tom & Jerry && co"), u"Tom && Jerry &&&& co");
    EXPECT_EQ(ShownText(ControlText(u"Tom & Jerry && co")), u"Tom & Jerry && co");
    EXPECT_EQ(ShownText(u"&Next &&"), u"Next &");
}

std::vector<unsigned char> Dialog(bool extended, const std::u16string& sentence) {
    Template t(extended);
    t.Header(3);
    t.Control(0xffff, true, u"", 0);
    t.Control(1000, false, sentence, 0);
    t.Control(1001, false, u"after", 3);  // behind the sentence, with creation data
    return t.bytes_;
}

TEST(ControlTextInATemplate, IsReplacedAndTheControlsBehindStayAligned) {
    for (bool extended : {false, true}) {
        for (const std::u16string& text : {std::u16string(u"x"), std::u16string(u"ab"),
                                           std::u16string(u"\u5b89\u88c5 sentence")}) {
            std::vector<unsigned char> dialog = Dialog(extended, u"old text");
            std::string error;
            ASSERT_TRUE(ReplaceControlText(dialog, 1000, text, &error)) << error;
            EXPECT_EQ(dialog, Dialog(extended, text)) << "extended " << extended;
            std::u16string read;
            ASSERT_TRUE(ReadControlText(dialog.data(), dialog.size(), 1000, &read));
            EXPECT_EQ(read, text);
            ASSERT_TRUE(ReadControlText(dialog.data(), dialog.size(), 1001, &read));
            EXPECT_EQ(read, u"after");
        }
    }
}

TEST(ControlTextInATemplate, ADamagedOrForeignTemplateIsRefused) {
    std::vector<unsigned char> dialog = Dialog(false, u"text");
    std::u16string read;
    std::string error;
    EXPECT_FALSE(ReadControlText(dialog.data(), dialog.size(), 1002, &read));
    EXPECT_FALSE(ReadControlText(dialog.data(), dialog.size(), 0xffff, &read))
        << "the icon's text is a resource number";
    std::vector<unsigned char> missing = dialog;
    EXPECT_FALSE(ReplaceControlText(missing, 1002, u"x", &error));
    EXPECT_EQ(missing, dialog);
    for (size_t cut : {size_t(0), size_t(10), dialog.size() / 2, dialog.size() - 1}) {
        std::vector<unsigned char> shorter(dialog.begin(), dialog.begin() + cut);
        EXPECT_FALSE(ReadControlText(shorter.data(), shorter.size(), 1000, &read)) << cut;
        EXPECT_FALSE(ReplaceControlText(shorter, 1000, u"x", &error)) << cut;
    }
    // An unterminated text runs to the end without reading past it.
    std::vector<unsigned char> open(dialog.begin(), dialog.end() - 6);
    open.push_back('a'), open.push_back(0);
    EXPECT_FALSE(ReadControlText(open.data(), open.size(), 1001, &read));
}

}  // namespace

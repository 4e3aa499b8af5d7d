// The built-in translations as kivpack carries them: every file complete
// and as a translator must leave it, English exactly the bootstrapper's own
// texts, the files' format refused where it is wrong, and the resources
// written for a setup read back as the bootstrapper and `list` read them.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "container/setup_messages.h"
#include "container/setup_texts.h"
#include "tests/unit/dialog_template.h"
#include "tools/kivpack/resources/dialog_text.h"
#include "tools/kivpack/resources/setup_languages.h"
#include "tools/kivpack/support/text_utf16.h"

using namespace kivpack;

namespace {

// Converts through kivpack's own UTF-8 reader; a failed conversion is a test failure, but whatever
// was produced is still returned.
std::u16string Wide(const std::string& utf8) {
    std::u16string out;
    EXPECT_TRUE(Utf8ToUtf16(utf8, &out)) << utf8;
    return out;
}

// Also fixes the lookup rules: a code must match whole and in the same case, so "pt" does not find
// pt-BR and "DE" does not find de.
TEST(BuiltInLanguages, AreTheSixteenInTheirOrderWithDistinctIds) {
    std::vector<std::string> codes;
    std::set<uint16_t> ids;
    for (const LanguageTexts& l : BuiltInLanguages()) {
        codes.push_back(l.code);
        // A set rejects the second insertion of an id, so a duplicate id fails on the language
        // that repeats it.
        EXPECT_TRUE(ids.insert(l.id).second) << l.code;
        EXPECT_EQ(l.rightToLeft, l.code == "ar" || l.code == "he") << l.code;
    }
    EXPECT_EQ(codes,
              (std::vector<std::string>{"en", "de", "fr", "es", "it", "pt-BR", "nl", "pl", "ru",
                                        "tr", "ja", "zh-Hans", "zh-Hant", "ko", "ar", "he"}));
    EXPECT_EQ(BuiltInLanguageList(),
              "en,de,fr,es,it,pt-BR,nl,pl,ru,tr,ja,zh-Hans,zh-Hant,ko,ar,he");
    EXPECT_EQ(FindLanguage("pt-BR")->id, 0x0416);
    EXPECT_EQ(FindLanguageById(0x0404)->code, "zh-Hant");
    EXPECT_EQ(FindLanguage("pt"), nullptr);
    EXPECT_EQ(FindLanguage("DE"), nullptr);
}

// What a translator must keep: every text there and not empty (the file
// reader refuses anything else), the path marker once, the sentences one
// line that fits the window, "Kiv" as the default product, the "(2)" that
// tells the two pairs of failures apart, and line breaks only as "\r\n".
TEST(BuiltInLanguages, EveryLanguageKeepsWhatTheBootstrapperNeeds) {
    for (const LanguageTexts& l : BuiltInLanguages()) {
        SCOPED_TRACE(l.code);
        const auto& t = l.texts;
        // Checks every key in kLanguageTextKeys by name, so a key missing from the map fails here
        // instead of throwing in at() below.
        for (size_t i = 0; i < kLanguageTextKeyCount; ++i) {
            ASSERT_TRUE(t.count(kLanguageTextKeys[i])) << kLanguageTextKeys[i];
            EXPECT_FALSE(t.at(kLanguageTextKeys[i]).empty()) << kLanguageTextKeys[i];
        }
        const std::string& open = t.at("cannot_open");
        EXPECT_NE(open.find("{path}"), std::string::npos);
        // The first and last positions agree only if the marker occurs exactly once.
        EXPECT_EQ(open.find("{path}"), open.rfind("{path}"));
        // The plain sentence must be the product sentence with "Kiv" put in, so the two cannot
        // drift apart.
        EXPECT_EQ(t.at("sentence"), WithProduct(t.at("product_sentence"), "Kiv"));
        for (const char* key : {"sentence", "product_sentence", "neutral_sentence"}) {
            // SentenceProblem answers with an empty string when a sentence is acceptable; each of
            // the three is checked after "Kiv" is put in.
            EXPECT_EQ(SentenceProblem(Wide(WithProduct(t.at(key), "Kiv"))), "") << key;
        }
        EXPECT_EQ(t.at("neutral_sentence").find("Kiv"), std::string::npos);
        for (const char* key : {"start_failed", "no_entry"}) {
            // The last three characters of both texts must be "(2)".
            EXPECT_EQ(t.at(key).substr(t.at(key).size() - 3), "(2)") << key;
        }
        EXPECT_NE(t.at("start_failed"), t.at("load_failed"));
        EXPECT_NE(t.at("no_entry"), t.at("damaged"));
        for (const auto& kv : t) {
            const std::string& text = kv.second;
            for (size_t at = text.find('\n'); at != std::string::npos;
                 at = text.find('\n', at + 1)) {
                // Each line feed must follow a carriage return, and a text cannot begin with a
                // line feed.
                EXPECT_TRUE(at > 0 && text[at - 1] == '\r') << kv.first;
            }
            // The product marker appears in product_sentence and in no other text.
            EXPECT_EQ(kv.first == "product_sentence", text.find("{product}") != std::string::npos)
                << kv.first;
        }
    }
}

TEST(BuiltInLanguages, EnglishIsTheBootstrappersOwnTextByteForByte) {
    const auto& t = FindLanguage("en")->texts;
    EXPECT_EQ(FindLanguage("en")->id, kEnglishUsLanguage);
    EXPECT_EQ(t.at("caption"), KIV_SETUP_CAPTION);
    EXPECT_EQ(t.at("cannot_open"), KIV_MSG_CANNOT_OPEN_PREFIX "{path}.");
    EXPECT_EQ(t.at("sentence"),
              "Setup is preparing the Kiv setup wizard, which will guide you through the rest of "
              "the installation process.");
    EXPECT_EQ(t.at("product_sentence"), ProductSentence("{product}"));
    EXPECT_EQ(t.at("neutral_sentence"), kNeutralSentence);
    // Every box text, as the bootstrapper's built-in English has it.
    for (unsigned i = 0; i < unsigned(kSetupFailureCount); ++i) {
        // The bootstrapper's English marks the path with the byte 1; that byte is swapped for
        // "{path}" to match the file form of the text.
        std::string english = EnglishSetupText(i);
        size_t marker = english.find('\1');
        if (marker != std::string::npos) {
            english.replace(marker, 1, "{path}");
        }
        EXPECT_EQ(t.at(kBoxTextKeys[i]), english) << kBoxTextKeys[i];
    }
}

TEST(LanguageFile, WhatIsWrongIsRefusedNamingTheLine) {
    std::string base = "langid = 0x0407\ndirection = ltr\n";
    const char* keys[] = {
        "caption = a",          "sentence = Kiv s",       "product_sentence = {product} s",
        "neutral_sentence = s", "cannot_open = {path} x", "damaged = d",
        "no_image = a\\r\\nb",  "no_temp_file = t",       "copy_failed = c",
        "load_failed = l",      "start_failed = l (2)",   "no_entry = d (2)",
        "write_failed = w"};
    for (const char* k : keys) {
        base += std::string(k) + "\n";
    }
    LanguageTexts parsed;
    std::string error;
    // A comment line and a blank line ahead of the file must be skipped.
    ASSERT_TRUE(ParseLanguageFile("xx", "# comment\n\n" + base, &parsed, &error)) << error;
    EXPECT_EQ(parsed.id, 0x0407);
    // The two-character escapes \r\n in the file become a real CR LF.
    EXPECT_EQ(parsed.texts.at("no_image"), "a\r\nb");

    // Only the first occurrence of `from` is replaced, which is enough because each text in base
    // appears once.
    auto replaced = [&base](const std::string& from, const std::string& to) {
        std::string s = base;
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    const struct {
        const char* what;
        std::string content;
        const char* message;
    } cases[] = {
        {"unknown key", base + "caption2 = x\n", "line 16: unknown key caption2"},
        {"repeated key", base + "damaged = again\n", "damaged is given twice"},
        {"missing key", replaced("write_failed = w\n", ""), "write_failed is missing"},
        {"empty text", replaced("damaged = d", "damaged = "), "damaged is empty"},
        {"no equals sign", base + "just words\n", "give key = text"},
        {"bad escape", replaced("damaged = d", "damaged = d\\t"), "escapes"},
        {"not UTF-8", replaced("damaged = d", "damaged = \xff"), "not UTF-8"},
        {"no path marker", replaced("{path} x", "x"), "{path}"},
        {"no product marker", replaced("{product} s", "s"), "{product}"},
        {"bad langid", replaced("0x0407", "1031"), "langid"},
        {"bad direction", replaced("ltr", "up"), "direction"},
        {"no langid", replaced("langid = 0x0407\n", ""), "langid or direction is missing"},
    };
    // Each error must hold the case's phrase and begin with "xx.txt", the file name made from the
    // code passed in.
    for (const auto& c : cases) {
        error.clear();
        EXPECT_FALSE(ParseLanguageFile("xx", c.content, &parsed, &error)) << c.what;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(error.rfind("xx.txt", 0), 0u) << c.what << ": " << error;
    }
}

// Every language's TEXTS resource, read by the bootstrapper's own code:
// each box text comes back with the path in place of the marker.
TEST(TextsResource, ReadsBackThroughTheBootstrappersReader) {
    // A path with Cyrillic letters checks that the path is put in whole, not through a code page.
    const char16_t path[] = u"C:\\Users\\\u0418\u0432\u0430\u043d\\setup.exe";
    for (const LanguageTexts& l : BuiltInLanguages()) {
        SCOPED_TRACE(l.code);
        std::vector<unsigned char> res = TextsResource(l);
        // The direction flag the bootstrapper reads from the resource must match the language's
        // rightToLeft.
        EXPECT_EQ(SetupTextsRightToLeft(res.data(), unsigned(res.size())) != 0, l.rightToLeft);
        for (unsigned i = 0; i < unsigned(kSetupFailureCount); ++i) {
            std::u16string expected = Wide(l.texts.at(kBoxTextKeys[i]));
            size_t at = expected.find(u"{path}");
            if (at != std::u16string::npos) {
                expected.replace(at, 6, path);
            }
            char16_t out[1024];
            // Fills `out` with text i of the resource, the path in place of the marker; the buffer
            // holds 1024 UTF-16 units.
            ComposeSetupText(res.data(), unsigned(res.size()), i, "english", path, out, 1024);
            EXPECT_EQ(std::u16string(out), expected) << kBoxTextKeys[i];
        }
    }
}

// ResourceWithId returns the child it finds or adds, so the chain builds dialog, then window 102,
// then language 0x0409, and stores the template there.
ResourceNode TreeWithDialog(const std::vector<unsigned char>& dialog) {
    ResourceNode root;
    ResourceWithId(ResourceWithId(ResourceWithId(root, kResourceDialog), 102), 0x0409).data =
        dialog;
    return root;
}

TEST(LanguageResources, EachLanguageGetsItsTextsAndItsOwnWindow) {
    for (bool extended : {false, true}) {
        SCOPED_TRACE(extended ? "extended template" : "standard template");
        // Window 102 gets two controls: 1000 with the English sentence, and 1001 with text after
        // it, followed by the three bytes that the checks below expect to find at the end of each
        // window.
        Template t(extended, 0x00000008);
        t.Header(2);
        t.Control(1000, false, u"Setup is preparing", 0);
        t.Control(1001, false, u"after", 3);
        ResourceNode root = TreeWithDialog(t.bytes_);
        LanguagePlan plan;
        for (const char* code : {"de", "ja", "ar", "he"}) {
            plan.carried.push_back(FindLanguage(code));
            plan.sentences[code] = FindLanguage(code)->texts.at("sentence");
        }
        // Japanese carries an ampersand, which must come back unchanged in the sentence.
        plan.sentences["ja"] = "A & B";
        std::string error;
        ASSERT_TRUE(PutLanguageResources(root, plan, &error)) << error;

        std::vector<CarriedLanguage> carried = ReadCarriedLanguages(root);
        // Only the four languages in the plan come back; English is not one of them.
        ASSERT_EQ(carried.size(), 4u);
        for (const CarriedLanguage& c : carried) {
            SCOPED_TRACE(c.code);
            const LanguageTexts* l = FindLanguage(c.code);
            ASSERT_NE(l, nullptr);
            EXPECT_EQ(c.id, l->id);
            EXPECT_EQ(c.rightToLeft, l->rightToLeft);
            EXPECT_EQ(c.texts.size(), size_t(kSetupFailureCount));
            EXPECT_EQ(c.texts[0], Wide(l->texts.at("caption")));
            EXPECT_TRUE(c.hasSentence);
            EXPECT_EQ(c.sentence, Wide(plan.sentences[c.code]));
            EXPECT_TRUE(c.hasShellFont);
            EXPECT_EQ(c.mirrored, l->rightToLeft);
            // The control behind the sentence reads, so it is still aligned.
            const ResourceNode* window =
                FindResource(*FindResource(*FindResource(root, kResourceDialog), 102), c.id);
            std::u16string after;
            EXPECT_TRUE(ReadControlText(window->data.data(), window->data.size(), 1001, &after));
            EXPECT_EQ(after, u"after");
            // The window's last three bytes must still be a0 a1 a2, so rewriting the sentence has
            // not cut off what follows it.
            EXPECT_EQ(std::vector<unsigned char>(window->data.end() - 3, window->data.end()),
                      (std::vector<unsigned char>{0xa0, 0xa1, 0xa2}));
        }
        // English is left as it was.
        auto languagesOfWindow = [&root]() {
            return FindResource(*FindResource(root, kResourceDialog), 102)->children.size();
        };
        // The English window keeps the exact bytes it was built from.
        EXPECT_EQ(
            FindResource(*FindResource(*FindResource(root, kResourceDialog), 102), 0x0409)->data,
            t.bytes_);
        // English comes first, then the carried languages in the plan's order.
        EXPECT_EQ(CarriedLanguageCodes(root),
                  (std::vector<std::string>{"en", "de", "ja", "ar", "he"}));

        // A narrower plan over the same tree keeps only what it names; an
        // empty one leaves no trace of any.
        plan.carried.resize(1);
        ASSERT_TRUE(PutLanguageResources(root, plan, &error)) << error;
        // After the plan shrinks to German alone, window 102 holds only English and German.
        EXPECT_EQ(CarriedLanguageCodes(root), (std::vector<std::string>{"en", "de"}));
        EXPECT_EQ(languagesOfWindow(), 2u);
        plan.carried.clear();
        ASSERT_TRUE(PutLanguageResources(root, plan, &error)) << error;
        // An empty plan removes every language resource, leaving only the dialog type under the
        // root.
        EXPECT_EQ(root.children.size(), 1u) << "only the dialogs are left";
        EXPECT_EQ(languagesOfWindow(), 1u);
    }
}

TEST(LanguageResources, AStubWithoutTheWindowOrItsTypefaceIsRefused) {
    LanguagePlan plan;
    plan.carried.push_back(FindLanguage("de"));
    plan.sentences["de"] = "x";
    std::string error;
    ResourceNode empty;
    // With no window 102 in the tree, the error names that dialog.
    EXPECT_FALSE(PutLanguageResources(empty, plan, &error));
    EXPECT_NE(error.find("dialog 102"), std::string::npos) << error;

    Template t(false, 0x00000008);
    t.Header(1);
    t.Control(1000, false, u"s", 0);
    std::vector<unsigned char> noFont = t.bytes_;
    noFont[0] &= ~0x40;  // DS_SETFONT gone: the template now reads differently
    ResourceNode root = TreeWithDialog(noFont);
    // Only the refusal is checked here, not the text of its error.
    EXPECT_FALSE(PutLanguageResources(root, plan, &error));
}

}  // namespace

// The run's language over the fake platform: the box of a failed run in the
// user's language where the setup carries it (its caption too, right to
// left where the language reads so, the path whole in any script), and the
// very box of old everywhere else.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bootstrap/entry_sequence.h"
#include "container/setup_messages.h"
#include "container/setup_texts.h"
#include "state/setup_language.h"
#include "tests/fakes/fake_platform.h"
#include "tests/unit/test_support.h"

namespace {

// A TEXTS resource whose texts are "<tag> caption" and "<tag> <n>", the
// path marker in "Cannot open"'s place.
std::vector<unsigned char> Texts(const std::string& tag, bool rightToLeft) {
    std::vector<unsigned char> out = {(unsigned char)(rightToLeft ? 1 : 0), 0,
                                      (unsigned char)kSetupFailureCount, 0};
    for (int i = 0; i < kSetupFailureCount; ++i) {
        std::u16string text = Wide(tag + (i == 0 ? " caption" : " " + std::to_string(i)));
        if (i == int(SetupFailure::CannotOpen)) {
            text += u" \u0001!";
        }
        for (char16_t c : text + u'\0') {
            out.push_back((unsigned char)(c & 0xff));
            out.push_back((unsigned char)(c >> 8));
        }
    }
    return out;
}

struct BoxCase {
    const char* what;
    unsigned short user;
    std::vector<unsigned short> carried;
    bool damaged;  // else the bootstrapper's own file cannot be opened
    std::string box;
};

class LanguageBox : public ::testing::TestWithParam<BoxCase> {
   protected:
    ScratchDir dir;
};

TEST_P(LanguageBox, IsShownInTheChosenLanguageOrAsOfOld) {
    const BoxCase& c = GetParam();
    ResetFakePlatform(dir.path());
    FakePlatform& fake = TheFakePlatform();
    fake.userLanguage = c.user;
    for (unsigned short id : c.carried) {
        fake.textResources[id] = Texts("L" + std::to_string(id), id == 0x0401);
    }
    if (c.damaged) {
        WriteWholeFile(dir.File("setup.exe"), Pattern(600, 3));
    } else {
        fake.modulePath = dir.File("\u0417\u0430\u0433\u0440\u0443\u0437\u043a\u0438/setup.exe");
    }
    RunBootstrap(nullptr, nullptr, u"", 1);
    std::string box = c.box;
    size_t at = box.find("PATH");
    if (at != std::string::npos) {
        box.replace(at, 4, fake.modulePath);
    }
    ASSERT_GE(fake.events.size(), 2u);
    EXPECT_EQ(fake.events[fake.events.size() - 2], box);
}

INSTANTIATE_TEST_SUITE_P(
    Languages, LanguageBox,
    ::testing::Values(
        BoxCase{
            "carried", 0x0411, {0x0407, 0x0411}, true, "MessageBoxW(L1041 2|L1041 caption|0x10)"},
        BoxCase{
            "right to left", 0x0401, {0x0401}, true, "MessageBoxW(L1025 2|L1025 caption|0x180010)"},
        BoxCase{
            "by its stand-in", 0x0816, {0x0416}, true, "MessageBoxW(L1046 2|L1046 caption|0x10)"},
        BoxCase{"the path whole in any script",
                0x0407,
                {0x0407},
                false,
                "MessageBoxW(L1031 1 PATH!|L1031 caption|0x10)"},
        BoxCase{"not carried: English as of old",
                0x0419,
                {0x0407},
                true,
                "MessageBox(" KIV_MSG_DAMAGED "|Setup|0x10)"},
        BoxCase{"an English user of a setup with all",
                0x0409,
                {0x0407, 0x0411},
                true,
                "MessageBox(" KIV_MSG_DAMAGED "|Setup|0x10)"}),
    [](const ::testing::TestParamInfo<BoxCase>& info) { return std::to_string(info.index); });

// A write that fails: the sentence in the user's language, then the system's
// reason on a line of its own, whole in any script; an English box as of old,
// the reason through the code page.
struct WriteBoxCase {
    const char* what;
    unsigned short user;
    std::string reason;
    std::string box;
};

class WriteFailureBox : public ::testing::TestWithParam<WriteBoxCase> {
   protected:
    ScratchDir dir;
};

TEST_P(WriteFailureBox, CarriesTheSystemsReason) {
    const WriteBoxCase& c = GetParam();
    ResetFakePlatform(dir.path());
    FakePlatform& fake = TheFakePlatform();
    fake.userLanguage = c.user;
    fake.textResources[0x0407] = Texts("L1031", false);
    fake.textResources[0x0411] = Texts("L1041", false);
    fake.flushFails = true;  // the last bytes cannot reach the disk
    fake.writeFailureReason = c.reason;
    Bytes stream = LiteralStream(Pattern(300, 2));
    PayloadSlot image{16, uint32_t(stream.size())};
    WriteWholeFile(dir.File("setup.exe"),
                   Concat({Pattern(16, 1), stream, TrailerBytes(MakeTrailer(image, {0, 0}, {}))}));
    RunBootstrap(nullptr, nullptr, u"", 1);
    ASSERT_GE(fake.events.size(), 2u);
    EXPECT_EQ(fake.events[fake.events.size() - 2], c.box) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, WriteFailureBox,
    ::testing::Values(
        WriteBoxCase{"translated", 0x0407, "Zu wenig Speicherplatz.",
                     "MessageBoxW(L1031 9\r\nZu wenig Speicherplatz.|L1031 caption|0x10)"},
        WriteBoxCase{"a reason beyond the code page", 0x0411,
                     "\u30c7\u30a3\u30b9\u30af\u304c\u3044\u3063\u3071\u3044\u3067\u3059\u3002",
                     "MessageBoxW(L1041 9\r\n\u30c7\u30a3\u30b9\u30af\u304c\u3044\u3063\u3071"
                     "\u3044\u3067\u3059\u3002|L1041 caption|0x10)"},
        WriteBoxCase{"no reason: no empty line", 0x0407, "",
                     "MessageBoxW(L1031 9|L1031 caption|0x10)"},
        WriteBoxCase{"English", 0x0409, "There is not enough space on the disk.",
                     "MessageBox(" KIV_MSG_WRITE_FAILED
                     "\r\nThere is not enough space on the disk.|Setup|0x10)"},
        WriteBoxCase{"English, the reason through the code page", 0x0409,
                     "Pas d'espace \u2014 \u00e9",
                     "MessageBox(" KIV_MSG_WRITE_FAILED "\r\nPas d'espace ? \u00e9|Setup|0x10)"}),
    [](const ::testing::TestParamInfo<WriteBoxCase>& info) { return std::to_string(info.index); });

}  // namespace

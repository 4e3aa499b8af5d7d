#include "bootstrap/setup_language.h"

#include <cstring>

#include "bootstrap/deployment.h"
#include "bootstrap/entry_sequence.h"
#include "container/setup_messages.h"
#include "container/setup_texts.h"
#include "common/utf16.h"
#include "platform/platform.h"
#include "state/setup_language.h"
#include "state/setup_state.h"

namespace {

enum : unsigned {
    kRightToLeftBoxStyle = 0x00180000,  // MB_RTLREADING | MB_RIGHT
    kCaptionSize = 64,
    kBoxTextSize = 1024,  // a text and a path of 255 units, in any language
};

int CarriesTexts(unsigned short language) {
    setupTexts =
        PlatformFindResourceInLanguage(moduleInstance, u"" KIV_TEXTS_RESOURCE_TYPE,
                                       u"" KIV_TEXTS_RESOURCE_NAME, language, &setupTextsSize);
    return setupTexts != nullptr;
}

// Fills `path` (kPathBufferSize units) with the bootstrapper's own file, the
// one file it opens as "Cannot open <path>." says.
void OwnPath(char16_t* path) {
    path[0] = 0;
    PlatformGetModuleFileName(moduleInstance, path, kPathBufferSize);
    path[kPathBufferSize - 1] = 0;
}

}  // namespace

void TakeSetupLanguage() {
    setupLanguage = ChooseSetupLanguage(PlatformUserLanguage(), CarriesTexts);
    if (setupLanguage == 0) {
        setupTexts = nullptr;
        setupTextsSize = 0;
    }
}

void ShowFailureBox(SetupFailure failure, const char16_t* path, const char16_t* reason) {
    char16_t caption[kCaptionSize];
    char16_t text[kBoxTextSize];
    ComposeSetupText(setupTexts, setupTextsSize, 0, EnglishSetupText(0), nullptr, caption,
                     kCaptionSize);
    unsigned index = unsigned(failure);
    ComposeSetupText(setupTexts, setupTextsSize, index, EnglishSetupText(index), path, text,
                     kBoxTextSize);
    // The system's reason on a line of its own, as the English box has it;
    // cut where the box's text ends.
    if (reason && *reason) {
        size_t at = WideLength(text);
        for (const char16_t* p = u"\r\n"; *p && at < kBoxTextSize - 1;) {
            text[at++] = *p++;
        }
        for (; *reason && at < kBoxTextSize - 1;) {
            text[at++] = *reason++;
        }
        text[at] = 0;
    }
    unsigned style = kErrorBoxStyle;
    if (SetupTextsRightToLeft(setupTexts, setupTextsSize)) {
        style |= kRightToLeftBoxStyle;
    }
    PlatformMessageBoxWide(text, caption, style);
}

void ShowLatchBox() {
    // The latch names the failure; its English text is what an English run
    // shows, exactly as ever.
    unsigned failure = unsigned(errorLatch.failure);
    if (setupTexts == nullptr || failure == 0 || failure >= unsigned(kSetupFailureCount)) {
        PlatformMessageBox(errorLatch.text, EnglishSetupText(0), kErrorBoxStyle);
        return;
    }
    char16_t path[kPathBufferSize];
    OwnPath(path);
    ShowFailureBox(SetupFailure(failure), path, errorLatch.reason);
}

void ReportSetupFailure(SetupFailure failure) {
    // 255 units of path take at most 765 bytes in any code page, and the
    // latch keeps the first 255 of whatever this holds.
    char text[kBoxTextSize];
    const char* english = EnglishSetupText(unsigned(failure));
    if (failure == SetupFailure::CannotOpen) {
        char16_t path[kPathBufferSize];
        OwnPath(path);
        size_t prefix = sizeof(KIV_MSG_CANNOT_OPEN_PREFIX) - 1;
        std::memcpy(text, KIV_MSG_CANNOT_OPEN_PREFIX, prefix);
        PlatformToCodePage(path, text + prefix, unsigned(sizeof text - prefix - 1), 0);
        size_t end = prefix + std::strlen(text + prefix);
        text[end] = '.';
        text[end + 1] = 0;
        english = text;
    }
    // Empty but for WriteFailed; the ANSI box shows it as FormatMessageA would.
    char reason[kBoxTextSize];
    PlatformToCodePage(errorLatch.reason, reason, sizeof reason, 0);
    ReportFailureWithDetail(failure, english, reason);
}

#include "bootstrap/setup_language.h"

#include "bootstrap/deployment.h"
#include "bootstrap/entry_sequence.h"
#include "container/setup_texts.h"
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

}  // namespace

void TakeSetupLanguage() {
    setupLanguage = ChooseSetupLanguage(PlatformUserLanguage(), CarriesTexts);
    if (setupLanguage == 0) {
        setupTexts = nullptr;
        setupTextsSize = 0;
    }
}

void ShowFailureBox(SetupFailure failure, const char16_t* path) {
    char16_t caption[kCaptionSize];
    char16_t text[kBoxTextSize];
    ComposeSetupText(setupTexts, setupTextsSize, 0, EnglishSetupText(0), nullptr, caption,
                     kCaptionSize);
    unsigned index = unsigned(failure);
    ComposeSetupText(setupTexts, setupTextsSize, index, EnglishSetupText(index), path, text,
                     kBoxTextSize);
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
    path[0] = 0;
    PlatformGetModuleFileName(moduleInstance, path, kPathBufferSize);
    path[kPathBufferSize - 1] = 0;
    ShowFailureBox(SetupFailure(failure), path);
}

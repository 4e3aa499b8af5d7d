// The language of a run's texts, chosen once at the start (see
// bootstrap/setup_language.h) and read by the window and the box.
#ifndef KIV_STATE_SETUP_LANGUAGE_H
#define KIV_STATE_SETUP_LANGUAGE_H

// The chosen language id, 0 for the built-in English: the window's dialog
// is taken in this language.
extern unsigned short setupLanguage;

// The chosen language's TEXTS resource (container/setup_texts.h), null with
// English; its bytes belong to the loaded module.
extern const unsigned char* setupTexts;
extern unsigned setupTextsSize;

#endif

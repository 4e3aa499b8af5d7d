#include "state/setup_language.h"

// Zero to start with: English, and no data section for the stub.
unsigned short setupLanguage;
const unsigned char* setupTexts;
unsigned setupTextsSize;

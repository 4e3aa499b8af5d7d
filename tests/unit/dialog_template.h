// A dialog template built by hand, as a resource compiler lays it out: a
// header, then static controls, each with its text (or an icon by number)
// and optional creation data. For the tests of what rewrites or reads the
// progress dialog's template.
#ifndef KIV_TESTS_UNIT_DIALOG_TEMPLATE_H
#define KIV_TESTS_UNIT_DIALOG_TEMPLATE_H

#include <cstdint>
#include <string>
#include <vector>

class Template {
   public:
    // `extended`: the DLGTEMPLATEEX form; `exStyle`: the dialog's extended
    // window style (the progress dialog has WS_EX_TOPMOST, 8).
    explicit Template(bool extended, uint32_t exStyle = 0)
        : extended_(extended), exStyle_(exStyle) {}
    void Word(uint16_t w) {
        bytes_.push_back(uint8_t(w));
        bytes_.push_back(uint8_t(w >> 8));
    }
    void Dword(uint32_t d) {
        Word(uint16_t(d));
        Word(uint16_t(d >> 16));
    }
    void Text(const std::u16string& s) {
        for (char16_t c : s) {
            Word(c);
        }
        Word(0);
    }
    void Header(uint16_t controls) {
        if (extended_) {
            Word(1), Word(0xffff), Dword(0), Dword(exStyle_), Dword(0x90800040);
        } else {
            Dword(0x90800040), Dword(exStyle_);
        }
        Word(controls), Word(0), Word(0), Word(164), Word(33);
        Word(0), Word(0), Text(u"");  // no menu, the system's class, no title
        Word(8);
        if (extended_) {
            Word(400), Word(0);
        }
        Text(u"MS Sans Serif");
    }
    // A static control with `text`, or with icon 101 when `iconNumber`, and
    // `extra` bytes of creation data.
    void Control(uint16_t id, bool iconNumber, const std::u16string& text, uint16_t extra) {
        while (bytes_.size() % 4) {
            bytes_.push_back(0);
        }
        if (extended_) {
            Dword(0), Dword(0), Dword(0x50000000);
        } else {
            Dword(0x50000000), Dword(0);
        }
        Word(1), Word(2), Word(3), Word(4);
        extended_ ? Dword(id) : Word(id);
        Word(0xffff), Word(0x0082);  // the static class, by number
        if (iconNumber) {
            Word(0xffff), Word(101);
        } else {
            Text(text);
        }
        Word(extra);
        for (uint16_t i = 0; i < extra; ++i) {
            bytes_.push_back(uint8_t(0xa0 + i));
        }
    }
    std::vector<unsigned char> bytes_;

   private:
    bool extended_;
    uint32_t exStyle_;
};

#endif

/*
 * Checks and reads Windows application manifests and writes the one for an execution level.
 * ManifestScanner walks the text once with a cursor, dispatching on the markup at the cursor to
 * helpers that each advance it. It keeps a stack of open element names and a parallel stack of
 * namespace scopes, pushed by BindNames and popped by end tags or "/>". The first problem found is
 * kept and moves the cursor to the end, which ends every loop. ManifestProblem and
 * ReadExecutionLevel both run Scan and differ only in the callback they hand it for each start
 * tag.
 */
#include "tools/kivpack/resources/manifest.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <set>

#include "common/utf16.h"
#include "tools/kivpack/support/text_utf16.h"

namespace kivpack {

namespace {

// The namespace the root element must resolve to; the test is on the resolved namespace, so a
// prefixed root bound to this value also passes.
const char kAssemblyNamespace[] = "urn:schemas-microsoft-com:asm.v1";

// A bounded reader of the XML that a manifest is: no DTD, so no entity can
// grow, and every loop advances through the input. It reports each start
// tag to `onElement` with its namespace, local name and attributes.
class ManifestScanner {
   public:
    struct Attribute {
        std::string name, value;  // value with its references resolved
    };
    // An element as reported: `space` is what its prefix (or the default) resolves to, empty when
    // nothing is bound; `local` is the part after any colon.
    struct Element {
        std::string space, local;
        std::vector<Attribute> attributes;
    };

    // Copies the bytes into a string; nothing is checked until Scan.
    ManifestScanner(const unsigned char* bytes, size_t size)
        : text_(reinterpret_cast<const char*>(bytes), size) {}

    // Reads the whole manifest; gives the problem, or empty.
    template <typename OnElement>
    std::string Scan(OnElement onElement) {
        // The size is tested first, so none of the later passes runs over more than
        // kMaxManifestSize bytes; 1 << 20 shifted right by 20 gives 1 in the message.
        if (text_.size() > size_t(kMaxManifestSize)) {
            return "it is larger than " + std::to_string(kMaxManifestSize >> 20) + " MiB";
        }
        // A UTF-8 byte order mark is skipped by starting the cursor after it; the encoding and
        // control-character checks below still run over the whole text, mark included.
        if (text_.compare(0, 3, "\xef\xbb\xbf") == 0) {
            at_ = 3;
        }
        // Only whether the conversion succeeds matters; the converted text is discarded.
        std::u16string ignored;
        if (!Utf8ToUtf16(text_, &ignored)) {
            return "it is not UTF-8";
        }
        // Tests raw bytes: every UTF-8 lead and continuation byte is 0x80 or above, so only ASCII
        // controls other than tab, newline and carriage return are refused.
        for (unsigned char c : text_) {
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
                return "it holds a control character";
            }
        }
        // A declaration counts only at the very start (after any mark) and only when "<?xml" is
        // followed by a blank; "<?xml-stylesheet" falls through to ProcessingInstruction instead.
        if (Starts("<?xml") && at_ + 5 < text_.size() && IsSpace(text_[at_ + 5])) {
            if (!XmlDeclaration()) {
                return problem_;
            }
        }
        // The order of the tests matters: "<!--" and "<![CDATA[" must be tried before the
        // catch-all "<!", and "</" before "<".
        bool rootSeen = false;
        // Each branch either advances at_ or calls Fail, which moves at_ to the end, so the loop
        // always ends.
        while (problem_.empty() && at_ < text_.size()) {
            if (Starts("<!--")) {
                Comment();
            } else if (Starts("<![CDATA[")) {
                // The content of a CDATA section is skipped unchecked, up to its closing "]]>".
                if (open_.empty()) {
                    Fail("a CDATA section stands outside the root element");
                } else {
                    Until("]]>", "a CDATA section is not closed");
                }
            } else if (Starts("<!")) {
                Fail("it holds a DOCTYPE or another declaration, which a manifest may not");
            } else if (Starts("<?")) {
                ProcessingInstruction();
            } else if (Starts("</")) {
                EndTag();
            } else if (Starts("<")) {
                // Once the root has closed, open_ is empty again, so any later start tag would be
                // a second root.
                if (open_.empty() && rootSeen) {
                    Fail("it has more than one root element");
                    break;
                }
                Element element;
                bool empty = false;
                if (!StartTag(&element, &empty)) {
                    break;
                }
                // Only the first start tag is the root; its namespace is known only after
                // BindNames, so the test comes after StartTag.
                if (!rootSeen) {
                    rootSeen = true;
                    if (element.local != "assembly" || element.space != kAssemblyNamespace) {
                        Fail(std::string("its root element is not assembly in the namespace ") +
                             kAssemblyNamespace);
                        break;
                    }
                }
                // The callback sees each element before its children, and only once its attributes
                // and namespaces are bound.
                onElement(element);
                // A "/>" element was pushed by BindNames like any other; it is popped at once
                // because no end tag will follow.
                if (empty) {
                    open_.pop_back();
                    scopes_.pop_back();
                }
            } else {
                Text();
            }
        }
        // Reaching the end with elements still open (e.g. a lone "<assembly ...>") names the
        // innermost one.
        if (problem_.empty() && !open_.empty()) {
            Fail("element " + open_.back() + " is not closed");
        }
        if (problem_.empty() && !rootSeen) {
            Fail("it has no root element");
        }
        return problem_;
    }

   private:
    static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    // Any byte 0x80 or above passes as a name character, so non-ASCII names are accepted without
    // testing which code points they hold.
    static bool IsNameStart(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' ||
               (unsigned char)c >= 0x80;
    }
    static bool IsNameChar(char c) {
        return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
    }

    // at_ never goes past text_.size(), where compare gives a nonzero result, so Starts is false
    // at the end of the text.
    bool Starts(const char* s) const { return text_.compare(at_, std::strlen(s), s) == 0; }
    // Keeps only the first problem, since later helpers may fail again as the run unwinds; jumping
    // to the end stops every loop in the scanner.
    void Fail(const std::string& problem) {
        if (problem_.empty()) {
            problem_ = problem;
        }
        at_ = text_.size();
    }
    void SkipSpace() {
        while (at_ < text_.size() && IsSpace(text_[at_])) {
            ++at_;
        }
    }
    // Moves past the next `end`; gives what stood before it.
    std::string Until(const char* end, const char* problem) {
        // Searches forward from the cursor; a missing terminator fails, leaves the cursor at the
        // end and gives an empty string.
        size_t found = text_.find(end, at_);
        if (found == std::string::npos) {
            Fail(problem);
            return "";
        }
        std::string inside = text_.substr(at_, found - at_);
        at_ = found + std::strlen(end);
        return inside;
    }
    // An empty name (the cursor not on a name start character) fails.
    std::string Name() {
        size_t from = at_;
        if (at_ < text_.size() && IsNameStart(text_[at_])) {
            while (at_ < text_.size() && IsNameChar(text_[at_])) {
                ++at_;
            }
        }
        std::string name = text_.substr(from, at_ - from);
        // A name may hold at most one colon, neither first nor last: "a:b" passes, while ":b",
        // "a:" and "a:b:c" fail, which keeps the prefix:local split in BindNames unambiguous.
        size_t colon = name.find(':');
        if (name.empty() ||
            (colon != std::string::npos && (colon == 0 || colon + 1 == name.size() ||
                                            name.find(':', colon + 1) != std::string::npos))) {
            Fail("a name is missing or malformed near byte " + std::to_string(from));
            return "";
        }
        return name;
    }

    // Resolves the references in `raw` (text or an attribute's value).
    std::string Resolve(const std::string& raw) {
        std::string out;
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != '&') {
                out += raw[i];
                continue;
            }
            // Without a ';' the reference is empty, matches no named one, and fails below as an
            // unknown entity.
            size_t end = raw.find(';', i);
            std::string ref = end == std::string::npos ? "" : raw.substr(i + 1, end - i - 1);
            static const std::map<std::string, char> named = {
                {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
            auto it = named.find(ref);
            if (it != named.end()) {
                out += it->second;
            } else if (ref.size() > 1 && ref[0] == '#') {
                bool hex = ref[1] == 'x';
                const std::string digits = ref.substr(hex ? 2 : 1);
                unsigned long code = 0;
                // At most eight digits, so even eight hex digits fit an unsigned long before the
                // range test below.
                bool ok = !digits.empty() && digits.size() <= 8;
                for (char c : digits) {
                    int v = c >= '0' && c <= '9'          ? c - '0'
                            : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                            : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                          : -1;
                    ok = ok && v >= 0;
                    // A bad digit adds 0 and is marked only through ok, so the loop always runs to
                    // the end of the digits.
                    code = code * (hex ? 16 : 10) + (v >= 0 ? v : 0);
                }
                // The code must be a character XML allows: at most 0x10FFFF, no surrogate, not
                // U+FFFE or U+FFFF, and no control character other than tab, newline and carriage
                // return.
                ok = ok && code <= 0x10ffff && !(code >= 0xd800 && code <= 0xdfff) &&
                     code != 0xfffe && code != 0xffff &&
                     (code >= 0x20 || code == '\t' || code == '\n' || code == '\r');
                if (!ok) {
                    Fail("a character reference is malformed: &" + ref + ";");
                    return "";
                }
                char bytes[4];
                // Utf8Encode's result is the number of bytes it wrote into `bytes`.
                out.append(bytes, Utf8Encode(code, bytes));
            } else {
                Fail("it uses an entity other than the five predefined ones (&" +
                     raw.substr(i + 1, std::min<size_t>(20, raw.size() - i - 1)) + ")");
                return "";
            }
            // Resumes at the ';'; the loop's ++i steps past it.
            i = end;
        }
        return out;
    }

    // <?xml version="1.0" [encoding="UTF-8"] [standalone="yes|no"]?>, in
    // that order, each after a blank.
    bool XmlDeclaration() {
        // Called with the cursor on "<?xml" and a blank after it.
        at_ += 5;
        static const char* const kNames[] = {"version", "encoding", "standalone"};
        const char* malformed = "the XML declaration is malformed";
        // `next` is the earliest index in kNames the next attribute may take, which keeps the
        // order version, encoding, standalone and allows each at most once.
        size_t next = 0;
        while (problem_.empty()) {
            size_t before = at_;
            SkipSpace();
            // "?>" ends the declaration only once version has been read, so "<?xml ?>" fails.
            if (Starts("?>") && next > 0) {
                at_ += 2;
                break;
            }
            // Each attribute must follow a blank: "version='1.0'encoding='UTF-8'" stops here.
            if (at_ == before) {
                Fail(malformed);
                break;
            }
            std::string name = Name();
            size_t k = next;
            while (k < 3 && name != kNames[k]) {
                ++k;
            }
            // An unknown name, one out of order or repeated (the search starts at `next`), or a
            // first one other than version fails.
            if (k == 3 || (next == 0 && k != 0)) {
                Fail(malformed);
                break;
            }
            SkipSpace();
            if (!Starts("=")) {
                Fail(malformed);
                break;
            }
            ++at_;
            SkipSpace();
            if (at_ >= text_.size() || (text_[at_] != '"' && text_[at_] != '\'')) {
                Fail(malformed);
                break;
            }
            // The opening quote becomes the terminator, so a value cannot hold its own quote mark.
            char quote[2] = {text_[at_++], 0};
            std::string value = Until(quote, malformed);
            std::string lower = value;
            for (char& c : lower) {
                c = char(std::tolower((unsigned char)c));
            }
            // The encoding is compared without regard to case, so "utf-8" and "UTF-8" both pass;
            // version and standalone are compared as written.
            if (k == 1 && lower != "utf-8") {
                Fail("its XML declaration names an encoding other than UTF-8");
            } else if ((k == 0 &&
                        (value.empty() || value.find_first_not_of(
                                              "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN"
                                              "OPQRSTUVWXYZ0123456789._-") != std::string::npos)) ||
                       (k == 2 && value != "yes" && value != "no")) {
                Fail(malformed);
            }
            next = k + 1;
        }
        return problem_.empty();
    }

    void Comment() {
        at_ += 4;
        std::string inside = Until("-->", "a comment is not closed");
        // "--" anywhere inside, or a '-' just before "-->" as in "<!-- a --->", fails.
        if (inside.find("--") != std::string::npos || (!inside.empty() && inside.back() == '-')) {
            Fail("a comment holds \"--\"");
        }
    }

    void ProcessingInstruction() {
        at_ += 2;
        std::string target = Name();
        if (!problem_.empty()) {
            return;
        }
        std::string lower = target;
        for (char& c : lower) {
            c = char(std::tolower((unsigned char)c));
        }
        // "xml" in any case is refused as a target here, since only the declaration at the start
        // may use it.
        if (lower == "xml") {
            Fail("an XML declaration stands elsewhere than at the start");
            return;
        }
        // The target must be followed by "?>" or a blank: "<?pi?>" passes, "<?pi/?>" fails.
        if (!Starts("?>") && (at_ >= text_.size() || !IsSpace(text_[at_]))) {
            Fail("processing instruction " + target + " is malformed");
            return;
        }
        Until("?>", "a processing instruction is not closed");
    }

    // The namespace that `prefix` stands for in the current scope.
    bool Lookup(const std::string& prefix, std::string* space) {
        // The "xml" prefix is bound everywhere without a declaration.
        if (prefix == "xml") {
            *space = "http://www.w3.org/XML/1998/namespace";
            return true;
        }
        // Innermost scope first, so a declaration on an element hides one for the same prefix on
        // its ancestors; the default namespace is stored under the empty prefix.
        for (auto scope = scopes_.rbegin(); scope != scopes_.rend(); ++scope) {
            auto it = scope->find(prefix);
            if (it != scope->end()) {
                *space = it->second;
                return true;
            }
        }
        // With no default declared, an unprefixed name gets the empty namespace; any other unbound
        // prefix fails.
        if (prefix.empty()) {
            space->clear();
            return true;
        }
        return false;
    }

    using RawAttributes = std::vector<std::pair<std::string, std::string>>;

    // The attributes of start tag `name` as written, values resolved, up to
    // its end (which sets *empty for "/>").
    bool ReadAttributes(const std::string& name, RawAttributes* raw, bool* empty) {
        // Catches the same name written twice; the same namespace and local name under two
        // prefixes is caught later in BindNames.
        std::set<std::string> seen;
        while (problem_.empty()) {
            size_t before = at_;
            SkipSpace();
            // `empty` is set from "/>" before the cursor moves past it.
            if (Starts("/>") || Starts(">")) {
                *empty = Starts("/>");
                at_ += *empty ? 2 : 1;
                break;
            }
            // A blank must separate attributes: `a="1"b="2"` fails here.
            if (at_ == before) {
                Fail("attributes of " + name + " are not separated by blanks or not quoted");
                break;
            }
            std::string attribute = Name();
            SkipSpace();
            if (!problem_.empty() || !Starts("=")) {
                Fail("attribute " + attribute + " of " + name + " has no value");
                break;
            }
            ++at_;
            SkipSpace();
            if (at_ >= text_.size() || (text_[at_] != '"' && text_[at_] != '\'')) {
                Fail("the value of attribute " + attribute + " of " + name + " is not quoted");
                break;
            }
            char quote[2] = {text_[at_++], 0};
            std::string value = Until(quote, "an attribute's value is not closed");
            // The '<' test looks at the value as written, before references resolve, so "&lt;"
            // stays allowed.
            if (value.find('<') != std::string::npos) {
                Fail("the value of attribute " + attribute + " holds '<'");
            }
            // A duplicate is still appended below, but the failure ends the loop at its next test.
            if (!seen.insert(attribute).second) {
                Fail("element " + name + " has attribute " + attribute + " twice");
            }
            raw->emplace_back(attribute, Resolve(value));
        }
        return problem_.empty();
    }

    // Opens element `name`: its namespace declarations become a scope, and
    // its name and attributes are bound to their namespaces in *element.
    bool BindNames(const std::string& name, const RawAttributes& raw, Element* element) {
        // Declarations are gathered from all attributes before the element's own prefix is
        // resolved, so an element may use a prefix it declares itself; an empty "xmlns" value is
        // kept and resolves to the empty namespace.
        std::map<std::string, std::string> scope;
        for (const auto& a : raw) {
            if (a.first == "xmlns") {
                scope[""] = a.second;
            } else if (a.first.compare(0, 6, "xmlns:") == 0) {
                if (a.second.empty()) {
                    Fail("prefix " + a.first.substr(6) + " is bound to no namespace");
                    return false;
                }
                scope[a.first.substr(6)] = a.second;
            }
        }
        // The scope and name are pushed before any lookup can fail; a failure ends the scan, so
        // they are never popped.
        scopes_.push_back(scope);
        open_.push_back(name);
        size_t colon = name.find(':');
        std::string prefix = colon == std::string::npos ? "" : name.substr(0, colon);
        element->local = colon == std::string::npos ? name : name.substr(colon + 1);
        if (!Lookup(prefix, &element->space)) {
            Fail("prefix " + prefix + " of element " + name + " is not bound to a namespace");
            return false;
        }
        // Keys join namespace, '}' and local name, so "a:x" and "b:x" bound to the same namespace
        // collide; unprefixed attributes take the empty namespace, not the default one.
        std::set<std::string> expanded;
        for (const auto& a : raw) {
            size_t c = a.first.find(':');
            if (a.first == "xmlns" || (c != std::string::npos && a.first.substr(0, c) == "xmlns")) {
                continue;
            }
            std::string space;
            if (c != std::string::npos && !Lookup(a.first.substr(0, c), &space)) {
                Fail("prefix of attribute " + a.first + " is not bound to a namespace");
                return false;
            }
            std::string local = c == std::string::npos ? a.first : a.first.substr(c + 1);
            if (!expanded.insert(space + "}" + local).second) {
                Fail("element " + name + " has attribute " + local + " twice");
                return false;
            }
            // The name is kept as written, prefix included, with its resolved value.
            element->attributes.push_back({a.first, a.second});
        }
        return true;
    }

    // Reads a start tag from its '<' through its '>' or "/>", then tests depth before binding
    // names.
    bool StartTag(Element* element, bool* empty) {
        ++at_;
        std::string name = Name();
        RawAttributes raw;
        if (!ReadAttributes(name, &raw, empty)) {
            return false;
        }
        // With kMaxManifestDepth elements already open this one fails, so at most that many are
        // ever open.
        if (open_.size() >= size_t(kMaxManifestDepth)) {
            Fail("its elements are nested more than " + std::to_string(kMaxManifestDepth) +
                 " deep");
            return false;
        }
        return BindNames(name, raw, element);
    }

    // Blanks may stand before the '>' of an end tag, but nothing else.
    void EndTag() {
        at_ += 2;
        std::string name = Name();
        SkipSpace();
        if (!problem_.empty()) {
            return;
        }
        if (!Starts(">")) {
            Fail("end tag " + name + " is not closed");
        } else if (open_.empty() || open_.back() != name) {
            // The name must equal the innermost open element's as written, prefix included.
            Fail("end tag " + name + " does not match " +
                 (open_.empty() ? std::string("any open element") : "<" + open_.back() + ">"));
        } else {
            ++at_;
            open_.pop_back();
            scopes_.pop_back();
        }
    }

    // Reads character data up to the next '<' or the end of the text.
    void Text() {
        size_t end = text_.find('<', at_);
        if (end == std::string::npos) {
            end = text_.size();
        }
        std::string raw = text_.substr(at_, end - at_);
        at_ = end;
        // Outside the root element only blanks may stand.
        if (open_.empty()) {
            for (char c : raw) {
                if (!IsSpace(c)) {
                    Fail("text stands outside the root element");
                    return;
                }
            }
            return;
        }
        if (raw.find("]]>") != std::string::npos) {
            Fail("text holds \"]]>\"");
            return;
        }
        // Resolve runs only for its checks; the resolved text is discarded, and a bad reference
        // sets the problem.
        Resolve(raw);
    }

    // The manifest as given, byte order mark included.
    std::string text_;
    // Index of the next unread byte.
    size_t at_ = 0;
    // The first problem met; empty while the scan goes well.
    std::string problem_;
    // Names of the open elements, innermost last; scopes_ holds one namespace map for each, pushed
    // and popped in step with it.
    std::vector<std::string> open_;
    std::vector<std::map<std::string, std::string>> scopes_;
};

}  // namespace

bool IsExecutionLevel(const std::string& level) {
    return level == "asInvoker" || level == "highestAvailable" || level == "requireAdministrator";
}

// `level` is spliced in without escaping; none of the three accepted levels needs any. Lines end
// in CR LF.
std::string ExecutionLevelManifest(const std::string& level) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
           "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\r\n"
           "  <trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\">\r\n"
           "    <security>\r\n"
           "      <requestedPrivileges>\r\n"
           "        <requestedExecutionLevel level=\"" +
           level +
           "\" uiAccess=\"false\"/>\r\n"
           "      </requestedPrivileges>\r\n"
           "    </security>\r\n"
           "  </trustInfo>\r\n"
           "  <compatibility xmlns=\"urn:schemas-microsoft-com:compatibility.v1\">\r\n"
           "    <application>\r\n"
           "      <supportedOS Id=\"{e2011457-1546-43c5-a5fe-008deee3d3f0}\"/>\r\n"
           "      <supportedOS Id=\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\"/>\r\n"
           "      <supportedOS Id=\"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}\"/>\r\n"
           "      <supportedOS Id=\"{1f676c76-80e1-4239-95bb-83d0f6d0da78}\"/>\r\n"
           "      <supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>\r\n"
           "    </application>\r\n"
           "  </compatibility>\r\n"
           "  <application xmlns=\"urn:schemas-microsoft-com:asm.v3\">\r\n"
           "    <windowsSettings>\r\n"
           "      <dpiAware "
           "xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true</dpiAware>\r\n"
           "    </windowsSettings>\r\n"
           "  </application>\r\n"
           "</assembly>\r\n";
}

// The callback ignores every element; only the problem string is used.
std::string ManifestProblem(const unsigned char* bytes, size_t size) {
    return ManifestScanner(bytes, size).Scan([](const ManifestScanner::Element&) {});
}

bool ReadExecutionLevel(const unsigned char* bytes, size_t size, std::string* level) {
    bool found = false;
    std::string problem =
        ManifestScanner(bytes, size).Scan([&](const ManifestScanner::Element& element) {
            // Only the first requestedExecutionLevel is read, in any namespace; the scan still
            // checks the rest of the manifest after it.
            if (found || element.local != "requestedExecutionLevel") {
                return;
            }
            for (const ManifestScanner::Attribute& a : element.attributes) {
                if (a.name == "level") {
                    *level = a.value;
                    found = true;
                }
            }
        });
    // A level found before a later problem is still written to *level, but the result is false.
    return problem.empty() && found;
}

}  // namespace kivpack

// The manifest check: what an author's manifest must be before kivpack puts
// it into a setup, and the execution level read back from one.
#include <gtest/gtest.h>

#include <string>

#include "tools/kivpack/resources/manifest.h"

using namespace kivpack;

namespace {

// An empty result means the manifest passed the check; any other text is the reason it was
// refused.
std::string Problem(const std::string& text) {
    return ManifestProblem(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

// True with *level filled when a level was read. WithoutALevelReadsNone shows that on false *level
// is left as it was.
bool Level(const std::string& text, std::string* level) {
    return ReadExecutionLevel(reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                              level);
}

// The root's start tag without its closing '>', so that a caller can append attributes, '>' or
// '/>'.
const std::string kAssembly = "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\"";

// A small manifest that asks for `level`.
std::string WithLevel(const std::string& level) {
    return kAssembly +
           " manifestVersion=\"1.0\"><trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\">"
           "<security><requestedPrivileges><requestedExecutionLevel level=\"" +
           level + "\"/></requestedPrivileges></security></trustInfo></assembly>";
}

// A round trip: for each of the three levels, the manifest that is built passes the check and
// reads back the same level. Matching is case-sensitive ("asinvoker" is refused), and an empty
// level is refused.
TEST(Manifest, TheWrittenOnesPassAndSayTheirLevel) {
    for (const char* level : {"asInvoker", "highestAvailable", "requireAdministrator"}) {
        ASSERT_TRUE(IsExecutionLevel(level));
        std::string manifest = ExecutionLevelManifest(level);
        EXPECT_EQ(Problem(manifest), "") << level;
        std::string read;
        ASSERT_TRUE(Level(manifest, &read)) << level;
        EXPECT_EQ(read, level);
    }
    EXPECT_FALSE(IsExecutionLevel("asinvoker"));
    EXPECT_FALSE(IsExecutionLevel(""));
}

TEST(Manifest, AcceptsWhatWellFormedManifestsHold) {
    // A byte order mark, an XML declaration naming lowercase utf-8, comments around the root, a
    // prefixed root bound to the right namespace with predefined and numeric character references
    // and CDATA, and two-, three- and four-byte UTF-8 text.
    const std::string cases[] = {
        "\xef\xbb\xbf" + WithLevel("asInvoker"),  // a byte order mark
        "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\r\n" +
            WithLevel("asInvoker"),
        "<!-- made by hand -->" + WithLevel("asInvoker") + "\n<!-- end -->\n",
        "<a:assembly xmlns:a=\"urn:schemas-microsoft-com:asm.v1\"><a:x>&lt;&#65;&#x42;</a:x>"
        "<![CDATA[<raw>]]></a:assembly>",
        kAssembly + "><description>Ж 中 \xf0\x9f\x98\x80</description></assembly>",
    };
    for (const std::string& text : cases) {
        EXPECT_EQ(Problem(text), "") << text;
    }
    std::string level;
    ASSERT_TRUE(Level("\xef\xbb\xbf" + WithLevel("highestAvailable"), &level));
    EXPECT_EQ(level, "highestAvailable");
}

TEST(Manifest, RefusesWithTheReason) {
    // kMaxManifestDepth <d> elements inside assembly make one level too many. They are never
    // closed, yet the depth is the problem reported, so it is caught before the missing end tags.
    std::string deep = kAssembly + ">";
    for (int i = 0; i < kMaxManifestDepth; ++i) {
        deep += "<d>";
    }
    struct Case {
        std::string text, problem;
    } cases[] = {
        {"", "it has no root element"},
        {"\xef\xbb\xbf", "it has no root element"},
        {kAssembly + ">\xff</assembly>", "it is not UTF-8"},
        {kAssembly + ">\xc0\xaf</assembly>", "it is not UTF-8"},  // overlong '/'
        {kAssembly + ">\x01</assembly>", "it holds a control character"},
        {"<assembly/>",
         "its root element is not assembly in the namespace urn:schemas-microsoft-com:asm.v1"},
        {kAssembly + "/><assembly/>", "it has more than one root element"},
        {kAssembly + ">", "element assembly is not closed"},
        {kAssembly + "></x>", "end tag x does not match <assembly>"},
        {"<!DOCTYPE a>" + kAssembly + "/>",
         "it holds a DOCTYPE or another declaration, which a manifest may not"},
        {kAssembly + ">&ent;</assembly>",
         "it uses an entity other than the five predefined ones (&ent;)"},
        {kAssembly + "><!-- a -- b --></assembly>", "a comment holds \"--\""},
        {kAssembly + "><!-- open</assembly>", "a comment is not closed"},
        {"<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + kAssembly + "/>",
         "its XML declaration names an encoding other than UTF-8"},
        {kAssembly + " a=\"1\" a=\"2\"/>", "element assembly has attribute a twice"},
        {kAssembly + "><p:x/></assembly>", "prefix p of element p:x is not bound to a namespace"},
        {kAssembly + ">]]></assembly>", "text holds \"]]>\""},
        {"text" + kAssembly + "/>", "text stands outside the root element"},
        {deep, "its elements are nested more than " + std::to_string(kMaxManifestDepth) + " deep"},
        {std::string(kMaxManifestSize + 1, ' '), "it is larger than 1 MiB"},
    };
    // Every refused text also yields no level, so the level is never read from a manifest that the
    // check refuses.
    for (const Case& c : cases) {
        EXPECT_EQ(Problem(c.text), c.problem) << c.text.substr(0, 200);
        std::string level;
        EXPECT_FALSE(Level(c.text, &level));
    }
}

TEST(Manifest, WithoutALevelReadsNone) {
    // The sentinel shows that a manifest without a requested level leaves the output untouched.
    std::string level = "unchanged";
    EXPECT_FALSE(Level(kAssembly + "/>", &level));
    EXPECT_EQ(level, "unchanged");
}

}  // namespace

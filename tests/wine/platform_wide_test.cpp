// The Win32 platform itself under Wine, with names that the ANSI code page
// (1252 here: the tests run with LC_ALL=C.UTF-8) cannot hold: the code-page
// test, the wide start with its exact line, the wide library loads, and the
// wide file calls. Wine makes an ASCII short name for every long one, so only
// this test, not the end-to-end runs, reaches the paths that go out wide.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/platform.h"

namespace {

const char16_t* U(const std::wstring& text) {
    return reinterpret_cast<const char16_t*>(text.c_str());
}

std::wstring FromUtf8(const std::string& text) {
    wchar_t wide[8192];
    int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide, 8192);
    return n > 0 ? std::wstring(wide) : std::wstring();
}

// The folder this test program runs from, with its backslash.
std::wstring OwnFolder() {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(NULL, self, MAX_PATH);
    std::wstring path = self;
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

class WidePlatform : public ::testing::Test {
   protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        folder =
            std::wstring(temp) + L"kiv Загрузки 中文 é " + std::to_wstring(GetCurrentProcessId());
        ASSERT_TRUE(CreateDirectoryW(folder.c_str(), NULL));
    }

    void TearDown() override {
        for (const std::wstring& file : made) {
            DeleteFileW(file.c_str());
        }
        RemoveDirectoryW(folder.c_str());
    }

    // Copies a helper that lies beside this program into the folder.
    std::wstring Place(const wchar_t* helper, const std::wstring& name) {
        std::wstring to = folder + L"\\" + name;
        made.push_back(to);
        EXPECT_TRUE(CopyFileW((OwnFolder() + helper).c_str(), to.c_str(), FALSE));
        return to;
    }

    std::wstring folder;
    std::vector<std::wstring> made;
};

TEST(CodePage, IsWesternHereSoThatTheseTestsMeanSomething) {
    EXPECT_EQ(GetACP(), 1252u);
}

struct CodePageCase {
    const wchar_t* text;
    int exact;
    int result;
    const char* bytes;
};

TEST(CodePage, HoldsAStringOnlyWhenItComesBackTheSame) {
    const CodePageCase cases[] = {
        {L"C:\\Caf\u00e9\\setup.exe", 1, 1, "C:\\Caf\xe9\\setup.exe"},
        {L"\u20ac 100", 1, 1, "\x80 100"},  // the euro sign has a byte in 1252
        {L"\u03a9 \u0434\u0430\u043d\u043d\u044b\u0435", 1, 0, ""},
        {L"\u03a9 \u0434\u0430\u043d\u043d\u044b\u0435", 0, 1, "O ??????"},  // best fit
        {L"\u0100", 1, 0, ""},    // A with macron: best fit would give "A"
        {L"x\xd800y", 1, 0, ""},  // a lone surrogate
        {L"", 1, 1, ""},
    };
    for (const CodePageCase& c : cases) {
        char buffer[64] = "stale";
        EXPECT_EQ(PlatformToCodePage(U(c.text), buffer, sizeof buffer, c.exact), c.result)
            << c.bytes;
        EXPECT_STREQ(buffer, c.bytes);
    }
    char small[4] = "xy";
    EXPECT_EQ(PlatformToCodePage(u"abcd", small, sizeof small, 1), 0);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(PlatformToCodePage(u"abcd", small, sizeof small, 0), 0);
    EXPECT_STREQ(small, "");
}

TEST_F(WidePlatform, StartsAProgramWithItsExactWideLine) {
    std::wstring program = Place(L"wide_echo.exe", L"r\u00e9pondre \u0416.exe");
    std::wstring report = folder + L"\\echo.txt";
    made.push_back(report);
    SetEnvironmentVariableW(L"KIV_WIDE_ECHO", report.c_str());
    std::wstring line = L"\"" + program +
                        L"\" \u03a9 \u0434\u0430\u043d\u043d\u044b\u0435  \"x  y\" \u00e9 \u4e2d ";
    std::wstring writable = line;

    void* process = nullptr;
    unsigned error = 12345;
    unsigned started =
        PlatformStartProgramWide(reinterpret_cast<char16_t*>(&writable[0]), 5, &process, &error);
    ASSERT_GE(started, 32u);
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(error, 12345u) << "no error is stored for a start";
    // Ends at once when the program does; the limit only bounds a hang.
    const DWORD limitMs = 5 * 60 * 1000;
    ASSERT_EQ(WaitForSingleObject(static_cast<HANDLE>(process), limitMs), WAIT_OBJECT_0)
        << "the started program did not end within " << limitMs / 1000 << " s";
    DWORD code = 0;
    GetExitCodeProcess(static_cast<HANDLE>(process), &code);
    CloseHandle(static_cast<HANDLE>(process));
    EXPECT_EQ(code, 7u);

    std::FILE* f = _wfopen(report.c_str(), L"rb");
    ASSERT_NE(f, nullptr);
    char text[8192] = "";
    size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    std::string all(text, n);
    size_t cut = all.find('\n');
    ASSERT_NE(cut, std::string::npos);
    EXPECT_TRUE(FromUtf8(all.substr(0, cut)) == line) << all;
    EXPECT_TRUE(FromUtf8(all.substr(cut + 1, all.size() - cut - 2)) == program) << all;
}

TEST_F(WidePlatform, ARefusedStartGivesTheSystemsError) {
    std::wstring line = L"\"" + folder + L"\\missing \u0416.exe\" /q";
    void* process = reinterpret_cast<void*>(1);
    unsigned error = 0;
    unsigned started =
        PlatformStartProgramWide(reinterpret_cast<char16_t*>(&line[0]), 5, &process, &error);
    EXPECT_EQ(error, unsigned(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(started, unsigned(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(process, reinterpret_cast<void*>(1)) << "no handle is stored for a refusal";
    // Without a place for the error or the handle, the result alone tells.
    EXPECT_LT(PlatformStartProgramWide(reinterpret_cast<char16_t*>(&line[0]), 5, nullptr, nullptr),
              32u);
}

TEST_F(WidePlatform, LoadsALibraryByItsExactWidePathBothWays) {
    std::wstring library =
        Place(L"wide_probe.dll", L"\u0431\u0438\u0431\u043b\u0438\u043e \u00e9.dll");
    int restricted = PlatformSetDefaultLibraryFolders();
    for (int withFolder = 0; withFolder <= restricted; ++withFolder) {
        void* handle = withFolder ? PlatformLoadLibraryWithItsFolder(U(library))
                                  : PlatformLoadLibrary(U(library));
        ASSERT_GE(int32_t(uintptr_t(handle)), 32) << withFolder;
        char16_t loaded[MAX_PATH];
        ASSERT_GT(PlatformGetModuleFileName(handle, loaded, MAX_PATH), 0u);
        EXPECT_TRUE(std::wstring(reinterpret_cast<wchar_t*>(loaded)) == library) << withFolder;
        PlatformAddLibraryFolder(U(folder));
        PlatformFreeLibrary(handle);
    }
}

TEST_F(WidePlatform, CreatesOpensShortensAndRemovesWideNames) {
    std::wstring file = folder + L"\\_setup0 \u4e2d.exe";
    made.push_back(file);
    std::FILE* created = PlatformOpenFile(U(file), FileOpenMode::CreateNew);
    ASSERT_NE(created, nullptr);
    std::fputs("MZ", created);
    std::fclose(created);
    EXPECT_EQ(PlatformOpenFile(U(file), FileOpenMode::CreateNew), nullptr) << "exclusive";
    std::FILE* read = PlatformOpenFile(U(file), FileOpenMode::Read);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(std::fgetc(read), 'M');
    std::fclose(read);

    // Wine's short names are ASCII: the code page holds them.
    char16_t shortForm[1024] = u"";
    unsigned length = PlatformGetShortPathName(U(file), shortForm, 1024);
    ASSERT_GT(length, 0u);
    char ansi[256];
    EXPECT_EQ(PlatformToCodePage(shortForm, ansi, sizeof ansi, 1), 1);
    EXPECT_NE(GetFileAttributesA(ansi), INVALID_FILE_ATTRIBUTES) << ansi;

    PlatformRemoveFile(U(file));
    EXPECT_EQ(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(CommandLine, IsTheWideOne) {
    EXPECT_TRUE(std::wstring(reinterpret_cast<const wchar_t*>(PlatformGetCommandLine())) ==
                std::wstring(GetCommandLineW()));
}

}  // namespace

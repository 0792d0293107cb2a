/*
 * Exercises the Win32 file calls on a POSIX file system: creation dispositions, sharing between
 * open handles, reading, seeking and resizing, path translation and wildcard search. Each test
 * runs on a fixture that makes a new directory under /tmp beforehand and removes it afterwards, so
 * tests do not see one another's files. Contents are written and read back through stdio instead
 * of the calls under test, which keeps the expected data independent of them. Where the reason for
 * a failure matters, GetLastError is read straight after the failing call, before another call can
 * replace the value.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "platform/win32/WinError.h"
#include "platform/win32/WinFile.h"

namespace {

class Files : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the six X characters in place, so the template has to be a writable
        // local array. The finished path is copied into dir because the array ends with SetUp.
        char templ[] = "/tmp/zyn_files_XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
    }
    // Removes the whole tree, since tests also create subdirectories. The path goes to the shell
    // unquoted, which works because the template holds no spaces.
    void TearDown() override { std::system(("rm -rf " + dir).c_str()); }
    std::string P(const std::string& name) const { return dir + "/" + name; }
    void Put(const std::string& name, const std::string& content) const
    {
        // Mode "wb" replaces earlier content, and an empty string still leaves a file of zero
        // length, as the wildcard test needs for c.txt.
        FILE* f = std::fopen(P(name).c_str(), "wb");
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
    }
    // A file that cannot be opened gives an empty string, just like an empty file. A test that
    // must prove absence therefore calls access() instead.
    std::string Get(const std::string& name) const
    {
        std::string s;
        if (FILE* f = std::fopen(P(name).c_str(), "rb")) {
            // fgetc returns an int so that EOF stays distinct from the byte 0xFF; a char here
            // could end the loop early on binary data.
            int c;
            while ((c = std::fgetc(f)) != EOF)
                s += static_cast<char>(c);
            std::fclose(f);
        }
        return s;
    }
    std::string dir;
};

}  // namespace

TEST_F(Files, CreationDispositions)
{
    struct Case {
        const char* what;
        bool exists;
        DWORD disposition;
        DWORD access;
        bool opens;
        // Checked on success too: CREATE_ALWAYS and OPEN_ALWAYS open a file that was already there
        // and still report ERROR_ALREADY_EXISTS, which is how a caller tells the two outcomes
        // apart.
        DWORD lastError;
        const char* contentAfter;  // null: the file must not exist
    };
    const Case cases[] = {
        {"create new, missing", false, CREATE_NEW, GENERIC_WRITE, true, ERROR_SUCCESS, ""},
        {"create new, present", true, CREATE_NEW, GENERIC_WRITE, false, ERROR_FILE_EXISTS, "old"},
        {"create always, missing", false, CREATE_ALWAYS, GENERIC_WRITE, true, ERROR_SUCCESS, ""},
        {"create always, present", true, CREATE_ALWAYS, GENERIC_WRITE, true, ERROR_ALREADY_EXISTS, ""},
        {"open existing, missing", false, OPEN_EXISTING, GENERIC_READ, false, ERROR_FILE_NOT_FOUND, nullptr},
        {"open existing, present", true, OPEN_EXISTING, GENERIC_READ, true, ERROR_SUCCESS, "old"},
        {"open always, missing", false, OPEN_ALWAYS, GENERIC_READ | GENERIC_WRITE, true, ERROR_SUCCESS, ""},
        {"open always, present", true, OPEN_ALWAYS, GENERIC_READ | GENERIC_WRITE, true, ERROR_ALREADY_EXISTS, "old"},
        {"truncate existing, present", true, TRUNCATE_EXISTING, GENERIC_WRITE, true, ERROR_SUCCESS, ""},
        {"truncate existing, missing", false, TRUNCATE_EXISTING, GENERIC_WRITE, false, ERROR_FILE_NOT_FOUND, nullptr},
        {"truncate without write access", true, TRUNCATE_EXISTING, GENERIC_READ, false, ERROR_INVALID_PARAMETER, "old"},
        {"bad disposition", true, 9, GENERIC_READ, false, ERROR_INVALID_PARAMETER, "old"},
    };
    for (const Case& c : cases) {
        // Each row starts from a known state. The result is ignored because the file is often
        // missing already.
        unlink(P("f").c_str());
        if (c.exists)
            Put("f", "old");
        // A value no row expects. The success rows then prove that the open sets the last error to
        // ERROR_SUCCESS and does not merely leave it alone.
        SetLastError(12345);
        HANDLE h = CreateFileA(P("f").c_str(), c.access, 0, nullptr, c.disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens) << c.what;
        EXPECT_EQ(GetLastError(), c.lastError) << c.what;
        if (h != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(CloseHandle(h)) << c.what;
        }
        if (c.contentAfter) {
            EXPECT_EQ(Get("f"), c.contentAfter) << c.what;
        } else {
            EXPECT_EQ(access(P("f").c_str(), F_OK), -1) << c.what;
        }
    }
    // A missing folder is told apart from a missing last part, which gave ERROR_FILE_NOT_FOUND in
    // the table. POSIX reports ENOENT for both, so errno alone cannot decide this.
    EXPECT_EQ(CreateFileA(P("no/such/dir/f").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // A directory is refused even for reading, although a read-only POSIX open of one succeeds.
    EXPECT_EQ(CreateFileA(dir.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// Sharing is checked both ways: each handle's access must be allowed by the other's share mode. In
// the fifth row the writer shares reading and the reader shares writing, so both fit; in the third
// both only read, but the second shares nothing and is refused.
TEST_F(Files, ShareModesBetweenHandles)
{
    Put("s", "data");
    struct Case {
        DWORD firstAccess, firstShare, secondAccess, secondShare;
        bool secondOpens;
    };
    const Case cases[] = {
        {GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, true},
        {GENERIC_READ, FILE_SHARE_READ, GENERIC_WRITE, FILE_SHARE_READ, false},
        {GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, 0, false},  // the second would lock out the first
        {GENERIC_WRITE, 0, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, false},
        {GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_WRITE, true},
        {0, 0, GENERIC_READ, 0, true},  // attribute-only handles conflict with nothing
    };
    for (const Case& c : cases) {
        HANDLE a = CreateFileA(P("s").c_str(), c.firstAccess, c.firstShare, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(a, INVALID_HANDLE_VALUE);
        HANDLE b = CreateFileA(P("s").c_str(), c.secondAccess, c.secondShare, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(b != INVALID_HANDLE_VALUE, c.secondOpens) << c.firstAccess << "/" << c.secondAccess;
        if (b != INVALID_HANDLE_VALUE) {
            CloseHandle(b);
        } else {
            // Has to be read before the first handle is closed, as that call may set the last
            // error itself.
            EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        }
        // The next row opens the same file again, so a handle left open here would make its first
        // open fail.
        CloseHandle(a);
    }
    // A refused CREATE_ALWAYS must not have truncated the file.
    HANDLE r = CreateFileA(P("s").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    // The open handle shares only reading, so this writer is refused. The share check must come
    // before the truncation, or "data" would be lost before Get reads it below.
    EXPECT_EQ(CreateFileA(P("s").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr), INVALID_HANDLE_VALUE);
    // POSIX would unlink an open file without complaint; here the open handle blocks it until it
    // is closed, after which the first delete works and the second finds nothing.
    EXPECT_FALSE(DeleteFileA(P("s").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    CloseHandle(r);
    EXPECT_EQ(Get("s"), "data");
    EXPECT_TRUE(DeleteFileA(P("s").c_str()));
    EXPECT_FALSE(DeleteFileA(P("s").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(Files, ReadWriteSeekAndSize)
{
    HANDLE h = CreateFileA(P("rw").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    EXPECT_TRUE(WriteFile(h, "0123456789", 10, &n, nullptr));
    EXPECT_EQ(n, 10u);
    EXPECT_EQ(GetFileSize(h, nullptr), 10u);
    // Four back from the end of ten bytes is position 6, which leaves "6789" for the read of
    // eight.
    EXPECT_EQ(SetFilePointer(h, -4, nullptr, FILE_END), 6u);
    char buf[8] = {};
    EXPECT_TRUE(ReadFile(h, buf, 8, &n, nullptr));  // short at the end is a success
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(std::string(buf, 4), "6789");
    // At the end of the file a read still succeeds; only the zero count tells the caller that no
    // data is left.
    EXPECT_TRUE(ReadFile(h, buf, 8, &n, nullptr));
    EXPECT_EQ(n, 0u);
    // Eleven back from 10 would be position -1.
    EXPECT_EQ(SetFilePointer(h, -11, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 10u);  // a failed seek moves nothing
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, 7), INVALID_SET_FILE_POINTER);
    // The seek alone does not grow the file. The one byte written at position 14 does, to 15
    // bytes, with a gap from 10 to 13.
    EXPECT_EQ(SetFilePointer(h, 14, nullptr, FILE_BEGIN), 14u);  // past the end: allowed
    EXPECT_TRUE(WriteFile(h, "X", 1, &n, nullptr));
    EXPECT_EQ(GetFileSize(h, nullptr), 15u);
    // The high part goes in and comes out: 1 in high and 0 in low is position 4294967296, returned
    // as low 0 with high still 1.
    LONG high = 1;
    EXPECT_EQ(SetFilePointer(h, 0, &high, FILE_BEGIN), 0u);  // 4 GiB exactly, with the high part
    EXPECT_EQ(high, 1);
    // SetEndOfFile cuts at the current pointer, so moving to 5 first shortens the 15 bytes to
    // "01234".
    EXPECT_EQ(SetFilePointer(h, 5, nullptr, FILE_BEGIN), 5u);
    EXPECT_TRUE(SetEndOfFile(h));
    EXPECT_TRUE(FlushFileBuffers(h));
    CloseHandle(h);
    EXPECT_EQ(Get("rw"), "01234");

    // With this structure the read takes its position from Offset: two bytes from 2 in "01234" are
    // "23".
    OVERLAPPED at{};
    at.Offset = 2;
    h = CreateFileA(P("rw").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_TRUE(ReadFile(h, buf, 2, &n, &at));
    EXPECT_EQ(std::string(buf, 2), "23");
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 0u);  // positioned reads leave the pointer
    EXPECT_FALSE(WriteFile(h, "x", 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(h);
}

TEST_F(Files, WindowsPathsAndCase)
{
    mkdir(P("Data").c_str(), 0777);
    Put("Data/Resource.000", "click");
    // Differs from the stored path in separators and in the case of both parts, so the lookup has
    // to match each part without regard to case.
    const std::string windows = dir + "\\DATA\\resource.000";
    HANDLE h = CreateFileA(windows.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    // The result carries the spelling found on disk, not the one asked for.
    EXPECT_EQ(WinNativePath(windows.c_str()), P("Data/Resource.000"));
    // A new file in an existing folder keeps the caller's spelling of the new part.
    EXPECT_EQ(WinNativePath((dir + "\\data\\New.bin").c_str()), P("Data/New.bin"));

    EXPECT_EQ(GetFileAttributesA(P("data").c_str()), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributesA(windows.c_str()), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(GetFileAttributesA(P("none").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    EXPECT_TRUE(CreateDirectoryA((dir + "\\Screenshots").c_str(), nullptr));
    EXPECT_FALSE(CreateDirectoryA((dir + "\\Screenshots").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // Only the last part is created; the missing parent "a" is an error and is not made on the
    // way.
    EXPECT_FALSE(CreateDirectoryA(P("a/b").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(Files, FindFilesWithWildcards)
{
    Put("a.xsi", "1");
    Put("B.XSI", "22");
    Put("c.txt", "");
    Put("noext", "");
    mkdir(P("sub").c_str(), 0777);
    // Collects names in a set because directory order is unspecified. The first match comes from
    // FindFirstFileA itself, hence the do loop. On failure it returns an empty set and leaves the
    // last error for the caller to check.
    auto find = [&](const std::string& pattern) {
        std::set<std::string> names;
        WIN32_FIND_DATAA data;
        HANDLE h = FindFirstFileA((dir + "\\" + pattern).c_str(), &data);
        if (h == INVALID_HANDLE_VALUE)
            return names;
        do {
            names.insert(data.cFileName);
        } while (FindNextFileA(h, &data));
        EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
        EXPECT_TRUE(FindClose(h));
        return names;
    };
    EXPECT_EQ(find("*.xsi"), (std::set<std::string>{"a.xsi", "B.XSI"}));
    EXPECT_EQ(find("?.t*"), (std::set<std::string>{"c.txt"}));
    // "*.*" also matches names without a dot, such as noext and sub, and the two directory entries
    // "." and "..".
    EXPECT_EQ(find("*.*"), (std::set<std::string>{".", "..", "a.xsi", "B.XSI", "c.txt", "noext", "sub"}));
    EXPECT_EQ(find("NOEXT"), (std::set<std::string>{"noext"}));
    EXPECT_TRUE(find("*.zyn").empty());
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    WIN32_FIND_DATAA data;
    // A pattern without wildcards acts as a lookup of one file: b.xsi finds B.XSI, whose content
    // "22" gives the size 2.
    HANDLE h = FindFirstFileA((dir + "/b.xsi").c_str(), &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(data.nFileSizeLow, 2u);
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
    FindClose(h);
    h = FindFirstFileA((dir + "/sub").c_str(), &data);
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
    FindClose(h);
    // A missing folder gives a different error from an existing folder without a match, as with
    // "*.zyn" above.
    EXPECT_EQ(FindFirstFileA(P("missing/*").c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

/*
 * Checks the parts of the Win32 layer that need no window: error codes, COM class creation,
 * loading shared libraries under DLL names, resource lookup, message boxes and clocks. Much of
 * what they touch outlives a single call, either per process, like registered classes and resource
 * tables, or per thread, like the last error and the COM initialisation count. Several tests
 * therefore pair each begin with its end and check the counts in between. A small
 * reference-counted object and its factory function serve as the component that COM creation is
 * tried on.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include "platform/win32/WinCom.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinMessageBox.h"
#include "platform/win32/WinModule.h"
#include "platform/win32/WinResource.h"
#include "platform/win32/WinTime.h"

TEST(WinError, ErrnoTableAndHResults)
{
    // The mapping cannot be reversed: EACCES and EPERM both become ERROR_ACCESS_DENIED.
    const std::pair<int, DWORD> cases[] = {
        {0, ERROR_SUCCESS},
        {ENOENT, ERROR_FILE_NOT_FOUND},
        {ENOTDIR, ERROR_PATH_NOT_FOUND},
        {EACCES, ERROR_ACCESS_DENIED},
        {EPERM, ERROR_ACCESS_DENIED},
        {EEXIST, ERROR_FILE_EXISTS},
        {ENOSPC, ERROR_DISK_FULL},
        {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
        {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
        {EINVAL, ERROR_INVALID_PARAMETER},
        {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
        {EPROTO, ERROR_GEN_FAILURE},  // not in the table: still a failure
    };
    for (const auto& [err, code] : cases)
        EXPECT_EQ(WinErrorFromErrno(err), code) << err;

    // The macro keeps the low 16 bits of the code and puts 0x8007 above them: 2 becomes
    // 0x80070002, and 1247, which is 0x4DF, becomes 0x800704DF.
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), static_cast<HRESULT>(0x80070002));
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED), static_cast<HRESULT>(0x800704DF));
    WinSetLastErrorFromErrno(EACCES);
    EXPECT_EQ(WinHResultFromLastError(), E_ACCESSDENIED);
    // Converting 0 with the macro would give S_OK, so the helper needs a case of its own for a
    // last error that was never set.
    SetLastError(0);
    EXPECT_EQ(WinHResultFromLastError(), E_FAIL);  // a failure never reads as success

    // The last error belongs to the thread.
    SetLastError(ERROR_FILE_NOT_FOUND);
    // The new thread starts at ERROR_SUCCESS despite the value set here, and after the join this
    // thread's value must be unchanged.
    std::thread([] { EXPECT_EQ(GetLastError(), ERROR_SUCCESS); }).join();
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

namespace {

const CLSID kTestClass = {0x12345678, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};

// The count starts at 1 for the creator, so a single Release destroys an object made with new.
struct Thing final : IUnknown {
    ULONG refs = 1;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The count is copied first because the member no longer exists once the object has
        // deleted itself.
        ULONG r = --refs;
        if (r == 0)
            delete this;
        return r;
    }
};

// Refuses aggregation before it allocates anything; otherwise the caller receives the one
// reference that the new object starts with.
HRESULT MakeThing(IUnknown* outer, REFIID, void** ppv)
{
    if (outer)
        return CLASS_E_NOAGGREGATION;
    *ppv = static_cast<IUnknown*>(new Thing);
    return S_OK;
}

}  // namespace

TEST(WinCom, ApartmentCountAndCreation)
{
    // A non-null start value, so the check below proves that a failed creation clears the output
    // pointer.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &out), CO_E_NOTINITIALIZED);
    EXPECT_EQ(out, nullptr);

    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    // S_FALSE means already initialised, yet it counts and needs its own CoUninitialize. The
    // attempt to change the mode fails and does not count, which leaves 2.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);
    EXPECT_EQ(WinComApartmentCount(), 2u);
    // Another thread joins the process's multithreaded apartment implicitly.
    std::thread([] {
        // The thread has initialised nothing itself, so its own count is 0, but COM is usable
        // because the main thread keeps the multithreaded apartment alive.
        EXPECT_EQ(WinComApartmentCount(), 0u);
        EXPECT_TRUE(WinComIsUsable());
    }).join();

    EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_ALL, IID_IUnknown, &out), REGDB_E_CLASSNOTREG);
    WinComRegisterClass(kTestClass, MakeThing);
    ASSERT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &out), S_OK);
    static_cast<IUnknown*>(out)->Release();
    // Lives on the stack, so its count must not drop to 0, where Release would delete it. The
    // factory only tests the pointer for null.
    Thing outer;
    EXPECT_EQ(CoCreateInstance(kTestClass, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown, &out), CLASS_E_NOAGGREGATION);
    // The class is registered for use inside the process, so asking for a local server alone does
    // not find it.
    EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, &out), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr), E_POINTER);
    // A null factory takes the registration away again, and the same request fails as it did
    // before registering.
    WinComRegisterClass(kTestClass, nullptr);
    EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_ALL, IID_IUnknown, &out), REGDB_E_CLASSNOTREG);

    // Two calls balance the S_OK and the S_FALSE above.
    CoUninitialize();
    CoUninitialize();
    CoUninitialize();  // one too many: nothing happens
    EXPECT_EQ(WinComApartmentCount(), 0u);
    EXPECT_FALSE(WinComIsUsable());
}

TEST(WinModule, NamesAndFailures)
{
    // The rule drops the folder and a .dll ending in either case, lowers the rest and puts it
    // between "libzyn_" and ".so". A name without an ending passes through the same way.
    EXPECT_EQ(WinModuleFileNameFor("d3d9.dll"), "libzyn_d3d9.so");
    EXPECT_EQ(WinModuleFileNameFor("C:\\Windows\\System32\\XSIFtk.DLL"), "libzyn_xsiftk.so");
    EXPECT_EQ(WinModuleFileNameFor("dsound"), "libzyn_dsound.so");

    EXPECT_EQ(LoadLibraryA("zyn-no-such-module.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    EXPECT_NE(WinModuleLoadError().find("libzyn_zyn-no-such-module.so"), std::string::npos);

    HMODULE self = GetModuleHandleA(nullptr);
    EXPECT_NE(self, nullptr);
    EXPECT_EQ(self, GetModuleHandleA(nullptr));
    EXPECT_EQ(GetProcAddress(self, "zyn_no_such_symbol"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    char path[4096];
    EXPECT_GT(GetModuleFileNameA(nullptr, path, sizeof path), 0u);
    EXPECT_NE(std::string(path).find("test_WinKernel"), std::string::npos);

    // "probe.dll" is libzyn_probe.so, found on the module path.
    HMODULE probe = LoadLibraryA("PROBE.DLL");
    ASSERT_NE(probe, nullptr) << WinModuleLoadError();
    // The successful load must also clear the text that the failed load above left behind.
    EXPECT_TRUE(WinModuleLoadError().empty());
    EXPECT_EQ(GetModuleHandleA("probe.dll"), probe);
    // The cast has to match the function's real signature, as nothing checks it. The lookup by
    // plain name works because the function is declared extern "C" and so is not mangled.
    auto answer = reinterpret_cast<int (*)()>(GetProcAddress(probe, "zyn_probe_answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_GT(GetModuleFileNameA(probe, path, sizeof path), 0u);
    EXPECT_NE(std::string(path).find("modules/libzyn_probe.so"), std::string::npos);
    EXPECT_TRUE(FreeLibrary(probe));

    // A system library through the plain-path rule, and a symbol in it.
    HMODULE libm = LoadLibraryA("libm.so.6");
    ASSERT_NE(libm, nullptr);
    EXPECT_NE(GetProcAddress(libm, "cos"), nullptr);
    EXPECT_TRUE(FreeLibrary(libm));
}

TEST(WinResource, LookupByIdNameAndType)
{
    struct Case {
        // Either a string or a small number packed into the pointer by MAKEINTRESOURCEA, so it
        // must not be printed or read as text without knowing which.
        LPCSTR name;
        LPCSTR type;
        DWORD size;  // 0: not found
        DWORD error;
    };
    // "#900" and "#2" spell the numeric ids as text, RT_BITMAP being 2. The failing rows separate
    // two reasons: 901 is missing among existing bitmaps, while no resource at all has the type
    // RT_VERSION.
    const Case cases[] = {
        {MAKEINTRESOURCEA(900), RT_BITMAP, 56, 0},
        {"#900", "#2", 56, 0},
        {"ZynProbe", RT_RCDATA, 19, 0},
        {MAKEINTRESOURCEA(901), RT_BITMAP, 0, ERROR_RESOURCE_NAME_NOT_FOUND},
        {MAKEINTRESOURCEA(900), RT_RCDATA, 0, ERROR_RESOURCE_NAME_NOT_FOUND},
        {MAKEINTRESOURCEA(900), RT_VERSION, 0, ERROR_RESOURCE_TYPE_NOT_FOUND},
        {"ZYNPROBE", RT_BITMAP, 0, ERROR_RESOURCE_NAME_NOT_FOUND},
    };
    for (const Case& c : cases) {
        HRSRC r = FindResourceA(nullptr, c.name, c.type);
        EXPECT_EQ(r != nullptr, c.size != 0);
        if (r) {
            EXPECT_EQ(SizeofResource(nullptr, r), c.size);
            EXPECT_NE(LockResource(LoadResource(nullptr, r)), nullptr);
        } else {
            EXPECT_EQ(GetLastError(), c.error);
        }
    }
    // Found although the table above spelled the name "ZynProbe". The length 19 is passed
    // explicitly because resource data need not end in a null byte.
    HRSRC probe = FindResourceA(GetModuleHandleA(nullptr), "ZYNPROBE", RT_RCDATA);
    EXPECT_EQ(std::string(static_cast<const char*>(LockResource(LoadResource(nullptr, probe))), 19),
              "ZYN resource probe\n");

    // Another module's table is separate from the program's.
    static const BYTE data[] = {1, 2, 3};
    static const WinResourceEntry table[] = {{nullptr, 10, nullptr, 5, data, 3}};
    // Only its address is used, as a module handle that differs from the program's own.
    static HINSTANCE__ otherModule;
    HMODULE other = &otherModule;
    WinRegisterResources(other, table, 1);
    EXPECT_NE(FindResourceA(other, MAKEINTRESOURCEA(5), RT_RCDATA), nullptr);
    EXPECT_EQ(FindResourceA(nullptr, MAKEINTRESOURCEA(5), RT_RCDATA), nullptr);
    EXPECT_EQ(FindResourceA(other, MAKEINTRESOURCEA(900), RT_BITMAP), nullptr);
}

TEST(WinMessageBox, RecordingBackendAndDefaultAnswers)
{
    WinRecordingMessageBox rec;
    {
        WinScopedMessageBoxBackend scope(&rec);
        EXPECT_EQ(MessageBoxA(nullptr, "Cannot find the file...", "ZYN|3D Error...", MB_OK | MB_ICONERROR), IDOK);
        // No answer has been set yet, so the default button decides: the second of Yes and No.
        // Once rec.answer is set, it takes precedence.
        EXPECT_EQ(MessageBoxA(nullptr, "Again?", "Q", MB_YESNO | MB_DEFBUTTON2), IDNO);
        rec.answer = IDRETRY;
        // A null caption is recorded as "Error", which the check on boxes[2] confirms.
        EXPECT_EQ(MessageBoxA(nullptr, nullptr, nullptr, MB_RETRYCANCEL), IDRETRY);
    }
    ASSERT_EQ(rec.boxes.size(), 3u);
    EXPECT_EQ(rec.boxes[0].text, "Cannot find the file...");
    EXPECT_EQ(rec.boxes[0].caption, "ZYN|3D Error...");
    EXPECT_EQ(rec.boxes[0].type, MB_OK | MB_ICONERROR);
    EXPECT_EQ(rec.boxes[2].caption, "Error");

    // The default button flag picks by position: the second of Abort, Retry and Ignore is Retry. A
    // fourth button on a box with only OK falls back to OK.
    const std::pair<UINT, int> defaults[] = {
        {MB_OK, IDOK},
        {MB_OKCANCEL, IDOK},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
        {MB_OK | MB_DEFBUTTON4, IDOK},
    };
    for (const auto& [type, answer] : defaults)
        EXPECT_EQ(WinMessageBoxDefaultAnswer(type), answer) << type;
}

TEST(WinTime, ClocksAndPeriods)
{
    LARGE_INTEGER f, a, b;
    ASSERT_TRUE(QueryPerformanceFrequency(&f));
    // One tick is a nanosecond.
    EXPECT_EQ(f.QuadPart, 1000000000);
    ASSERT_TRUE(QueryPerformanceCounter(&a));
    ASSERT_TRUE(QueryPerformanceCounter(&b));
    // Two readings in a row may be equal, so only going backwards is an error.
    EXPECT_GE(b.QuadPart, a.QuadPart);
    EXPECT_GE(a.QuadPart, 0);  // counted from the process's first clock use

    TIMECAPS caps;
    EXPECT_EQ(timeGetDevCaps(&caps, sizeof caps), TIMERR_NOERROR);
    EXPECT_EQ(caps.wPeriodMin, 1u);
    // Four bytes cannot hold the two UINT members of TIMECAPS.
    EXPECT_EQ(timeGetDevCaps(&caps, 4), TIMERR_NOCANDO);
    // The depth is compared with this starting value, so periods begun elsewhere in the process do
    // not matter. The refused begin with 0 must not count, hence depth + 1 below.
    const UINT depth = WinTimePeriodDepth();
    EXPECT_EQ(timeBeginPeriod(caps.wPeriodMin), TIMERR_NOERROR);
    EXPECT_EQ(timeBeginPeriod(0), TIMERR_NOCANDO);
    EXPECT_EQ(WinTimePeriodDepth(), depth + 1);
    EXPECT_EQ(timeEndPeriod(5), TIMERR_NOCANDO);  // never begun
    EXPECT_EQ(timeEndPeriod(caps.wPeriodMin), TIMERR_NOERROR);
    EXPECT_EQ(WinTimePeriodDepth(), depth);
}

/*
 * Implements Windows file calls on POSIX descriptors, with each open file or search held in a
 * kernel object whose pointer serves as the handle. Names pass through WinNativePath, which fits
 * their spelling to the disk, before any system call sees them. CreateFileA enters each accepted
 * file in a list shared by all threads; later opens and DeleteFileA check their share rights
 * against that list, and the destructor takes the file out again. Reads and writes share one
 * transfer loop. A search reads the whole directory up front, so FindNextFileA only steps through
 * a stored list.
 */
#include "platform/win32/WinFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <mutex>
#include <vector>

#include "platform/win32/WinError.h"

namespace {

// State behind a file handle. Deleting the object is what closes the descriptor, so failure paths
// in CreateFileA delete it rather than close fd themselves.
struct FileObject : WinKernelObject {
    int fd = -1;
    // Holds only GENERIC_READ and GENERIC_WRITE; CreateFileA turns GENERIC_ALL into both, so later
    // checks need to test just these two bits.
    DWORD access = 0;
    DWORD share = 0;
    // Device and inode together identify the file itself, so two spellings or hard links of one
    // file still meet in the share check.
    dev_t dev = 0;
    ino_t ino = 0;
    std::string path;
    bool deleteOnClose = false;
    // True once the object is in g_openFiles. The destructor takes g_openLock only then, which
    // lets CreateFileA delete a refused object while it holds that lock.
    bool registered = false;
    ~FileObject() override;
};

// A search in progress: a sorted snapshot of the matches and the index of the one to hand out
// next. Files made or removed after FindFirstFileA do not alter it.
struct FindObject : WinKernelObject {
    std::vector<WIN32_FIND_DATAA> entries;
    size_t next = 0;
};

// Open files of this process, for the share-mode rules.
std::mutex g_openLock;
// Does not own the objects; each removes itself on destruction. Read or change it only under
// g_openLock.
std::vector<FileObject*> g_openFiles;

FileObject::~FileObject()
{
    // Leaves the list before anything is torn down, so no other thread's share check can meet a
    // half-destroyed object.
    if (registered) {
        std::lock_guard<std::mutex> lock(g_openLock);
        g_openFiles.erase(std::remove(g_openFiles.begin(), g_openFiles.end(), this), g_openFiles.end());
    }
    // POSIX lets a name be removed while the file is open; the data lives until the last
    // descriptor closes.
    if (deleteOnClose && !path.empty())
        unlink(path.c_str());
    if (fd >= 0)
        close(fd);
}

// Whether an open asking for `access` and granting `share` can coexist with an open handle.
bool SharesWith(DWORD access, DWORD share, const FileObject& other)
{
    const DWORD rw = GENERIC_READ | GENERIC_WRITE;
    // Handles without data access take no part in sharing, as on Windows.
    if ((access & rw) == 0 || (other.access & rw) == 0)
        return true;
    // The test runs both ways: what the new open wants must be shared by the old handle, and what
    // the old handle holds must be shared by the new open. With a reader open under
    // FILE_SHARE_READ alone, a new open for writing fails at the second test whatever it shares
    // itself.
    if ((access & GENERIC_READ) && !(other.share & FILE_SHARE_READ))
        return false;
    if ((access & GENERIC_WRITE) && !(other.share & FILE_SHARE_WRITE))
        return false;
    if ((other.access & GENERIC_READ) && !(share & FILE_SHARE_READ))
        return false;
    if ((other.access & GENERIC_WRITE) && !(share & FILE_SHARE_WRITE))
        return false;
    return true;
}

// The dynamic cast rejects handles of other kinds, such as a search handle, which also derive from
// WinKernelObject.
FileObject* AsFile(HANDLE h)
{
    FileObject* f = dynamic_cast<FileObject*>(WinObjectFromHandle(h));
    if (f == nullptr)
        SetLastError(ERROR_INVALID_HANDLE);
    return f;
}

// The file behind h when its open granted access; null otherwise (the error set).
FileObject* FileWithAccess(HANDLE h, DWORD access)
{
    FileObject* file = AsFile(h);
    if (file != nullptr && !(file->access & access)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return file;
}

// Purely textual: "a/b.txt" gives "a", "/b.txt" gives "/", and "b.txt" gives "." for the current
// directory.
std::string ParentOf(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// Follows symbolic links, and a path that cannot be examined counts as no directory.
bool IsDirectory(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A missing file is ERROR_FILE_NOT_FOUND; a missing directory on the way ERROR_PATH_NOT_FOUND.
void SetMissingError(const std::string& path, int err)
{
    // POSIX reports ENOENT for both cases, so the parent is looked up to tell them apart.
    if (err == ENOENT && !IsDirectory(ParentOf(path)))
        SetLastError(ERROR_PATH_NOT_FOUND);
    else
        WinSetLastErrorFromErrno(err);
}

// Matches without recursion by remembering only the latest star and retrying from there with one
// more character given to it. For "*.dds" against "a.b.dds" the first dot matches, "d" fails
// against "b", and the scan resumes after the star until the second dot fits. Earlier stars need
// no retry, since the latest one can absorb whatever they could.
bool WildcardMatch(const char* pattern, const char* name)
{
    const char* starP = nullptr;
    const char* starN = nullptr;
    while (*name) {
        if (*pattern == '*') {
            starP = ++pattern;
            starN = name;
        } else if (*pattern == '?' ||
                   tolower(static_cast<unsigned char>(*pattern)) == tolower(static_cast<unsigned char>(*name))) {
            ++pattern;
            ++name;
        } else if (starP) {
            // Back to just after the star, which now swallows one more character of the name.
            pattern = starP;
            name = ++starN;
        } else {
            return false;
        }
    }
    // Stars left over match the empty rest; any other leftover pattern character means the name
    // was too short.
    while (*pattern == '*')
        ++pattern;
    return *pattern == '\0';
}

// The constant is the number of seconds from 1601 to 1970. A time of 0 therefore gives
// 116444736000000000, split into high 0x019DB1DE and low 0xD53E8000.
FILETIME ToFileTime(const struct timespec& ts)
{
    // 100 ns intervals since 1601-01-01.
    ULONGLONG t =
        (static_cast<ULONGLONG>(ts.tv_sec) + 11644473600ull) * 10000000ull + static_cast<ULONGLONG>(ts.tv_nsec) / 100;
    return FILETIME{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
}

// Read-only follows the owner's write bit alone, not whether this process may write. A directory
// is reported as such whatever its permissions.
DWORD AttributesOf(const struct stat& st)
{
    if (S_ISDIR(st.st_mode))
        return FILE_ATTRIBUTE_DIRECTORY;
    if (!(st.st_mode & S_IWUSR))
        return FILE_ATTRIBUTE_READONLY;
    return FILE_ATTRIBUTE_NORMAL;
}

}  // namespace

// Null gives an empty string. With "data/tex" on disk, "Data\TEX\new.dds" first finds "data", then
// "tex" inside it, and ends as "data/tex/new.dds" with the caller's spelling for the missing file.
std::string WinNativePath(const char* windowsPath)
{
    if (windowsPath == nullptr)
        return std::string();
    std::string path(windowsPath);
    std::replace(path.begin(), path.end(), '\\', '/');
    struct stat st;
    // The usual case ends here without reading a directory. lstat lets a symbolic link count as
    // present even when its target is missing.
    if (path.empty() || lstat(path.c_str(), &st) == 0)
        return path;

    // Walk the components, matching each without regard to case.
    std::string resolved = path[0] == '/' ? "/" : "";
    size_t pos = 0;
    while (pos < path.size()) {
        size_t slash = path.find('/', pos);
        std::string part = path.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
        size_t nextPos = slash == std::string::npos ? path.size() : slash + 1;
        // Skips the empty parts that a leading or doubled slash produces.
        if (part.empty()) {
            pos = nextPos;
            continue;
        }
        std::string candidate = resolved.empty() || resolved.back() == '/' ? resolved + part : resolved + "/" + part;
        // The exact spelling is tried first, so it wins over entries differing only in case; the
        // directory is scanned only when it is absent. If several such entries exist, the first
        // one readdir returns is taken.
        if (lstat(candidate.c_str(), &st) != 0 && part != "." && part != "..") {
            std::string dirPath = resolved.empty() ? "." : resolved;
            DIR* dir = opendir(dirPath.c_str());
            bool found = false;
            if (dir) {
                while (dirent* e = readdir(dir)) {
                    if (strcasecmp(e->d_name, part.c_str()) == 0) {
                        candidate = resolved.empty() || resolved.back() == '/' ? resolved + e->d_name
                                                                               : resolved + "/" + e->d_name;
                        found = true;
                        break;
                    }
                }
                closedir(dir);
            }
            if (!found) {
                // The rest does not exist: keep the caller's spelling for it.
                std::string rest = path.substr(pos);
                return resolved.empty() || resolved.back() == '/' ? resolved + rest : resolved + "/" + rest;
            }
        }
        resolved = candidate;
        pos = nextPos;
    }
    // The loop drops separators, so a trailing slash has to be put back.
    if (!path.empty() && path.back() == '/' && resolved.back() != '/')
        resolved += '/';
    return resolved;
}

HANDLE WINAPI CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                          LPSECURITY_ATTRIBUTES securityAttributes, DWORD creationDisposition, DWORD flagsAndAttributes,
                          HANDLE templateFile)
{
    if (fileName == nullptr || fileName[0] == '\0') {
        SetLastError(fileName == nullptr ? ERROR_INVALID_PARAMETER : ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // Truncating needs a writable descriptor, so TRUNCATE_EXISTING without GENERIC_WRITE is
    // refused before the file is touched.
    if (creationDisposition < CREATE_NEW || creationDisposition > TRUNCATE_EXISTING ||
        (creationDisposition == TRUNCATE_EXISTING && !(desiredAccess & GENERIC_WRITE))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const std::string path = WinNativePath(fileName);
    const bool read = (desiredAccess & (GENERIC_READ | GENERIC_ALL)) != 0;
    const bool write = (desiredAccess & (GENERIC_WRITE | GENERIC_ALL)) != 0;
    // O_CLOEXEC keeps the descriptor from leaking into a program started through exec. An open
    // with no data access still needs a descriptor and gets a read-only one.
    int flags = O_CLOEXEC | (read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY);
    const mode_t mode = (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;

    bool existed = true;
    int fd = -1;
    switch (creationDisposition) {
    case CREATE_NEW:
        fd = open(path.c_str(), flags | O_CREAT | O_EXCL, mode);
        existed = false;
        break;
    case CREATE_ALWAYS:
    case OPEN_ALWAYS:
        // O_EXCL makes the system itself say whether this call created the file, with no gap
        // between a check and the open. Only when it reports EEXIST is the existing file opened,
        // without truncating it yet.
        fd = open(path.c_str(), flags | O_CREAT | O_EXCL, mode);
        if (fd >= 0) {
            existed = false;
        } else if (errno == EEXIST) {
            fd = open(path.c_str(), flags);
        }
        break;
    default:  // OPEN_EXISTING, TRUNCATE_EXISTING
        fd = open(path.c_str(), flags);
        break;
    }
    if (fd < 0) {
        // Saved at once, because SetMissingError makes further system calls that can overwrite
        // errno.
        int err = errno;
        if (err == EEXIST)
            SetLastError(ERROR_FILE_EXISTS);
        else
            SetMissingError(path, err);
        return INVALID_HANDLE_VALUE;
    }

    struct stat st;
    // Linux lets a directory be opened read-only, so it has to be refused after the open.
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }

    auto* file = new FileObject;
    file->fd = fd;
    file->access = (read ? GENERIC_READ : 0) | (write ? GENERIC_WRITE : 0);
    file->share = shareMode;
    file->dev = st.st_dev;
    file->ino = st.st_ino;
    file->path = path;
    file->deleteOnClose = (flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) != 0;
    {
        // The check and the entry into the list happen under one lock; otherwise two conflicting
        // opens could each miss the other and both succeed.
        std::lock_guard<std::mutex> lock(g_openLock);
        for (const FileObject* other : g_openFiles) {
            if (other->dev == file->dev && other->ino == file->ino && !SharesWith(file->access, file->share, *other)) {
                // A refused open must not delete, through the destructor, the file another handle
                // is using.
                file->deleteOnClose = false;
                if (!existed)
                    unlink(path.c_str());
                delete file;
                SetLastError(ERROR_SHARING_VIOLATION);
                return INVALID_HANDLE_VALUE;
            }
        }
        g_openFiles.push_back(file);
        file->registered = true;
    }

    // Truncation only after the share check, so a refused open leaves the file alone.
    if (existed && (creationDisposition == CREATE_ALWAYS || creationDisposition == TRUNCATE_EXISTING)) {
        if (ftruncate(fd, 0) != 0) {
            // Saved first, since deleting the object makes system calls of its own.
            int err = errno;
            delete file;
            WinSetLastErrorFromErrno(err);
            return INVALID_HANDLE_VALUE;
        }
    }
    // Set on success too, because callers read the last error to learn whether the file was
    // already there.
    SetLastError(existed && (creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS)
                     ? ERROR_ALREADY_EXISTS
                     : ERROR_SUCCESS);
    return file;
}

namespace {

// The common body of ReadFile and WriteFile: checks the handle, the access the open granted and
// the buffer, then moves the bytes in as many calls as the system needs, at the overlapped
// offset or the file pointer. step(fd, done, offset) transfers from byte done on and returns what
// read/write return; 0 ends the transfer (end of file).
template <class Step>
BOOL TransferFile(HANDLE h, DWORD needAccess, bool haveBuffer, DWORD count, LPDWORD transferred,
                  LPOVERLAPPED overlapped, Step step)
{
    // Cleared before any check, so a rejected call reports 0 bytes rather than a stale count.
    if (transferred)
        *transferred = 0;
    FileObject* file = FileWithAccess(h, needAccess);
    if (file == nullptr)
        return FALSE;
    // A null buffer is accepted for a count of 0, which then moves nothing and succeeds.
    if (!haveBuffer && count > 0) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    // OffsetHigh 1 with Offset 0x10 gives byte 0x100000010. Without an OVERLAPPED the value is
    // unused, as step then receives a null pointer and works at the file pointer.
    off_t offset = overlapped
                       ? static_cast<off_t>((static_cast<ULONGLONG>(overlapped->OffsetHigh) << 32) | overlapped->Offset)
                       : 0;
    DWORD done = 0;
    while (done < count) {
        ssize_t n = step(file->fd, done, overlapped ? &offset : nullptr);
        if (n < 0) {
            // A signal interrupted the call before it moved anything, so the same piece is tried
            // again.
            if (errno == EINTR)
                continue;
            int err = errno;
            // Bytes moved before the failure are still reported to the caller.
            if (transferred)
                *transferred = done;
            WinSetLastErrorFromErrno(err);
            return FALSE;
        }
        if (n == 0)
            break;
        done += static_cast<DWORD>(n);
    }
    if (transferred)
        *transferred = done;
    if (overlapped)
        overlapped->InternalHigh = done;
    return TRUE;
}

}  // namespace

BOOL WINAPI ReadFile(HANDLE h, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped)
{
    BYTE* dst = static_cast<BYTE*>(buffer);
    return TransferFile(h, GENERIC_READ, buffer != nullptr, bytesToRead, bytesRead, overlapped,
                        [&](int fd, DWORD done, const off_t* offset) {
                            // pread takes an explicit position and leaves the file pointer alone.
                            // Adding done makes a second round continue after the bytes already
                            // read: 100 bytes at offset 1000 after a first piece of 60 asks for 40
                            // at 1060.
                            return offset ? pread(fd, dst + done, bytesToRead - done, *offset + done)
                                          : read(fd, dst + done, bytesToRead - done);
                        });
}

BOOL WINAPI WriteFile(HANDLE h, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, LPOVERLAPPED overlapped)
{
    const BYTE* src = static_cast<const BYTE*>(buffer);
    return TransferFile(h, GENERIC_WRITE, buffer != nullptr, bytesToWrite, bytesWritten, overlapped,
                        [&](int fd, DWORD done, const off_t* offset) {
                            // Same scheme as in ReadFile: pwrite for an explicit position, write
                            // for the file pointer.
                            return offset ? pwrite(fd, src + done, bytesToWrite - done, *offset + done)
                                          : write(fd, src + done, bytesToWrite - done);
                        });
}

DWORD WINAPI SetFilePointer(HANDLE h, LONG distance, PLONG distanceHigh, DWORD moveMethod)
{
    FileObject* file = AsFile(h);
    if (file == nullptr)
        return INVALID_SET_FILE_POINTER;
    // With a high part, the low word is unsigned and the sign comes from the high word. High -1
    // and low -16 make -16, while high 0 and low -16 make 4294967280; without a high part -16
    // stays -16.
    LONGLONG offset = distanceHigh
                          ? static_cast<LONGLONG>((static_cast<ULONGLONG>(static_cast<DWORD>(*distanceHigh)) << 32) |
                                                  static_cast<DWORD>(distance))
                          : static_cast<LONGLONG>(distance);
    LONGLONG base = 0;
    if (moveMethod == FILE_CURRENT) {
        base = lseek(file->fd, 0, SEEK_CUR);
    } else if (moveMethod == FILE_END) {
        struct stat st;
        base = fstat(file->fd, &st) == 0 ? st.st_size : -1;
    } else if (moveMethod != FILE_BEGIN) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    // Both lseek and the failed fstat above leave -1 here with errno still describing the cause.
    if (base < 0) {
        WinSetLastErrorFromErrno(errno);
        return INVALID_SET_FILE_POINTER;
    }
    // The target is worked out before anything moves, so a rejected seek leaves the file pointer
    // where it was.
    LONGLONG target = base + offset;
    if (target < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    // The caller has no place to receive the upper 32 bits, so the returned position would be
    // ambiguous.
    if (distanceHigh == nullptr && target > 0xFFFFFFFFll) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (lseek(file->fd, static_cast<off_t>(target), SEEK_SET) < 0) {
        WinSetLastErrorFromErrno(errno);
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceHigh)
        *distanceHigh = static_cast<LONG>(static_cast<ULONGLONG>(target) >> 32);
    // A valid low word can equal INVALID_SET_FILE_POINTER, for example at 0x1FFFFFFFF. The cleared
    // last error is how a caller tells that from a failure.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(target);
}

DWORD WINAPI GetFileSize(HANDLE h, LPDWORD fileSizeHigh)
{
    FileObject* file = AsFile(h);
    if (file == nullptr)
        return INVALID_FILE_SIZE;
    struct stat st;
    if (fstat(file->fd, &st) != 0) {
        WinSetLastErrorFromErrno(errno);
        return INVALID_FILE_SIZE;
    }
    // A 5 GiB file, 0x140000000 bytes, gives high part 1 and returns 0x40000000.
    ULONGLONG size = static_cast<ULONGLONG>(st.st_size);
    if (fileSizeHigh)
        *fileSizeHigh = static_cast<DWORD>(size >> 32);
    // As in SetFilePointer, a low word of 0xFFFFFFFF is a real size when the last error is 0.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size);
}

BOOL WINAPI SetEndOfFile(HANDLE h)
{
    FileObject* file = FileWithAccess(h, GENERIC_WRITE);
    if (file == nullptr)
        return FALSE;
    // The current file pointer becomes the new length: data beyond it is cut off, and a pointer
    // past the end extends the file with zeros.
    off_t here = lseek(file->fd, 0, SEEK_CUR);
    if (here < 0 || ftruncate(file->fd, here) != 0) {
        WinSetLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI FlushFileBuffers(HANDLE h)
{
    FileObject* file = FileWithAccess(h, GENERIC_WRITE);
    if (file == nullptr)
        return FALSE;
    // fsync answers EINVAL for descriptors that cannot be synchronised, such as pipes; that counts
    // as success because there is nothing to flush.
    if (fsync(file->fd) != 0 && errno != EINVAL) {
        WinSetLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}

namespace {

// The host path of a Windows-style name and what stat says of it; false with the last error set
// (ERROR_INVALID_PARAMETER for a null name, the missing-file or -path error otherwise).
bool StatWindowsPath(LPCSTR fileName, std::string& path, struct stat& st)
{
    if (fileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    path = WinNativePath(fileName);
    // stat follows symbolic links, so a link whose target is gone is reported as missing.
    if (stat(path.c_str(), &st) != 0) {
        SetMissingError(path, errno);
        return false;
    }
    return true;
}

}  // namespace

BOOL WINAPI DeleteFileA(LPCSTR fileName)
{
    std::string path;
    struct stat st;
    if (!StatWindowsPath(fileName, path, st))
        return FALSE;
    if (S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    {
        // Every open handle on the file must have granted FILE_SHARE_DELETE; one that did not
        // blocks the deletion. Handles that allow it keep working afterwards, though the name
        // disappears at once.
        std::lock_guard<std::mutex> lock(g_openLock);
        for (const FileObject* other : g_openFiles) {
            if (other->dev == st.st_dev && other->ino == st.st_ino && !(other->share & FILE_SHARE_DELETE)) {
                SetLastError(ERROR_SHARING_VIOLATION);
                return FALSE;
            }
        }
    }
    if (unlink(path.c_str()) != 0) {
        WinSetLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}

DWORD WINAPI GetFileAttributesA(LPCSTR fileName)
{
    std::string path;
    struct stat st;
    if (!StatWindowsPath(fileName, path, st))
        return INVALID_FILE_ATTRIBUTES;
    return AttributesOf(st);
}

BOOL WINAPI CreateDirectoryA(LPCSTR pathName, LPSECURITY_ATTRIBUTES securityAttributes)
{
    if (pathName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string path = WinNativePath(pathName);
    // Strips trailing slashes but keeps a lone "/" intact.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (mkdir(path.c_str(), 0777) != 0) {
        int err = errno;
        // These two cases bypass the common table, which would give ERROR_FILE_EXISTS and
        // ERROR_FILE_NOT_FOUND. For mkdir, ENOENT points at a missing parent.
        if (err == EEXIST)
            SetLastError(ERROR_ALREADY_EXISTS);
        else if (err == ENOENT)
            SetLastError(ERROR_PATH_NOT_FOUND);
        else
            WinSetLastErrorFromErrno(err);
        return FALSE;
    }
    return TRUE;
}

HANDLE WINAPI FindFirstFileA(LPCSTR fileName, LPWIN32_FIND_DATAA findData)
{
    if (fileName == nullptr || findData == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::string spec(fileName);
    std::replace(spec.begin(), spec.end(), '\\', '/');
    size_t slash = spec.find_last_of('/');
    // "maps\*.bsp" splits into "maps" and "*.bsp", "/x*" into "/" and "x*", and a bare "x*"
    // searches ".". Only the last component may hold wildcards; the directory part is taken
    // literally.
    std::string dirPart = slash == std::string::npos ? std::string(".") : spec.substr(0, slash == 0 ? 1 : slash);
    std::string pattern = slash == std::string::npos ? spec : spec.substr(slash + 1);
    // WildcardMatch treats the dot as an ordinary character, so "*.*" would otherwise miss names
    // without one.
    if (pattern == "*.*")
        pattern = "*";
    // The name ended in a slash, so there is nothing to match.
    if (pattern.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    const std::string dirPath = WinNativePath(dirPart.c_str());
    DIR* dir = opendir(dirPath.c_str());
    if (dir == nullptr) {
        SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : WinErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    auto* find = new FindObject;
    while (dirent* e = readdir(dir)) {
        // Names that do not fit cFileName with their terminator are left out, which keeps the
        // strcpy below within its array.
        if (!WildcardMatch(pattern.c_str(), e->d_name) || strlen(e->d_name) >= MAX_PATH)
            continue;
        WIN32_FIND_DATAA data{};
        struct stat st;
        std::string full = dirPath + "/" + e->d_name;
        // An entry that cannot be examined, such as a dangling link, is still listed, with zero
        // times and size.
        if (stat(full.c_str(), &st) == 0) {
            data.dwFileAttributes = AttributesOf(st);
            data.ftCreationTime = ToFileTime(st.st_ctim);
            data.ftLastAccessTime = ToFileTime(st.st_atim);
            data.ftLastWriteTime = ToFileTime(st.st_mtim);
            ULONGLONG size = S_ISDIR(st.st_mode) ? 0 : static_cast<ULONGLONG>(st.st_size);
            data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
            data.nFileSizeLow = static_cast<DWORD>(size);
        } else {
            data.dwFileAttributes = FILE_ATTRIBUTE_NORMAL;
        }
        strcpy(data.cFileName, e->d_name);
        find->entries.push_back(data);
    }
    closedir(dir);
    if (find->entries.empty()) {
        delete find;
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // Directory order is arbitrary on Linux; name order keeps runs repeatable.
    std::sort(find->entries.begin(), find->entries.end(), [](const WIN32_FIND_DATAA& a, const WIN32_FIND_DATAA& b) {
        // Names equal but for case fall back to strcmp, so "A.txt" and "a.txt" also get a fixed
        // order.
        int c = strcasecmp(a.cFileName, b.cFileName);
        return c != 0 ? c < 0 : strcmp(a.cFileName, b.cFileName) < 0;
    });
    *findData = find->entries[0];
    // Entry 0 has just been handed out, so FindNextFileA starts at the second.
    find->next = 1;
    SetLastError(ERROR_SUCCESS);
    return find;
}

BOOL WINAPI FindNextFileA(HANDLE findFile, LPWIN32_FIND_DATAA findData)
{
    FindObject* find = dynamic_cast<FindObject*>(WinObjectFromHandle(findFile));
    if (find == nullptr || findData == nullptr) {
        SetLastError(find == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The index stays at the end, so further calls keep failing the same way.
    if (find->next >= find->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    *findData = find->entries[find->next++];
    return TRUE;
}

BOOL WINAPI FindClose(HANDLE findFile)
{
    FindObject* find = dynamic_cast<FindObject*>(WinObjectFromHandle(findFile));
    if (find == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    delete find;
    return TRUE;
}

DWORD WINAPI GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer)
{
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) {
        WinSetLastErrorFromErrno(errno);
        return 0;
    }
    DWORD len = static_cast<DWORD>(strlen(cwd));
    // Too small a buffer stays untouched, and the result is the size needed with the terminator.
    // For "/srv/data", 9 characters, a buffer of 9 returns 10, while one of 10 is filled and
    // returns 9.
    if (buffer == nullptr || bufferLength <= len)
        return len + 1;
    memcpy(buffer, cwd, len + 1);
    return len;
}

BOOL WINAPI SetCurrentDirectoryA(LPCSTR pathName)
{
    if (pathName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::string path = WinNativePath(pathName);
    // Changes the directory for the whole process, so relative names used by other threads resolve
    // against it too.
    if (chdir(path.c_str()) != 0) {
        SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : WinErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

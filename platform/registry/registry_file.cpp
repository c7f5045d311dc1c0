#include "platform/registry/registry_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <system_error>
#include <thread>

#include "platform/registry/reg_format.h"
#include "platform/registry/regular_file.h"
#include "platform/registry/store.h"
#include "platform/win32/errors.h"
#include "platform/win32/platform_trace.h"

namespace nubrix::registry {
namespace {

// A writer holds the lock for one write of a small file; a lock held this long is stuck
// or held on purpose by another local user.
constexpr auto kLockWait = std::chrono::seconds(5);
// The longest pause between two tries while waiting for the lock.
constexpr auto kLockRetryPause = std::chrono::milliseconds(50);
// A temporary file is "<ROOT>.reg.tmp-" and this many random hex digits.
constexpr std::size_t kTemporaryDigits = 16;
// Tries at a fresh name when a file of that name exists already.
constexpr int kTemporaryNameTries = 100;

std::string ErrnoText(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// The user name and number of a file's owner, for a trace.
std::string OwnerText(uid_t uid) {
    const std::string number = "uid " + std::to_string(uid);
    passwd entry{};
    passwd* found = nullptr;
    char buffer[1024];
    if (::getpwuid_r(uid, &entry, buffer, sizeof(buffer), &found) == 0 && found != nullptr) {
        return std::string(found->pw_name) + " (" + number + ")";
    }
    return number;
}

std::string TemporaryPrefix(const std::string& path) {
    return path + ".tmp-";
}

bool IsTemporaryName(const std::string& name, const std::string& prefix) {
    return name.size() == prefix.size() + kTemporaryDigits && name.starts_with(prefix) &&
           std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A name no other user can know beforehand, created only when nothing has that name.
int CreateTemporaryFile(const std::string& path, std::string* temp) {
    constexpr char kDigits[] = "0123456789abcdef";
    for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
        std::uint8_t random[kTemporaryDigits / 2];
        if (::getrandom(random, sizeof(random), 0) != static_cast<ssize_t>(sizeof(random))) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        *temp = TemporaryPrefix(path);
        for (const std::uint8_t byte : random) {
            temp->push_back(kDigits[byte >> 4]);
            temp->push_back(kDigits[byte & 0x0F]);
        }
        const int fd = ::open(
            temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

// Only the holder of the exclusive lock writes a temporary file, so one found then was
// left by a writer that died. Files of other users are left alone: their names can
// never be ours.
void RemoveDeadWritersFiles(const std::string& folder, const std::string& path) {
    UniqueFd directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory.IsValid()) {
        return;
    }
    // The listing takes its own descriptor; the folder's stays for the calls below.
    const int copy = ::fcntl(directory.Get(), F_DUPFD_CLOEXEC, 0);
    DIR* listing = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (listing == nullptr) {
        if (copy >= 0) {
            ::close(copy);
        }
        return;
    }
    const std::string prefix = TemporaryPrefix(path).substr(folder.size() + 1);
    while (const dirent* entry = ::readdir(listing)) {
        struct stat st;
        if (IsTemporaryName(entry->d_name, prefix) &&
            ::fstatat(directory.Get(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
            ::unlinkat(directory.Get(), entry->d_name, 0);
        }
    }
    ::closedir(listing);
}

bool ReadAll(int fd, std::string* bytes) {
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof(buffer));
        if (got == 0) {
            return true;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes->append(buffer, static_cast<std::size_t>(got));
    }
}

// write may take fewer bytes than asked, so it continues from what is done.
bool WriteAll(int fd, const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

// mkdir -p with mode 0700 for every folder it creates.
DWORD MakeFolders(const std::string& folder) {
    // The search starts at 1 to pass over a leading slash. "/a/b" tries "/a" and then, with cut at
    // npos, the whole path, after which it returns.
    for (std::size_t cut = folder.find('/', 1);; cut = folder.find('/', cut + 1)) {
        const std::string part = folder.substr(0, cut);
        if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0) {
            // Saved because the stat call below may overwrite errno.
            const int error = errno;
            struct stat st;
            // An existing folder may refuse mkdir with another error than EEXIST.
            if (::stat(part.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
                return error == EEXIST ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(error);
            }
        }
        if (cut == std::string::npos) {
            return ERROR_SUCCESS;
        }
    }
}

}  // namespace

bool CRegistryFile::Stamp::operator==(const Stamp& other) const {
    return present == other.present && device == other.device && inode == other.inode &&
           size == other.size && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec;
}

std::string CRegistryFile::Stamp::Text() const {
    return std::to_string(device) + ":" + std::to_string(inode) + ":" + std::to_string(size) + ":" +
           std::to_string(modified.tv_sec) + "." + std::to_string(modified.tv_nsec);
}

std::string CRegistryFile::PathOf(const std::string& folder) const {
    return folder + "/" + m_root.name + ".reg";
}

// AT_EACCESS tests the effective user, the one that file creation will run as; faccessat would
// otherwise test the real one.
DWORD CRegistryFile::CheckFolderWritable() const {
    const std::string folder = FolderOfRoot(&m_root);
    if (folder.empty()) {
        return ERROR_PATH_NOT_FOUND;
    }
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0) {
        return ERROR_SUCCESS;
    }
    return errno == ENOENT ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED;
}

DWORD CRegistryFile::Read(const Reader& reader) {
    std::lock_guard guard(m_mutex);
    const std::string folder = FolderOfRoot(&m_root);
    if (folder.empty()) {
        return ERROR_PATH_NOT_FOUND;
    }
    const std::string path = PathOf(folder);
    // Writers replace the file by rename, so a reader that finds no lock file (in a
    // folder it may not write) still sees one whole file.
    UniqueFd lock;
    if (const DWORD error = OpenLock(path, O_RDONLY, &lock)) {
        return error;
    }
    if (lock.IsValid()) {
        if (const DWORD error = TakeLock(path, lock, LOCK_SH)) {
            return error;
        }
    }
    if (const DWORD error = LoadLocked(path)) {
        return error;
    }
    return reader(m_tree);
}

DWORD CRegistryFile::Modify(const Change& change) {
    std::lock_guard guard(m_mutex);
    const std::string folder = FolderOfRoot(&m_root);
    if (folder.empty()) {
        return ERROR_PATH_NOT_FOUND;
    }
    if (const DWORD error = MakeFolders(folder)) {
        return error;
    }
    const std::string path = PathOf(folder);
    UniqueFd lock;
    if (const DWORD error = OpenLock(path, O_RDWR | O_CREAT, &lock)) {
        return error;
    }
    if (const DWORD error = TakeLock(path, lock, LOCK_EX)) {
        return error;
    }
    if (const DWORD error = LoadLocked(path)) {
        return error;
    }
    bool changed = false;
    const DWORD error = change(m_tree, &changed);
    if (error != ERROR_SUCCESS || !changed) {
        return error;
    }
    return ReplaceLocked(folder, path, FormatRegistryFile(m_tree, m_root.name));
}

void CRegistryFile::Forget() {
    std::lock_guard guard(m_mutex);
    m_path.clear();
    m_loaded = false;
    m_damaged = false;
    m_stamp = {};
    m_pinned.Reset();
    m_tree.Clear();
    m_reported.clear();
    m_reportedLock.clear();
    m_reportedWrite.clear();
    m_lockHeld = false;
}

DWORD CRegistryFile::OpenLock(const std::string& path, int flags, UniqueFd* lock) {
    const std::string lockPath = path + ".lock";
    struct stat st;
    int error = 0;
    const std::string why = OpenRegularFile(lockPath, flags, 0600, lock, &st, &error);
    if (why.empty()) {
        m_reportedLock.clear();
        return ERROR_SUCCESS;
    }
    // Only a link or a file of another kind in its place is refused. A reader goes on
    // without a lock it cannot open; a writer fails with the error.
    if (error != 0 && error != ELOOP) {
        if ((flags & O_CREAT) == 0) {
            return ERROR_SUCCESS;
        }
        return WriteFailed(path, "the lock file " + lockPath + " cannot be opened: " + why,
                           Win32ErrorFromErrno(error));
    }
    const std::string state = lockPath + " " + why;
    if (state != m_reportedLock) {
        m_reportedLock = state;
        win32::PlatformTrace(
            "***ERROR*** Registry lock file %s is %s; the registry file beside it is not used "
            "until the lock file is removed",
            lockPath.c_str(), why.c_str());
    }
    return ERROR_REGISTRY_CORRUPT;
}

DWORD CRegistryFile::TakeLock(const std::string& path, const UniqueFd& lock, int operation) {
    const std::string lockPath = path + ".lock";
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + kLockWait;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        if (::flock(lock.Get(), operation | LOCK_NB) == 0) {
            m_lockHeld = false;
            return ERROR_SUCCESS;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EWOULDBLOCK) {
            const int error = errno;
            return operation == LOCK_EX
                       ? WriteFailed(path, "the lock cannot be taken: " + ErrnoText(error),
                                     Win32ErrorFromErrno(error))
                       : Win32ErrorFromErrno(error);
        }
        // Once the wait has run out, the lock is only tried until it is free again.
        if (m_lockHeld || Clock::now() >= deadline) {
            break;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min<std::chrono::milliseconds>(pause * 2, kLockRetryPause);
    }
    if (!m_lockHeld) {
        m_lockHeld = true;
        struct stat st;
        const std::string owner = ::fstat(lock.Get(), &st) == 0 ? OwnerText(st.st_uid) : "unknown";
        win32::PlatformTrace(
            "***ERROR*** Registry lock file %s, owned by %s, is held by another process for "
            "more than %d seconds; the registry file beside it is neither read nor written "
            "while the lock is held",
            lockPath.c_str(), owner.c_str(), static_cast<int>(kLockWait.count()));
    }
    return ERROR_LOCK_VIOLATION;
}

// Called with m_mutex held. On success m_tree matches the file at path.
DWORD CRegistryFile::LoadLocked(const std::string& path) {
    // The root's folder is looked up on every call and may change, and a tree loaded from another
    // path must not be used.
    if (path != m_path) {
        m_path = path;
        m_loaded = false;
    }
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        // A missing file is an empty registry, not an error; this is how the first write starts.
        if (errno != ENOENT) {
            return Unreadable(path, "-", ErrnoText(errno));
        }
        m_tree.Clear();
        m_pinned.Reset();
        m_stamp = {};
        m_damaged = false;
        m_loaded = true;
        m_reported.clear();
        return ERROR_SUCCESS;
    }
    if (!S_ISREG(st.st_mode)) {
        m_loaded = false;
        return Unreadable(path, StampOf(st).Text(), NotRegularText(st.st_mode));
    }
    // The result of a damaged file is cached too, so it is not parsed again until its stamp
    // changes.
    if (m_loaded && m_stamp == StampOf(st)) {
        return m_damaged ? ERROR_REGISTRY_CORRUPT : ERROR_SUCCESS;
    }
    m_loaded = false;
    // The file may have been swapped for another kind since lstat.
    const std::string stamp = StampOf(st).Text();
    UniqueFd fd;
    int error = 0;
    if (const std::string why = OpenRegularFile(path, O_RDONLY, 0, &fd, &st, &error);
        !why.empty()) {
        return Unreadable(path, stamp, why);
    }
    std::string bytes;
    if (!ReadAll(fd.Get(), &bytes)) {
        return Unreadable(path, StampOf(st).Text(), ErrnoText(errno));
    }
    std::string problem;
    m_damaged = !ParseRegistryFile(bytes, m_root.name, &m_tree, &problem);
    m_stamp = StampOf(st);
    // Keeping the file open stops its inode number from being reused, so a new file cannot pass
    // for this one by inode.
    m_pinned = std::move(fd);
    m_loaded = true;
    if (!m_damaged) {
        m_reported.clear();
        return ERROR_SUCCESS;
    }
    const std::string state = m_stamp.Text() + " " + problem;
    if (state != m_reported) {
        m_reported = state;
        win32::PlatformTrace(
            "***ERROR*** Registry file %s is damaged (%s); its values are not used and the "
            "file is left unchanged",
            path.c_str(), problem.c_str());
    }
    return ERROR_REGISTRY_CORRUPT;
}

// The state joins stamp and reason, so the same failure is traced once, and again when either of
// them differs.
DWORD CRegistryFile::Unreadable(const std::string& path, const std::string& stamp,
                                const std::string& why) {
    const std::string state = stamp + " " + why;
    if (state != m_reported) {
        m_reported = state;
        win32::PlatformTrace(
            "***ERROR*** Registry file %s cannot be read (%s); its values are not used and the "
            "file is left unchanged",
            path.c_str(), why.c_str());
    }
    return ERROR_REGISTRY_CORRUPT;
}

DWORD CRegistryFile::ReplaceLocked(const std::string& folder, const std::string& path,
                                   const std::string& text) {
    // The tree now differs from the file until the new file is in place.
    m_loaded = false;
    RemoveDeadWritersFiles(folder, path);
    std::string temp;
    UniqueFd fd(CreateTemporaryFile(path, &temp));
    if (!fd.IsValid()) {
        const int error = errno;
        // A folder that cannot be written is answered as at the open for writing.
        if (error == EACCES || error == EPERM || error == EROFS) {
            return ERROR_ACCESS_DENIED;
        }
        return WriteFailed(path, "no temporary file can be created: " + ErrnoText(error),
                           Win32ErrorFromErrno(error));
    }
    const char* step = nullptr;
    struct stat st;
    if (::fchmod(fd.Get(), 0600) != 0) {
        step = "setting the mode of the temporary file";
    } else if (!WriteAll(fd.Get(), text)) {
        step = "writing the temporary file";
    } else if (::fsync(fd.Get()) != 0) {
        step = "flushing the temporary file";
    } else if (::rename(temp.c_str(), path.c_str()) != 0) {
        step = "putting the temporary file in its place";
    } else if (::fstat(fd.Get(), &st) != 0) {
        step = "reading the status of the new file";
    }
    if (step != nullptr) {
        const int error = errno;
        ::unlink(temp.c_str());
        return WriteFailed(path, std::string(step) + " failed: " + ErrnoText(error),
                           Win32ErrorFromErrno(error));
    }
    m_stamp = StampOf(st);
    m_pinned = std::move(fd);
    m_damaged = false;
    m_loaded = true;
    m_reported.clear();
    m_reportedWrite.clear();
    // Makes the rename itself survive a crash.
    UniqueFd directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory.IsValid() || ::fsync(directory.Get()) != 0) {
        const int error = errno;
        win32::PlatformTrace(
            "***ERROR*** Registry folder %s cannot be flushed (%s); the last change to %s may "
            "be lost in a crash",
            folder.c_str(), ErrnoText(error).c_str(), path.c_str());
        return Win32ErrorFromErrno(error);
    }
    return ERROR_SUCCESS;
}

DWORD CRegistryFile::WriteFailed(const std::string& path, const std::string& why, DWORD error) {
    if (why != m_reportedWrite) {
        m_reportedWrite = why;
        win32::PlatformTrace(
            "***ERROR*** Registry file %s is not written (%s); the change is not stored",
            path.c_str(), why.c_str());
    }
    return error;
}

CRegistryFile::Stamp CRegistryFile::StampOf(const struct stat& st) {
    Stamp stamp;
    stamp.present = true;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.modified = st.st_mtim;
    return stamp;
}

// The objects are built on first use and last until the process ends, so every caller shares one
// mutex and one cached tree per root.
CRegistryFile& RegistryFileOf(const RegistryRoot& root) {
    // In the order of RegistryRoot::index.
    static CRegistryFile files[kRootCount] = {CRegistryFile(HKEY_USERS),
                                              CRegistryFile(HKEY_CURRENT_USER),
                                              CRegistryFile(HKEY_LOCAL_MACHINE)};
    return files[root.index];
}

// Each file is forgotten under its own mutex, one after another, not all at one instant.
void ForgetRegistryFiles() {
    for (HKEY root : {HKEY_USERS, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        RegistryFileOf(*root).Forget();
    }
}

}  // namespace nubrix::registry

/*
 * Keeps one root's registry file and an in-memory copy of its tree in step, across threads and
 * processes. Read and Modify take the mutex, then a flock on a separate lock file, then let
 * LoadLocked parse the file again if its stamp has changed. Modify runs the change on the tree
 * and, if something changed, ReplaceLocked writes a temporary file and renames it over the old
 * one. A damaged or unreadable file is reported once per state, gives ERROR_REGISTRY_CORRUPT and
 * is not overwritten.
 */
#include "platform/registry/registry_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/registry/reg_format.h"
#include "platform/registry/regular_file.h"
#include "platform/registry/store.h"
#include "platform/win32/errors.h"
#include "platform/win32/platform_trace.h"

namespace nubrix::registry {
namespace {

DWORD LastError() {
    return Win32ErrorFromErrno(errno);
}

std::string ErrnoText(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// Waits until the lock is granted; a signal that interrupts the wait just starts it again.
bool LockWhole(int fd, int operation) {
    while (::flock(fd, operation) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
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
    if (const DWORD error = OpenLock(path + ".lock", O_RDONLY, &lock)) {
        return error;
    }
    // Without a lock file the descriptor is invalid and the read goes ahead unlocked.
    if (lock.IsValid() && !LockWhole(lock.Get(), LOCK_SH)) {
        return LastError();
    }
    if (const DWORD error = LoadLocked(path)) {
        return error;
    }
    return reader(m_tree);
}

// Loading, changing and replacing happen under one exclusive lock, so a change by another process
// cannot be lost in between.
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
    // The lock is on a file of its own because flock belongs to the opened file: the registry file
    // is replaced by each write, and a lock on it would stay with the old one.
    if (const DWORD error = OpenLock(path + ".lock", O_RDWR | O_CREAT, &lock)) {
        return error;
    }
    if (!LockWhole(lock.Get(), LOCK_EX)) {
        return LastError();
    }
    if (const DWORD error = LoadLocked(path)) {
        return error;
    }
    bool changed = false;
    const DWORD error = change(m_tree, &changed);
    // A change that had no effect leaves the file and its modification time alone.
    if (error != ERROR_SUCCESS || !changed) {
        return error;
    }
    return ReplaceLocked(folder, path, FormatRegistryFile(m_tree, m_root.name));
}

// Drops the cached tree and the memory of what was reported, so the next access reads the file
// again and may trace the same problem again.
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
}

DWORD CRegistryFile::OpenLock(const std::string& lockPath, int flags, UniqueFd* lock) {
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
        return (flags & O_CREAT) != 0 ? Win32ErrorFromErrno(error) : ERROR_SUCCESS;
    }
    // The last reported state is kept so that repeated calls do not fill the trace; a successful
    // open clears it.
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
    const std::string temp = path + ".tmp";
    // Only the holder of the exclusive lock writes this file: one found here was left
    // by a writer that died.
    ::unlink(temp.c_str());
    UniqueFd fd(::open(temp.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (!fd.IsValid()) {
        return LastError();
    }
    struct stat st;
    // fchmod sets the exact mode, since open applies the umask. The data is synced before the
    // rename, so after a crash the name does not lead to a half-written file.
    if (::fchmod(fd.Get(), 0600) != 0 || !WriteAll(fd.Get(), text) || ::fsync(fd.Get()) != 0 ||
        ::rename(temp.c_str(), path.c_str()) != 0 || ::fstat(fd.Get(), &st) != 0) {
        // Read before unlink, which may overwrite errno.
        const DWORD error = LastError();
        ::unlink(temp.c_str());
        return error;
    }
    // The stamp of the file just written spares the next access a parse.
    m_stamp = StampOf(st);
    m_pinned = std::move(fd);
    m_damaged = false;
    m_loaded = true;
    m_reported.clear();
    // Makes the rename itself survive a crash.
    UniqueFd directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory.IsValid() || ::fsync(directory.Get()) != 0) {
        return LastError();
    }
    return ERROR_SUCCESS;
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

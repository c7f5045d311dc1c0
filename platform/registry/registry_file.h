// One root's file on disk: its parsed tree cached while the file stays the same, and
// every change written as a whole new file that replaces the old one atomically.
//
// Readers hold a shared flock on "<ROOT>.reg.lock", writers an exclusive one, so
// other processes see whole changes; a mutex per root orders this process's threads
// and guards the cache. A lock that another process holds for longer than a few
// seconds is reported with the lock file's owner, and every operation then fails with
// ERROR_LOCK_VIOLATION, without waiting again, until the lock is free. A write goes to
// a temporary file of a random name created exclusively, so that no other user can
// hold it beforehand; a write that fails is reported with its reason. A damaged or unreadable file
// is reported once per state of the file, fails every operation with ERROR_REGISTRY_CORRUPT and is
// never written over. None of the files is opened through a symbolic link or when it is not a
// regular file (a FIFO would block the open), since other users may write the folder.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>
#include <functional>
#include <mutex>
#include <string>

#include "platform/registry/reg_tree.h"
#include "platform/registry/registry_root.h"
#include "platform/registry/unique_fd.h"

namespace nubrix::registry {

class CRegistryFile {
public:
    using Reader = std::function<DWORD(const RegTreeKey& root)>;
    // Returns an error, with the tree left as it was, to store nothing; sets *changed
    // when the changed tree must be written.
    using Change = std::function<DWORD(RegTreeKey& root, bool* changed)>;

    explicit CRegistryFile(HKEY root) : m_root(*root) {}
    CRegistryFile(const CRegistryFile&) = delete;
    CRegistryFile& operator=(const CRegistryFile&) = delete;

    // ERROR_SUCCESS when the root's folder can be written, ERROR_PATH_NOT_FOUND when it
    // does not exist yet, ERROR_ACCESS_DENIED when it cannot be written.
    DWORD CheckFolderWritable() const;

    DWORD Read(const Reader& reader);
    // Creates the folder (0700) when it is missing.
    DWORD Modify(const Change& change);

    // Drops the cache and what has been reported.
    void Forget();

private:
    // Identifies one state of the file. The cache keeps the parsed file open, so its
    // inode cannot be reused by a later file while the stamp is compared with it.
    struct Stamp {
        bool present = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        bool operator==(const Stamp& other) const;
        std::string Text() const;
    };

    static Stamp StampOf(const struct stat& st);
    std::string PathOf(const std::string& folder) const;
    // The lock file of the file at path when it is a regular file; a missing one leaves
    // *lock closed.
    DWORD OpenLock(const std::string& path, int flags, UniqueFd* lock);
    // flock operation (LOCK_SH or LOCK_EX) on the open lock file, within the bounded wait.
    DWORD TakeLock(const std::string& path, const UniqueFd& lock, int operation);
    DWORD LoadLocked(const std::string& path);
    DWORD Unreadable(const std::string& path, const std::string& state, const std::string& why);
    DWORD ReplaceLocked(const std::string& folder, const std::string& path,
                        const std::string& text);
    // Traces a write that failed (once until the next write succeeds or fails otherwise)
    // and returns error.
    DWORD WriteFailed(const std::string& path, const std::string& why, DWORD error);

    const RegistryRoot& m_root;
    std::mutex m_mutex;
    // The cache, for the file at m_path.
    std::string m_path;
    bool m_loaded = false;
    bool m_damaged = false;
    Stamp m_stamp;
    UniqueFd m_pinned;
    RegTreeKey m_tree;
    // The state of the file last reported as damaged or unreadable, and of the lock file
    // last refused.
    std::string m_reported;
    std::string m_reportedLock;
    std::string m_reportedWrite;
    // Another process held the lock past the wait; reported once until it is free.
    bool m_lockHeld = false;
};

CRegistryFile& RegistryFileOf(const RegistryRoot& root);
void ForgetRegistryFiles();

}  // namespace nubrix::registry

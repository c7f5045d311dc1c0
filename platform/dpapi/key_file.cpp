/*
 * Loads a key by reading first and creating only when the read finds no file. LoadKey calls
 * ReadKey; on ERROR_FILE_NOT_FOUND, with create set, it generates a key and hands it to
 * PublishKey. If another process published first, LoadKey drops its own key and reads the winner's
 * through the same checks. The caller's block is filled only at the last step, by a swap, so the
 * error paths leave it empty.
 */
#include "platform/dpapi/key_file.h"

#include <cryptopp/osrng.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "platform/registry/regular_file.h"
#include "platform/win32/errors.h"
#include "platform/win32/platform_trace.h"

namespace nubrix::dpapi {
namespace {

// Owns one descriptor, with a negative number meaning none. Copying is deleted because two owners
// would close the same number twice.
class UniqueFd {
public:
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd() {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const { return m_fd; }
    // Closes now so that a failing close (a lost write) is seen; returns errno or 0.
    int Close() {
        // The member is set to -1 before the close, so the destructor cannot close the number
        // again after it may have been given to another open.
        const int fd = std::exchange(m_fd, -1);
        return close(fd) == 0 ? 0 : errno;
    }

private:
    int m_fd;
};

// Removes a temporary name on every way out unless it was consumed by a rename.
class TemporaryName {
public:
    explicit TemporaryName(std::string path) : m_path(std::move(path)) {}
    ~TemporaryName() {
        if (!m_path.empty()) {
            // After a successful link the file has two names, and this removes only the temporary
            // one; the key stays under its real name.
            unlink(m_path.c_str());
        }
    }
    TemporaryName(const TemporaryName&) = delete;
    TemporaryName& operator=(const TemporaryName&) = delete;

    const std::string& Path() const { return m_path; }
    // An empty path tells the destructor that there is nothing to remove.
    void Consumed() { m_path.clear(); }

private:
    std::string m_path;
};

// Another user who can write the key file, or who owns it, could swap the key and so
// learn what is protected next; such a key is not used (as OpenSSH refuses a private
// key with loose modes).
DWORD CheckKeyOwner(const std::string& path, const struct stat& status) {
    // The mask is 0022: mode 0660 leaves 0020 and is refused, while 0600 leaves 0 and passes.
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        win32::PlatformTrace(
            "data protection key %s is writable by group or others (mode %04o); the values "
            "protected with it are not used until it is made private: chmod 600 %s",
            path.c_str(), static_cast<unsigned>(status.st_mode & 07777), path.c_str());
        return ERROR_ACCESS_DENIED;
    }
    const uid_t self = geteuid();
    if (status.st_uid != self && status.st_uid != 0) {
        win32::PlatformTrace(
            "data protection key %s belongs to user %u, not to this user (%u) or root; the "
            "values protected with it are not used until it is made ours: chown %u %s",
            path.c_str(), static_cast<unsigned>(status.st_uid), static_cast<unsigned>(self),
            static_cast<unsigned>(self), path.c_str());
        return ERROR_ACCESS_DENIED;
    }
    return ERROR_SUCCESS;
}

// Checks run from cheap to costly: open, mode and owner, size, then contents. A missing file
// returns without a trace, since that is the normal first use and LoadKey may go on to create it.
DWORD ReadKey(const std::string& path, CryptoPP::SecByteBlock* key) {
    registry::UniqueFd fd;
    struct stat status {};
    int error = 0;
    if (const std::string why =
            registry::OpenRegularFile(path, O_RDONLY | O_NOCTTY, 0, &fd, &status, &error);
        !why.empty()) {
        if (error == ENOENT) {
            return ERROR_FILE_NOT_FOUND;
        }
        // ELOOP stands for a symbolic link that was not followed. Like error 0, it means that the
        // wrong kind of thing is at the path, so both get the trace below instead of a translated
        // errno.
        if (error != 0 && error != ELOOP) {
            win32::PlatformTrace("data protection key %s cannot be read (%s)", path.c_str(),
                                 why.c_str());
            return Win32ErrorFromErrno(error);
        }
        win32::PlatformTrace(
            "data protection key %s is %s; the values protected with it are not used until "
            "the key file itself is put in its place",
            path.c_str(), why.c_str());
        return ERROR_ACCESS_DENIED;
    }
    if (const DWORD refused = CheckKeyOwner(path, status); refused != ERROR_SUCCESS) {
        return refused;
    }
    // The size must match exactly, so a longer file is refused as well as a truncated one.
    if (status.st_size != static_cast<off_t>(kKeySize)) {
        win32::PlatformTrace("data protection key %s is damaged: not a file of %zu bytes",
                             path.c_str(), kKeySize);
        return ERROR_INVALID_DATA;
    }
    // The bytes go to a local block that wipes itself when destroyed, so a read that fails halfway
    // leaves no partial key with the caller.
    CryptoPP::SecByteBlock read(kKeySize);
    std::size_t done = 0;
    while (done < kKeySize) {
        // A read may return less than was asked for: after 20 bytes, the next call asks for 12 at
        // offset 20.
        const ssize_t got = ::read(fd.Get(), read.BytePtr() + done, kKeySize - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return Win32ErrorFromErrno(errno);
        }
        if (got == 0) {
            return ERROR_INVALID_DATA;  // shrank since fstat
        }
        done += static_cast<std::size_t>(got);
    }
    key->swap(read);
    return ERROR_SUCCESS;
}

// Creates the folder and any missing parents, each private to the user.
DWORD EnsureFolder(const std::string& folder) {
    // The search starts at 1 to skip a leading slash. For "/a/b" the prefixes are "/a" and then,
    // with end at npos, the whole "/a/b", after which the loop stops.
    for (std::size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
        const std::string prefix = folder.substr(0, end);
        // EEXIST is accepted because the folder may be old or just made by another process. Its
        // mode is then left as it is.
        if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
            return Win32ErrorFromErrno(errno);
        }
        if (end == std::string::npos) {
            break;
        }
    }
    struct stat status {};
    // mkdir also reports EEXIST when a plain file has the name, so the last component is checked
    // to be a directory.
    if (stat(folder.c_str(), &status) != 0) {
        return Win32ErrorFromErrno(errno);
    }
    return S_ISDIR(status.st_mode) ? ERROR_SUCCESS : ERROR_PATH_NOT_FOUND;
}

// Flushes the folder's entry for the new name, which syncing the file alone need not do. It is
// best effort and reports nothing.
void SyncFolder(const std::string& folder) {
    UniqueFd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Get() >= 0) {
        fsync(fd.Get());  // some file systems cannot; the key file itself is on disk
    }
}

// Returns success only once the bytes are written, synced and closed, because PublishKey then
// gives the file its real name. After a failure the partial file is removed by the caller's
// TemporaryName.
DWORD WriteTemporaryKey(const std::string& path, const CryptoPP::SecByteBlock& key) {
    UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.Get() < 0) {
        return Win32ErrorFromErrno(errno);
    }
    // Exactly 0600 whatever the umask.
    if (fchmod(fd.Get(), 0600) != 0) {
        return Win32ErrorFromErrno(errno);
    }
    std::size_t done = 0;
    while (done < key.size()) {
        const ssize_t put = write(fd.Get(), key.BytePtr() + done, key.size() - done);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put < 0) {
            return Win32ErrorFromErrno(errno);
        }
        done += static_cast<std::size_t>(put);
    }
    // This must come before the real name exists. Otherwise a crash could leave a short key file
    // there, which ReadKey refuses and LoadKey does not replace.
    if (fsync(fd.Get()) != 0) {
        return Win32ErrorFromErrno(errno);
    }
    const int closeError = fd.Close();
    return closeError == 0 ? ERROR_SUCCESS : Win32ErrorFromErrno(closeError);
}

// Puts a complete key file in place without ever replacing one: the file is written
// under a private temporary name and then linked (or renamed without replacing) to its
// real name, so other processes see either no key file or a whole one. *published is
// false when another process's key got there first.
DWORD PublishKey(const std::string& folder, const std::string& path, const char* name,
                 const CryptoPP::SecByteBlock& key, CryptoPP::RandomNumberGenerator& rng,
                 bool* published) {
    *published = false;
    // The folder is made only on this path, so a LoadKey without create leaves the disk unchanged.
    if (const DWORD error = EnsureFolder(folder); error != ERROR_SUCCESS) {
        win32::PlatformTrace("data protection folder %s cannot be created", folder.c_str());
        return error;
    }
    std::uint8_t random[8];
    rng.GenerateBlock(random, sizeof(random));
    char suffix[2 * sizeof(random) + 1];
    for (std::size_t i = 0; i < sizeof(random); ++i) {
        // Each call writes two digits and a terminator that the next call overwrites; bytes 0x0a
        // and 0xff give "0aff". The last terminator lands at index 16, the final element.
        std::snprintf(suffix + 2 * i, 3, "%02x", random[i]);
    }
    // Built before the file is written, so a failed write is cleaned up too. It lies in the same
    // folder as the key because link and rename do not cross file systems.
    TemporaryName temporary(folder + "/." + name + "." + std::string(suffix) + ".tmp");
    if (const DWORD error = WriteTemporaryKey(temporary.Path(), key); error != ERROR_SUCCESS) {
        win32::PlatformTrace("data protection key %s cannot be written", path.c_str());
        return error;
    }

    int error = 0;
    // link fails with EEXIST when the name is taken, which is what keeps an existing key from
    // being replaced.
    if (link(temporary.Path().c_str(), path.c_str()) == 0) {
        *published = true;
    } else if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS) {
        // No hard links on this file system.
        if (renameat2(AT_FDCWD, temporary.Path().c_str(), AT_FDCWD, path.c_str(),
                      RENAME_NOREPLACE) == 0) {
            // The rename has already taken the temporary name away, so there is nothing left to
            // unlink.
            temporary.Consumed();
            *published = true;
        } else {
            error = errno;
        }
    } else {
        error = errno;
    }
    if (*published) {
        SyncFolder(folder);
        return ERROR_SUCCESS;
    }
    // Losing the race counts as success with *published still false, which sends LoadKey to read
    // the other process's key.
    if (error == EEXIST) {
        return ERROR_SUCCESS;
    }
    win32::PlatformTrace("data protection key %s cannot be created (errno %d)", path.c_str(),
                         error);
    return Win32ErrorFromErrno(error);
}

}  // namespace

DWORD LoadKey(const std::string& folder, const char* name, bool create,
              CryptoPP::SecByteBlock* key) {
    // Drops whatever key the caller's block held, so the early returns below leave it empty.
    key->CleanNew(0);
    if (folder.empty()) {
        return ERROR_PATH_NOT_FOUND;
    }
    const std::string path = folder + "/" + name;
    const DWORD error = ReadKey(path, key);
    // A damaged or refused key file ends here with its error, even when create is set.
    if (error != ERROR_FILE_NOT_FOUND || !create) {
        return error;
    }

    CryptoPP::AutoSeededRandomPool rng;
    CryptoPP::SecByteBlock fresh(kKeySize);
    rng.GenerateBlock(fresh.BytePtr(), fresh.size());
    bool published = false;
    if (const DWORD publishError = PublishKey(folder, path, name, fresh, rng, &published);
        publishError != ERROR_SUCCESS) {
        return publishError;
    }
    if (published) {
        key->swap(fresh);
        return ERROR_SUCCESS;
    }
    // This read is not retried: if the winner's file has vanished again, the caller gets that
    // error.
    return ReadKey(path, key);
}

}  // namespace nubrix::dpapi

/*
 * Protects data under a key kept in a file, for the machine or for one user, and checks that only
 * an unchanged blob of the same scope and key opens again. Each test points the registry store at
 * fresh temporary folders, because the key files lie in them, and the location is reset
 * afterwards. The helpers carry most checks: one makes a blob, one expects it to open to given
 * bytes, one expects a refusal. The first protect creates the key file, and unprotecting never
 * does. The remaining tests cover the key file itself: its mode and size, damage, and several
 * threads creating it at once.
 */
#include "platform/dpapi/dpapi.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/store.h"
#include "platform/win32/errors.h"
#include "tests/support/debug_output_capture.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The flags select the scope, and with it the folder and the name of the key file.
struct ScopeCase {
    const char* name;
    DWORD flags;
    const char* keyFile;
};
const ScopeCase kScopes[] = {
    {"machine", CRYPTPROTECT_UI_FORBIDDEN | CRYPTPROTECT_LOCAL_MACHINE, "machine.key"},
    {"user", CRYPTPROTECT_UI_FORBIDDEN, "user.key"},
};

Bytes ToBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

class DpapiTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_machine = m_dir.File("machine");
        m_user = m_dir.File("user");
        nubrix::registry::SetStoreLocation({m_machine, m_user});
    }
    // The store location outlives the test object, so without the reset later tests would use a
    // deleted folder.
    void TearDown() override { nubrix::registry::ResetStoreLocation(); }

    std::string Folder(const ScopeCase& scope) const {
        return scope.flags & CRYPTPROTECT_LOCAL_MACHINE ? m_machine : m_user;
    }
    std::string KeyPath(const ScopeCase& scope) const {
        return Folder(scope) + "/" + scope.keyFile;
    }

    static Bytes Protect(const Bytes& clear, DWORD flags) {
        Bytes blob;
        // EXPECT and not ASSERT, since a fatal assertion can only return from a void function. On
        // failure the caller goes on with whatever is in the blob.
        EXPECT_TRUE(CryptProtectData(clear.data(), clear.size(), flags, &blob))
            << "error " << GetLastError();
        return blob;
    }
    // Expects the blob to be refused: FALSE, nothing in the output, an error set.
    static void ExpectRefused(const Bytes& blob, DWORD flags) {
        // Filled beforehand, so an empty vector afterwards proves that the call cleared it. The
        // last error is reset for the same reason: a code left by an earlier call must not pass
        // for this one's.
        Bytes out = {1, 2, 3};
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(CryptUnprotectData(blob.data(), blob.size(), flags, &out));
        EXPECT_TRUE(out.empty());
        EXPECT_NE(GetLastError(), ERROR_SUCCESS);
    }
    static void ExpectOpensTo(const Bytes& blob, DWORD flags, const Bytes& clear) {
        Bytes out = {9};
        // The failed ASSERT leaves only this helper, not the test that called it, so loops go on
        // to their next case.
        ASSERT_TRUE(CryptUnprotectData(blob.data(), blob.size(), flags, &out))
            << "error " << GetLastError();
        EXPECT_EQ(out, clear);
    }

    nubrix::test::TempDir m_dir;
    std::string m_machine;
    std::string m_user;
};

TEST_F(DpapiTest, RoundTripsInBothScopes) {
    // Empty data is valid input: it gives a blob that opens to an empty vector, unlike a refusal,
    // which returns FALSE.
    const Bytes clears[] = {{}, ToBytes("p"), ToBytes("s\0e\0c\0r\0e\0t\0"), Bytes(1000, 0xA5)};
    for (const ScopeCase& scope : kScopes) {
        for (const Bytes& clear : clears) {
            SCOPED_TRACE(testing::Message() << scope.name << ", " << clear.size() << " bytes");
            ExpectOpensTo(Protect(clear, scope.flags), scope.flags, clear);
        }
    }
}

TEST_F(DpapiTest, SameDataTwiceGivesDifferentBlobs) {
    const Bytes clear = ToBytes("password");
    const Bytes first = Protect(clear, 0);
    const Bytes second = Protect(clear, 0);
    // Equal blobs would show an observer that two stored values are the same. Both must still
    // open, so whatever differs between them has to travel inside the blob.
    EXPECT_NE(first, second);
    ExpectOpensTo(first, 0, clear);
    ExpectOpensTo(second, 0, clear);
}

TEST_F(DpapiTest, ClearTextNeverAppearsInBlob) {
    const Bytes clear = ToBytes("correct horse battery staple, correct horse battery staple");
    for (const ScopeCase& scope : kScopes) {
        const Bytes blob = Protect(clear, scope.flags);
        // Slides a window of six bytes over the text. Its 58 bytes give the starts 0 to 52, so any
        // clear run of six or more bytes is found. Shorter windows could match random bytes by
        // chance.
        for (std::size_t at = 0; at + 6 <= clear.size(); ++at) {
            EXPECT_EQ(
                std::search(blob.begin(), blob.end(), clear.begin() + at, clear.begin() + at + 6),
                blob.end())
                << scope.name << ": clear bytes from " << at << " show in the blob";
        }
    }
}

TEST_F(DpapiTest, TamperedBlobsAreRefused) {
    const Bytes clear = ToBytes("a password of some length");
    // Blob regions: prefix 0..4, nonce 5..16, ciphertext 17.., tag the last 16 bytes.
    const struct {
        const char* name;
        // Edits a copy of the blob in place. Offsets from the end find the tag whatever the
        // length: in a blob of 58 bytes, size() - 16 is byte 42, the first of the tag, and size()
        // - 17 is byte 41, the last of the ciphertext. With the ciphertext cut off, 17 + 16 = 33
        // bytes remain.
        std::function<void(Bytes&)> tamper;
    } cases[] = {
        {"magic", [](Bytes& b) { b[0] ^= 0x01; }},
        {"version", [](Bytes& b) { b[4] ^= 0x01; }},
        {"nonce first byte", [](Bytes& b) { b[5] ^= 0x01; }},
        {"nonce last byte", [](Bytes& b) { b[16] ^= 0x80; }},
        {"ciphertext first byte", [](Bytes& b) { b[17] ^= 0x01; }},
        {"ciphertext last byte", [](Bytes& b) { b[b.size() - 17] ^= 0x01; }},
        {"tag first byte", [](Bytes& b) { b[b.size() - 16] ^= 0x01; }},
        {"tag last byte", [](Bytes& b) { b.back() ^= 0x01; }},
        {"one byte short", [](Bytes& b) { b.pop_back(); }},
        {"ciphertext cut off", [](Bytes& b) { b.erase(b.begin() + 17, b.end() - 16); }},
        {"only prefix and nonce", [](Bytes& b) { b.resize(17); }},
        {"empty", [](Bytes& b) { b.clear(); }},
        {"byte appended", [](Bytes& b) { b.push_back(0); }},
    };
    for (const ScopeCase& scope : kScopes) {
        const Bytes blob = Protect(clear, scope.flags);
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << scope.name << ": " << c.name);
            // A fresh copy for each case, so that changes do not add up or cancel each other.
            Bytes tampered = blob;
            c.tamper(tampered);
            ExpectRefused(tampered, scope.flags);
        }
        // The untouched blob still opens, so the refusals came from the changes and not from a
        // lost key.
        ExpectOpensTo(blob, scope.flags, clear);
    }
}

TEST_F(DpapiTest, BlobOfOtherScopeIsRefusedEvenUnderTheSameKey) {
    const Bytes clear = ToBytes("shared");
    const Bytes machineBlob = Protect(clear, CRYPTPROTECT_LOCAL_MACHINE);
    const Bytes userBlob = Protect(clear, 0);
    // At this point the two scopes also have different keys, so these refusals alone do not show
    // that the scope is checked.
    ExpectRefused(machineBlob, 0);
    ExpectRefused(userBlob, CRYPTPROTECT_LOCAL_MACHINE);

    // With identical key files only the authenticated scope tells the blobs apart.
    fs::copy_file(m_machine + "/machine.key", m_user + "/user.key",
                  fs::copy_options::overwrite_existing);
    // The machine key was only copied from, so its blob must still open in its own scope.
    ExpectOpensTo(machineBlob, CRYPTPROTECT_LOCAL_MACHINE, clear);
    ExpectRefused(machineBlob, 0);
    // Made after the copy, hence under the same key as the machine scope, and still refused there.
    ExpectRefused(Protect(clear, 0), CRYPTPROTECT_LOCAL_MACHINE);
}

TEST_F(DpapiTest, BlobUnderAnotherKeyIsRefused) {
    const Bytes clear = ToBytes("old key");
    for (const ScopeCase& scope : kScopes) {
        SCOPED_TRACE(scope.name);
        const Bytes blob = Protect(clear, scope.flags);

        // Removes the key along with its folder. The unprotect that follows must fail without
        // making a new key, which could not open the blob anyway.
        fs::remove_all(Folder(scope));
        ExpectRefused(blob, scope.flags);
        EXPECT_FALSE(fs::exists(KeyPath(scope))) << "unprotecting made a key";

        // Protecting, unlike unprotecting, creates the folder and key anew. The old blob stays
        // refused under that key.
        ExpectOpensTo(Protect(clear, scope.flags), scope.flags, clear);  // a new key
        ExpectRefused(blob, scope.flags);

        // This key has the right length, so the refusal cannot come from the damage check and must
        // come from the key being a different one.
        nubrix::test::WriteFileBytes(KeyPath(scope), std::string(32, 'k'));
        ExpectRefused(blob, scope.flags);
    }
}

TEST_F(DpapiTest, KeyFileIsPrivateAndHolds32Bytes) {
    // None of these folders exists yet, nor do their parents, so the first protect has to create
    // the whole chain.
    m_machine = m_dir.File("deep/er/machine");
    m_user = m_dir.File("other/user");
    nubrix::registry::SetStoreLocation({m_machine, m_user});
    for (const ScopeCase& scope : kScopes) {
        SCOPED_TRACE(scope.name);
        Protect(ToBytes("x"), scope.flags);
        // Compared for equality: the file is mode 0600 and its folder 0700, with no further bit
        // set.
        EXPECT_EQ(fs::status(KeyPath(scope)).permissions(),
                  fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(fs::file_size(KeyPath(scope)), 32u);
        EXPECT_EQ(fs::status(Folder(scope)).permissions(), fs::perms::owner_all);
        // Nothing else is left behind, a temporary file least of all.
        const auto entries = std::distance(fs::directory_iterator(Folder(scope)), {});
        EXPECT_EQ(entries, 1);
    }
}

TEST_F(DpapiTest, DamagedKeyFileFailsAndIsKept) {
    const struct {
        const char* name;
        std::string contents;
    } files[] = {
        {"empty", ""}, {"31 bytes", std::string(31, 'k')}, {"33 bytes", std::string(33, 'k')}};
    // The blob is made under a good key, which is then deleted with its folder. It is well formed,
    // so the failures below come from the key file and not from the blob.
    const Bytes someBlob = [this] {
        const Bytes blob = Protect(ToBytes("x"), 0);
        fs::remove_all(m_user);
        return blob;
    }();
    fs::create_directories(m_user);
    nubrix::test::DebugOutputCapture trace;
    const std::string keyPath = m_user + "/user.key";
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        nubrix::test::WriteFileBytes(keyPath, f.contents);
        Bytes out = {1};
        EXPECT_FALSE(CryptProtectData(someBlob.data(), someBlob.size(), 0, &out));
        EXPECT_TRUE(out.empty());
        ExpectRefused(someBlob, 0);
        // The damaged file must keep its bytes. Writing a new key over it would remove the chance
        // of restoring the old one, and with it the values protected by it.
        EXPECT_EQ(nubrix::test::ReadFileBytes(keyPath), f.contents);
        EXPECT_TRUE(trace.Contains("user.key is damaged"));
        // Cleared so that the next file has to produce a message of its own.
        trace.Clear();
    }

    fs::remove(keyPath);
    // A folder in the key's place cannot be read as a key, and it must be neither removed nor
    // replaced.
    fs::create_directory(keyPath);
    ExpectRefused(someBlob, 0);
    Bytes out;
    EXPECT_FALSE(CryptProtectData(someBlob.data(), someBlob.size(), 0, &out));
    EXPECT_TRUE(fs::is_directory(keyPath));

    if (geteuid() != 0) {  // root reads it anyway
        fs::remove(keyPath);
        nubrix::test::WriteFileBytes(keyPath, std::string(32, 'k'));
        fs::permissions(keyPath, fs::perms::none);
        EXPECT_FALSE(CryptProtectData(someBlob.data(), someBlob.size(), 0, &out));
        // Reading is allowed again only so that the test can compare the contents.
        fs::permissions(keyPath, fs::perms::owner_read);
        EXPECT_EQ(nubrix::test::ReadFileBytes(keyPath), std::string(32, 'k'));
    }
}

TEST_F(DpapiTest, ConcurrentFirstUsesAgreeOnOneKey) {
    constexpr int kWorkers = 8;
    // Sized before the threads start: each worker writes to its own element, and no element moves
    // while they run.
    std::vector<Bytes> blobs(kWorkers);
    std::vector<int> results(kWorkers, FALSE);
    std::latch start(kWorkers);
    std::vector<std::thread> workers;
    for (int i = 0; i < kWorkers; ++i) {
        workers.emplace_back([&, i] {
            const Bytes clear(1, static_cast<std::uint8_t>(i));
            // Holds every worker until all eight are ready, so that their first uses of the
            // missing key file overlap.
            start.arrive_and_wait();
            results[i] = CryptProtectData(clear.data(), clear.size(), 0, &blobs[i]);
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    for (int i = 0; i < kWorkers; ++i) {
        ASSERT_TRUE(results[i]) << "worker " << i;
        // Had two workers used different keys, only the one left in the file could open its blobs,
        // and some of these would be refused.
        ExpectOpensTo(blobs[i], 0, Bytes(1, static_cast<std::uint8_t>(i)));
    }
    // Only the key file remains, with no leftovers from the workers that did not get to create it.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_user), {}), 1);
}

TEST_F(DpapiTest, BadArgumentsFail) {
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(CryptProtectData(nullptr, 0, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    Bytes out = {1, 2};
    // Null data is an error only together with a length: here four bytes are claimed and none are
    // given.
    EXPECT_FALSE(CryptProtectData(nullptr, 4, 0, &out));
    EXPECT_TRUE(out.empty());
    out = {1, 2};
    // The 40 bytes claimed exceed the 33 that prefix, nonce and tag need, so the length alone
    // gives no ground for the refusal.
    EXPECT_FALSE(CryptUnprotectData(nullptr, 40, 0, &out));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace

/*
 * Keeps both root paths in one process-wide record behind a mutex. SetHidrawRoots replaces the
 * pair under one lock, while the getters lock separately, so two getter calls are not one
 * snapshot.
 */
#include "platform/hid/hidraw_roots.h"

#include <mutex>

namespace nubrix::hid {
namespace {

struct Roots {
    std::mutex lock;
    std::string classRoot = kDefaultHidrawClassRoot;
    std::string deviceRoot = kDefaultHidrawDeviceRoot;
};

// Built at first use: devices are enumerated while the program's globals are built.
Roots& TheRoots() {
    // The language guarantees that this is built once, even when several threads arrive first
    // together.
    static Roots roots;
    return roots;
}

}  // namespace

void SetHidrawRoots(const std::string& classRoot, const std::string& deviceRoot) {
    Roots& roots = TheRoots();
    std::lock_guard<std::mutex> lock(roots.lock);
    roots.classRoot = classRoot;
    roots.deviceRoot = deviceRoot;
}

void ResetHidrawRoots() {
    SetHidrawRoots(kDefaultHidrawClassRoot, kDefaultHidrawDeviceRoot);
}

std::string HidrawClassRoot() {
    Roots& roots = TheRoots();
    std::lock_guard<std::mutex> lock(roots.lock);
    // The copy is made before the lock is released, so callers hold no reference to shared state.
    return roots.classRoot;
}

std::string HidrawDeviceRoot() {
    Roots& roots = TheRoots();
    std::lock_guard<std::mutex> lock(roots.lock);
    return roots.deviceRoot;
}

}  // namespace nubrix::hid

// The registry file parser on any bytes. A file it accepts must write back as a text
// that parses to the same tree and then writes back unchanged; a file it refuses must
// say why and leave no keys behind. Byte 0 chooses whether the file's first line is
// given (odd) or left to the input (even), so that most inputs reach the sections.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/registry/reg_format.h"

namespace {

using nubrix::registry::RegTreeKey;

constexpr std::string_view kRoot = "HKEY_USERS";

[[noreturn]] void Fail(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "%s %s\n", what, detail.c_str());
    std::abort();
}

// Without recursion, as the store itself walks its trees.
bool SameTree(const RegTreeKey& first, const RegTreeKey& second) {
    std::vector<std::pair<const RegTreeKey*, const RegTreeKey*>> pending{{&first, &second}};
    while (!pending.empty()) {
        const auto [a, b] = pending.back();
        pending.pop_back();
        if (a->Name() != b->Name() || a->AllValues().size() != b->AllValues().size() ||
            a->AllSubkeys().size() != b->AllSubkeys().size()) {
            return false;
        }
        auto value = b->AllValues().begin();
        for (const auto& [folded, mine] : a->AllValues()) {
            if (folded != value->first || mine.name != value->second.name ||
                mine.type != value->second.type || mine.data != value->second.data) {
                return false;
            }
            ++value;
        }
        auto subkey = b->AllSubkeys().begin();
        for (const auto& [folded, mine] : a->AllSubkeys()) {
            if (folded != subkey->first) {
                return false;
            }
            pending.emplace_back(mine.get(), subkey->second.get());
            ++subkey;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    std::string bytes;
    if ((data[0] & 1) != 0) {
        bytes.append(nubrix::registry::kRegistryFileHeader).append("\r\n");
    }
    bytes.append(reinterpret_cast<const char*>(data + 1), size - 1);

    RegTreeKey tree;
    std::string error;
    if (!nubrix::registry::ParseRegistryFile(bytes, kRoot, &tree, &error)) {
        if (error.empty() || tree.HasSubkeys() || !tree.AllValues().empty()) {
            Fail("a refused file without a reason or with keys left:", error);
        }
        return 0;
    }
    const std::string written = nubrix::registry::FormatRegistryFile(tree, kRoot);
    RegTreeKey again;
    if (!nubrix::registry::ParseRegistryFile(written, kRoot, &again, &error)) {
        Fail("the written file does not parse:", error + "\n" + written);
    }
    if (!SameTree(tree, again)) {
        Fail("the written file parses to another tree:\n", written);
    }
    if (nubrix::registry::FormatRegistryFile(again, kRoot) != written) {
        Fail("the written file does not write back unchanged:\n", written);
    }
    return 0;
}

// The registry file format: exact text written, files regedit writes, damaged texts.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>

#include "platform/registry/reg_format.h"
#include "platform/win32/text.h"
#include "tests/platform/registry_fixture.h"

namespace nubrix::test {
namespace {

using registry::ParseRegistryFile;
using registry::RegTreeKey;

// Encodes UTF-8 text as a whole UTF-16 file: the two mark bytes FF FE come first, then
// AppendUtf16Le adds the text behind them. Later tests append more bytes to the result to damage
// it.
std::string Utf16LeWithBom(const std::string& utf8) {
    std::string bytes = "\xFF\xFE";
    text::AppendUtf16Le(utf8, &bytes);
    return bytes;
}

// Takes code units rather than UTF-8, because a lone surrogate cannot be written as valid UTF-8.
// The low byte goes first, so 0xD800 becomes 00 D8.
std::string Utf16Le(const std::u16string& units) {
    std::string bytes;
    for (const char16_t unit : units) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

// One exact-text case: write fills the store through CRegKey, then the named file must equal
// expected byte for byte.
struct GoldenCase {
    const char* name;
    // Runs without access to the fixture; its keys land in the temporary folder because SetUp has
    // already pointed the process's store there.
    std::function<void()> write;
    const char* file;  // below the temporary folder
    const char* expected;
};

// WithParamInterface adds the parameter alone. TestWithParam would bring in a second
// ::testing::Test base beside the one RegistryStoreTest has.
class RegistryGoldenTest : public RegistryStoreTest,
                           public ::testing::WithParamInterface<GoldenCase> {};

TEST_P(RegistryGoldenTest, WritesExactText) {
    // A failed ASSERT inside write returns from that function only, so the file is still compared
    // afterwards.
    GetParam().write();
    EXPECT_EQ(ReadFileBytes(m_dir.File(GetParam().file)), GetParam().expected);
}

// Creates keys and values out of order on purpose. The file must list them sorted without regard
// to case: alpha before Zeta, though 'Z' has the lower character code, and count between Blob and
// Line.
void WriteSortedKeysAndEveryValueForm() {
    CRegKey key;
    // Zeta stays empty and must still get its own section, as must alpha, which exists only as the
    // parent of Beta. The next Create moves the same object on, so the values below all go to
    // alpha\Beta.
    ASSERT_EQ(key.Create(HKEY_USERS, "Zeta"), ERROR_SUCCESS);
    ASSERT_EQ(key.Create(HKEY_USERS, "alpha\\Beta"), ERROR_SUCCESS);
    // Sixty bytes are enough to wrap the hex list twice: 22 bytes fit after the name, 25 on the
    // next line and 13 on the last. Both wrapped lines come to 78 characters with their backslash.
    std::vector<std::uint8_t> blob(60);
    for (std::size_t i = 0; i < blob.size(); ++i) {
        blob[i] = static_cast<std::uint8_t>(i);
    }
    const std::uint8_t qword[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Expandable text is stored unexpanded and written as hex(2): UTF-16 units, low byte first,
    // with the terminating zero, so '%' gives 25,00.
    EXPECT_EQ(key.SetStringValue("Path", "%HOME%\\x", REG_EXPAND_SZ), ERROR_SUCCESS);
    // Text outside ASCII stays readable as quoted UTF-8. When changing these literals, remember
    // that a \x escape swallows every hex digit after it; "pfel" and "n" are fine because 'p' and
    // 'n' are not hex digits.
    EXPECT_EQ(key.SetStringValue("\xC3\x84pfel", "gr\xC3\xBCn"), ERROR_SUCCESS);
    // A line break cannot stand inside a quoted text, so this REG_SZ is written as hex(1): seven
    // characters and the terminator make 16 bytes.
    EXPECT_EQ(key.SetStringValue("Line", "one\ntwo"), ERROR_SUCCESS);
    EXPECT_EQ(key.SetDWORDValue("count", 0x2a), ERROR_SUCCESS);
    EXPECT_EQ(key.SetBinaryValue("Blob", blob.data(), static_cast<ULONG>(blob.size())),
              ERROR_SUCCESS);
    // One byte is not a whole UTF-16 unit, so no quoted text could represent it; hex(1):61 keeps
    // the data exactly as it was given.
    EXPECT_EQ(key.SetValue("Odd", REG_SZ, "a", 1), ERROR_SUCCESS);
    // A type without a notation of its own is written with its number in hex between the
    // parentheses, here hex(b).
    EXPECT_EQ(key.SetValue("Big", 0xb, qword, sizeof(qword)), ERROR_SUCCESS);
    // A null name means the key's default value, written as @ and placed first although it is set
    // last. Quotes and backslashes in the text each get a backslash in front.
    EXPECT_EQ(key.SetStringValue(nullptr, "quote \" and back\\slash"), ERROR_SUCCESS);
}

// An empty path opens the root itself, whose section has no subkey part. The empty value name set
// last is again the default value, so @ comes before x.
void WriteRootValue() {
    CRegKey key;
    ASSERT_EQ(key.Create(HKEY_CURRENT_USER, ""), ERROR_SUCCESS);
    EXPECT_EQ(key.SetDWORDValue("x", 1), ERROR_SUCCESS);
    EXPECT_EQ(key.SetStringValue("", ""), ERROR_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(
    Files, RegistryGoldenTest,
    ::testing::Values(
        GoldenCase{"SortedKeysAndEveryValueForm", WriteSortedKeysAndEveryValueForm,
                   "machine/HKEY_USERS.reg",
                   "Windows Registry Editor Version 5.00\n"
                   "\n"
                   "[HKEY_USERS\\alpha]\n"
                   "\n"
                   "[HKEY_USERS\\alpha\\Beta]\n"
                   "@=\"quote \\\" and back\\\\slash\"\n"
                   "\"Big\"=hex(b):01,02,03,04,05,06,07,08\n"
                   "\"Blob\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,"
                   "14,15,\\\n"
                   "  16,17,18,19,1a,1b,1c,1d,1e,1f,20,21,22,23,24,25,26,27,28,29,2a,2b,2c,2d,"
                   "2e,\\\n"
                   "  2f,30,31,32,33,34,35,36,37,38,39,3a,3b\n"
                   "\"count\"=dword:0000002a\n"
                   "\"Line\"=hex(1):6f,00,6e,00,65,00,0a,00,74,00,77,00,6f,00,00,00\n"
                   "\"Odd\"=hex(1):61\n"
                   "\"Path\"=hex(2):25,00,48,00,4f,00,4d,00,45,00,25,00,5c,00,78,00,00,00\n"
                   "\"\xC3\x84pfel\"=\"gr\xC3\xBCn\"\n"
                   "\n"
                   "[HKEY_USERS\\Zeta]\n"
                   "\n"},
        GoldenCase{"ValuesOfTheRootItself", WriteRootValue, "user/HKEY_CURRENT_USER.reg",
                   "Windows Registry Editor Version 5.00\n"
                   "\n"
                   "[HKEY_CURRENT_USER]\n"
                   "@=\"\"\n"
                   "\"x\"=dword:00000001\n"
                   "\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A profile as regedit exports it: CRLF line ends, hex lists wrapped, keys whose
// parents have no section of their own, another spelling of the names.
constexpr const char* kRegeditExport =
    "Windows Registry Editor Version 5.00\r\n"
    "\r\n"
    "[HKEY_USERS\\.DEFAULT\\Software\\Quillon\\Nubrix\\Default]\r\n"
    "\"ServerIPAddress\"=\"10.0.0.1\"\r\n"
    "\"DataIpPort\"=dword:000003E8\r\n"
    "\"Blob\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\\\r\n"
    "  16,17,18\r\n"
    "\"Path\"=hex(2):25,00,41,00,25,00,00,00\r\n"
    "@=\"default\"\r\n"
    "\r\n"
    "[HKEY_USERS\\.DEFAULT\\Software\\Quillon\\Nubrix\\Default\\000]\r\n"
    "\"UserName\"=\"Zo\xC3\xAB\"\r\n"
    "\r\n";

// The bytes are a std::string because UTF-16 text is full of zero bytes, at which a plain C string
// would end.
struct EncodingCase {
    const char* name;
    std::string bytes;
};

class RegistryEncodingTest : public RegistryStoreTest,
                             public ::testing::WithParamInterface<EncodingCase> {};

// The same assertions run for each encoding, so the byte order mark, or its absence, must not
// change a single value read.
TEST_P(RegistryEncodingTest, ReadsRegeditExport) {
    // The file is planted before the store has written anything, so the machine folder may not
    // exist yet.
    std::filesystem::create_directories(m_machine);
    WriteFileBytes(UsersFile(), GetParam().bytes);

    CRegKey key;
    // Spelled differently from the file in four of its five parts: key names, like the value name
    // queried below, match without regard to case.
    ASSERT_EQ(key.Open(HKEY_USERS, ".Default\\software\\QUILLON\\Nubrix\\default"), ERROR_SUCCESS);
    std::string text;
    ULONG chars = 50;
    EXPECT_EQ(key.QueryStringValue("serveripaddress", &text, &chars), ERROR_SUCCESS);
    EXPECT_EQ(text, "10.0.0.1");
    DWORD port = 0;
    EXPECT_EQ(key.QueryDWORDValue("DataIpPort", port), ERROR_SUCCESS);
    EXPECT_EQ(port, 1000u);
    std::vector<std::uint8_t> blob;
    EXPECT_EQ(key.QueryBinaryValue("Blob", &blob), ERROR_SUCCESS);
    // 22 bytes stand before the continuation and 3 after it. Indices 21 and 24 are the last byte
    // of each line, so a byte lost or doubled at the join shows up.
    ASSERT_EQ(blob.size(), 25u);
    EXPECT_EQ(blob[21], 0x15);
    EXPECT_EQ(blob[24], 0x18);
    // The count is the room in UTF-16 units on the way in and the length used, terminator
    // included, on the way out, so it is set again before each query. "%A%" leaves 4, too little
    // for "default", which needs 8.
    chars = 50;
    EXPECT_EQ(key.QueryStringValue("Path", &text, &chars), ERROR_SUCCESS);
    EXPECT_EQ(text, "%A%");
    chars = 50;
    EXPECT_EQ(key.QueryStringValue(nullptr, &text, &chars), ERROR_SUCCESS);
    EXPECT_EQ(text, "default");

    CRegKey child;
    ASSERT_EQ(child.Open(key, "000"), ERROR_SUCCESS);
    chars = 21;
    EXPECT_EQ(child.QueryStringValue("UserName", &text, &chars), ERROR_SUCCESS);
    EXPECT_EQ(text, "Zo\xC3\xAB");
    CRegKey parent;
    // This key has no section of its own in the export; it exists because reading a deeper key
    // creates its parents.
    EXPECT_EQ(parent.Open(HKEY_USERS, ".DEFAULT\\Software\\Quillon"), ERROR_SUCCESS);

    // The next change writes the file back as UTF-8 without byte order mark.
    EXPECT_EQ(child.SetDWORDValue("AutomaticLogin", 1), ERROR_SUCCESS);
    // The match includes the line end, so it also proves that the CRLF of the export became a
    // plain line feed.
    EXPECT_TRUE(ReadFileBytes(UsersFile()).starts_with("Windows Registry Editor Version 5.00\n"));
    EXPECT_TRUE(RegistryTraceLines::Take().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, RegistryEncodingTest,
    ::testing::Values(EncodingCase{"Utf16LeWithBom", Utf16LeWithBom(kRegeditExport)},
                      EncodingCase{"Utf8WithBom", std::string("\xEF\xBB\xBF") + kRegeditExport},
                      EncodingCase{"Utf8", kRegeditExport}),
    [](const auto& info) { return std::string(info.param.name); });

// The parameters are the texts themselves. They hold characters not allowed in test names, so the
// instances are left with their default numbers.
class RegistryRoundTripTest : public RegistryStoreTest,
                              public ::testing::WithParamInterface<const char*> {};

TEST_P(RegistryRoundTripTest, TextAndNameComeBackFromTheFile) {
    const std::string awkward = GetParam();
    // A key name holds anything but the separator.
    std::string keyName = awkward;
    // A backslash would split the name into levels: "C:\path\" is used as the single key name
    // "C:/path/". The value name and the text keep their backslashes.
    std::replace(keyName.begin(), keyName.end(), '\\', '/');
    {
        CRegKey key;
        ASSERT_EQ(key.Create(HKEY_USERS, "Round\\" + keyName), ERROR_SUCCESS);
        EXPECT_EQ(key.SetStringValue(awkward.c_str(), awkward), ERROR_SUCCESS);
        EXPECT_EQ(key.SetStringValue("expand", awkward, REG_EXPAND_SZ), ERROR_SUCCESS);
    }
    // Without this the reads below could be answered from memory and would prove nothing about the
    // file.
    ForgetCache();
    CRegKey key;
    ASSERT_EQ(key.Open(HKEY_USERS, "Round\\" + keyName), ERROR_SUCCESS);
    for (const char* name : {awkward.c_str(), "expand"}) {
        std::string text = "unchanged";
        ULONG chars = 100;
        EXPECT_EQ(key.QueryStringValue(name, &text, &chars), ERROR_SUCCESS) << name;
        EXPECT_EQ(text, awkward);
        // Counts UTF-16 units, not bytes or characters, plus the terminator: "[x]" gives 4, and
        // the emoji in the mixed text counts as two units.
        EXPECT_EQ(chars, text::Utf16Length(awkward) + 1);
    }
    EXPECT_TRUE(RegistryTraceLines::Take().empty());
}

// Each text imitates the file's own syntax or tempts a reader to trim it. "C:\path\" puts a
// backslash right before the closing quote, and the last one puts a ']' and a quoted text inside a
// key line.
INSTANTIATE_TEST_SUITE_P(Texts, RegistryRoundTripTest,
                         ::testing::Values("say \"hi\"", "C:\\path\\", "\\\\", "\"", "[x]",
                                           "Z\xC3\xBCrich \xE2\x80\x93 \xE6\x9D\xB1\xE4\xBA\xAC "
                                           "\xF0\x9F\x98\x80",
                                           " lead and trail ", "=@;", "x]=\"y\""));

TEST_F(RegistryStoreTest, TextsWithLineBreaksAndEmptyTextRoundTrip) {
    // Names cannot hold control characters; texts can, and go to the file as hex(1).
    const std::string texts[] = {"one\ntwo", "cr\r\n", "tab\there", ""};
    {
        CRegKey key;
        ASSERT_EQ(key.Create(HKEY_USERS, "Lines"), ERROR_SUCCESS);
        for (std::size_t i = 0; i < std::size(texts); ++i) {
            EXPECT_EQ(key.SetStringValue(std::to_string(i).c_str(), texts[i]), ERROR_SUCCESS);
        }
        // The name is refused when it is set, since a line break in it would split the value's
        // line in the file.
        EXPECT_EQ(key.SetStringValue("bad\nname", "x"), ERROR_INVALID_PARAMETER);
    }
    ForgetCache();
    CRegKey key;
    ASSERT_EQ(key.Open(HKEY_USERS, "Lines"), ERROR_SUCCESS);
    for (std::size_t i = 0; i < std::size(texts); ++i) {
        // Filled beforehand so that the empty text, once read, differs from an output the query
        // never touched.
        std::string text = "unchanged";
        ULONG chars = 100;
        EXPECT_EQ(key.QueryStringValue(std::to_string(i).c_str(), &text, &chars), ERROR_SUCCESS);
        EXPECT_EQ(text, texts[i]);
    }
}

// The error is compared as a whole, so rewording a parser message means changing its case here
// too.
struct DamageCase {
    const char* name;
    std::string bytes;
    const char* error;
};

// GoogleTest finds this by argument lookup and prints the short name instead of the raw bytes of
// the struct.
void PrintTo(const DamageCase& c, std::ostream* out) {
    *out << c.name;
}

// Needs no store: the parser works on text in memory.
class RegistryDamagedTextTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(RegistryDamagedTextTest, NamesTheProblemAndItsLine) {
    RegTreeKey root;
    std::string error;
    EXPECT_FALSE(ParseRegistryFile(GetParam().bytes, "HKEY_USERS", &root, &error));
    EXPECT_EQ(error, GetParam().error);
    EXPECT_FALSE(root.HasSubkeys());
}

#define HEADER "Windows Registry Editor Version 5.00\n\n"
// A key name repeated as one path, "\\name\\name...".
std::string Nested(const std::string& name, int levels) {
    std::string path;
    for (int i = 0; i < levels; ++i) {
        path += "\\" + name;
    }
    return path;
}
// An array rather than a pointer, so that sizeof counts past the NUL in the middle; the case below
// subtracts one for the literal's own terminator.
constexpr char kWithNul[] = HEADER "[HKEY_USERS\\a]\n\"x\"=\"a\0\"\n";
// The size cases sit one past their limit: 256 characters in a key name against 255, 513 levels
// against 512, 16384 in a value name against 16383. Some inputs hold a second problem, and the
// expected text fixes which one is reported: "dword:1" is too short, yet the missing key or the
// long name wins. A continued list is reported at the line where it starts, also when the last
// line end is missing. The two UTF-16 errors carry no line number.
INSTANTIATE_TEST_SUITE_P(
    Texts, RegistryDamagedTextTest,
    ::testing::Values(
        DamageCase{"Empty", "",
                   "line 1: the first line is not \"Windows Registry Editor "
                   "Version 5.00\""},
        DamageCase{"Regedit4", "REGEDIT4\n\n[HKEY_USERS\\a]\n",
                   "line 1: the first line is not \"Windows Registry Editor Version 5.00\""},
        DamageCase{"ValueBeforeKey", HEADER "\"a\"=dword:1\n",
                   "line 3: a value before the first key"},
        DamageCase{"OtherRoot", HEADER "[HKEY_USERS\\a]\n\n[HKEY_CURRENT_USER\\b]\n",
                   "line 5: a key outside HKEY_USERS"},
        DamageCase{"EmptyKeyName", HEADER "[HKEY_USERS\\a\\\\b]\n", "line 3: an empty key name"},
        DamageCase{"UnclosedKey", HEADER "[HKEY_USERS\\a\n",
                   "line 3: a key line without its closing ']'"},
        DamageCase{"BadDword", HEADER "[HKEY_USERS\\a]\n\"x\"=dword:0000000z\n",
                   "line 4: a dword that is not 8 hex digits"},
        DamageCase{"LongDword", HEADER "[HKEY_USERS\\a]\n\"x\"=dword:123456789\n",
                   "line 4: a dword that is not 8 hex digits"},
        // A file cut inside a dword: what is left would read as another number.
        DamageCase{"CutDword", HEADER "[HKEY_USERS\\a]\n\"DataIpPort\"=dword:000003\n",
                   "line 4: a dword that is not 8 hex digits"},
        DamageCase{"CutText", HEADER "[HKEY_USERS\\a]\n\"x\"=\"10.0.0.1\"",
                   "line 4: the last line has no line end: the file was cut short"},
        DamageCase{"CutHexList", HEADER "[HKEY_USERS\\a]\n\"x\"=hex:01,02,03,0",
                   "line 4: the last line has no line end: the file was cut short"},
        DamageCase{"CutCrlf", HEADER "[HKEY_USERS\\a]\r\n\"x\"=dword:00000001\r",
                   "line 4: the last line has no line end: the file was cut short"},
        DamageCase{"BadHexByte", HEADER "[HKEY_USERS\\a]\n\"x\"=hex:01,2g\n",
                   "line 4: \"2g\" is not a hex byte"},
        DamageCase{"ContinuedPastTheEnd", HEADER "[HKEY_USERS\\a]\n\"x\"=hex:01,\\",
                   "line 4: the file ends inside a continued hex list"},
        DamageCase{"ContinuedPastTheLastLine", HEADER "[HKEY_USERS\\a]\n\"x\"=hex:01,02,\\\n",
                   "line 4: the file ends inside a continued hex list"},
        DamageCase{"ContinuedPastTheLastCrlfLine",
                   HEADER "[HKEY_USERS\\a]\r\n\"x\"=hex(2):41,00,\\\r\n",
                   "line 4: the file ends inside a continued hex list"},
        DamageCase{"KeyNameOf256Characters",
                   HEADER "[HKEY_USERS\\a" + Nested(std::string(256, 'k'), 1) + "]\n",
                   "line 3: a key name longer than 255 characters"},
        DamageCase{"KeyOf513Levels", HEADER "[HKEY_USERS" + Nested("k", 513) + "]\n",
                   "line 3: a key more than 512 levels deep"},
        // 200 KB whose tree, once in memory, overflowed the stack when freed.
        DamageCase{"KeyOf100000Levels", HEADER "[HKEY_USERS" + Nested("k", 100000) + "]\n",
                   "line 3: a key more than 512 levels deep"},
        DamageCase{"ValueNameOf16384Characters",
                   HEADER "[HKEY_USERS\\a]\n\"" + std::string(16384, 'v') + "\"=dword:1\n",
                   "line 4: a value name longer than 16383 characters"},
        DamageCase{"UnterminatedText", HEADER "[HKEY_USERS\\a]\n\"x\"=\"abc\n",
                   "line 4: a text without its closing quote"},
        DamageCase{"UnknownEscape", HEADER "[HKEY_USERS\\a]\n\"x\"=\"a\\nb\"\n",
                   "line 4: a backslash that escapes neither \\ nor \""},
        DamageCase{"Deletion", HEADER "[HKEY_USERS\\a]\n\"x\"=-\n",
                   "line 4: a value that is neither \"text\", dword: nor hex"},
        DamageCase{"Stray", HEADER "[HKEY_USERS\\a]\nx=1\n", "line 4: neither a key nor a value"},
        DamageCase{"InvalidUtf8", HEADER "[HKEY_USERS\\a]\n\"x\"=\"\xC3(\"\n",
                   "line 4: invalid UTF-8"},
        DamageCase{"NulCharacter", std::string(kWithNul, sizeof(kWithNul) - 1),
                   "line 4: a NUL character"},
        DamageCase{"Utf16OddLength", Utf16LeWithBom(HEADER) + "x", "UTF-16 text of odd length"},
        DamageCase{"Utf16LoneSurrogate",
                   Utf16LeWithBom(HEADER "[HKEY_USERS\\") + Utf16Le(u"\xD800]\n"),
                   "UTF-16 text with a lone surrogate"}),
    [](const auto& info) { return std::string(info.param.name); });
#undef HEADER

// Builds the tree with MakeKey directly, since the parser refuses more than 512 levels and could
// not produce one this deep.
TEST(RegistryTreeTest, DeepTreeIsFreedWithoutRecursion) {
    auto root = std::make_unique<RegTreeKey>();
    // The parentheses matter: this is 200000 parts, each "k", so every key has a single child and
    // the depth equals the count.
    registry::KeyPath path(200000, "k");
    bool added = false;
    registry::MakeKey(*root, path, &added);
    ASSERT_TRUE(added);
    root.reset();  // a recursive destructor overflows the stack here
}

}  // namespace
}  // namespace nubrix::test

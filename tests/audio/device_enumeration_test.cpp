/*
 * Runs the device listing, the name lookup and the name list against a scripted audio backend, and
 * checks results, names and trace text. Table rows describe endpoints and the failures to inject;
 * the fixture installs the backend, and each test scripts it before making the call under test.
 * Debug output is captured, since the trace is what tells one failed step from another. The list's
 * own limits and search rules are tested at the end without a backend.
 */
#include "audio/device/device_enumeration.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/coreaudio/com.h"
#include "tests/fakes/scripted_audio/scripted_backend.h"
#include "tests/support/debug_output_capture.h"

namespace {

using nubrix::coreaudio::InstallScriptedAudioBackend;
using nubrix::coreaudio::ScriptedAudioBackend;
using nubrix::coreaudio::ScriptedEndpoint;
using nubrix::coreaudio::SetAudioBackend;
using nubrix::test::DebugOutputCapture;

// The prefix keeps a capture and a render endpoint of the same name apart by id. Two endpoints
// with the same name and direction would share one.
ScriptedEndpoint Capture(const std::string& name) {
    return {.id = "in:" + name, .flow = eCapture, .friendlyName = name};
}

ScriptedEndpoint Render(const std::string& name) {
    return {.id = "out:" + name, .flow = eRender, .friendlyName = name};
}

// A test name from a case title.
std::string TestName(const char* title) {
    // Googletest accepts only letters, digits and underscores in these names and needs them
    // unique, so titles must still differ once spaces and punctuation are gone: "no id" becomes
    // "NoId".
    std::string name;
    bool upper = true;
    for (const char* p = title; *p != 0; ++p) {
        // The cast matters because isalnum and toupper are undefined for negative char values
        // other than EOF.
        if (std::isalnum(static_cast<unsigned char>(*p))) {
            name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*p))) : *p;
            upper = false;
        } else {
            upper = true;
        }
    }
    return name;
}

// Works on its own copy and returns it, so a table row can alter one field of an endpoint in
// place.
template <typename Change>
ScriptedEndpoint With(ScriptedEndpoint endpoint, Change change) {
    change(endpoint);
    return endpoint;
}

// Rebuilds the list in index order. An entry whose name is not in `known` stays an empty string,
// so it still upsets a comparison.
std::vector<std::string> Names(const CFilterList& list, const std::vector<std::string>& known) {
    // The list has no getter for names: recover them by searching for the known ones.
    std::vector<std::string> names(static_cast<std::size_t>(list.GetCount()));
    for (const std::string& name : known) {
        // Searching on from at + 1 finds duplicates too. After a match in the last slot the start
        // equals the count, and Find must then return -1 to end the loop.
        for (int at = list.Find(-1, name.c_str()); at >= 0; at = list.Find(at + 1, name.c_str())) {
            names[static_cast<std::size_t>(at)] = name;
        }
    }
    return names;
}

class ScriptedBackendTest : public ::testing::Test {
protected:
    ScriptedBackendTest() : m_backend(InstallScriptedAudioBackend()) {}
    // The backend is installed globally, so it is removed here to keep one test's endpoints out of
    // the next.
    ~ScriptedBackendTest() override { SetAudioBackend(nullptr); }

    std::shared_ptr<ScriptedAudioBackend> m_backend;
    DebugOutputCapture m_trace;
};

// The three results after `dataFlow` are injected at successive steps: creating the enumerator,
// listing the endpoints and counting them. `expectedTraces` are pieces of text that must appear;
// other output is not checked, and an empty list checks nothing.
struct EnumCase {
    const char* title;
    std::vector<ScriptedEndpoint> endpoints;
    // 1 lists capture endpoints, 0 render endpoints.
    int dataFlow;
    HRESULT createResult;
    HRESULT enumResult;
    HRESULT countResult;
    HRESULT expectedResult;
    std::vector<std::string> expectedNames;
    std::vector<std::string> expectedTraces;
};

void PrintTo(const EnumCase& c, std::ostream* out) {
    *out << c.title;
}

// The literal is unsigned and too large for a signed HRESULT, hence the cast. Its top bit is set,
// which marks a failure.
constexpr HRESULT kFailure = static_cast<HRESULT>(0x80070015u);

// A row injects at most one failure, so its trace names the step that failed. An endpoint whose
// name is not text does not stop the walk, but one that can't be fetched does: with index 1
// failing, "Microphone" is kept, "Stereo Mix" is never reached and the result is still S_OK.
const EnumCase kEnumCases[] = {
    {"capture endpoints in enumeration order",
     {Render("Speakers"), Capture("Microphone"), Capture("Line In")},
     1,
     S_OK,
     S_OK,
     S_OK,
     S_OK,
     {"Microphone", "Line In"},
     {"EnumFiltersToList: GetDeviceName: Name: 'Microphone'\n",
      "EnumFiltersToList: GetDeviceName: Name: 'Line In'\n"}},
    {"render endpoints only",
     {Render("Speakers"), Capture("Microphone"), Render("Headphones")},
     0,
     S_OK,
     S_OK,
     S_OK,
     S_OK,
     {"Speakers", "Headphones"},
     {}},
    {"a name that is not text is listed as Unknown",
     {Capture("Microphone"), With(Capture("x"), [](auto& e) { e.friendlyName.reset(); })},
     1,
     S_OK,
     S_OK,
     S_OK,
     S_OK,
     {"Microphone", "Unknown"},
     {}},
    {"enumerator cannot be created",
     {Capture("Microphone")},
     1,
     kFailure,
     S_OK,
     S_OK,
     kFailure,
     {},
     {"EnumFiltersToList: CoCreateInstance: 0x80070015\n"}},
    {"endpoints cannot be listed",
     {Capture("Microphone")},
     1,
     S_OK,
     kFailure,
     S_OK,
     kFailure,
     {},
     {"EnumFiltersToList: EnumAudioEndpoints: Unable to retrieve device collection: 80070015\n"}},
    {"endpoints cannot be counted",
     {Capture("Microphone")},
     1,
     S_OK,
     S_OK,
     kFailure,
     kFailure,
     {},
     {"EnumFiltersToList: GetCount: Unable to get device collection length: 80070015\n"}},
    {"unreadable endpoint ends the walk and keeps the names before it",
     {Capture("Microphone"), With(Capture("Line In"), [](auto& e) { e.itemResult = kFailure; }),
      Capture("Stereo Mix")},
     1,
     S_OK,
     S_OK,
     S_OK,
     S_OK,
     {"Microphone"},
     {"GetDeviceName: Unable to get device 1: 80070015\n",
      "EnumFiltersToList: GetDeviceName: Name not found\n"}},
};

class EnumFiltersToListCases : public ScriptedBackendTest,
                               public ::testing::WithParamInterface<EnumCase> {};

TEST_P(EnumFiltersToListCases, ListsNamesAndReportsFailures) {
    const EnumCase& c = GetParam();
    for (const ScriptedEndpoint& endpoint : c.endpoints) {
        m_backend->AddEndpoint(endpoint);
    }
    m_backend->SetCreateEnumeratorResult(c.createResult);
    m_backend->SetEnumAudioEndpointsResult(c.enumResult);
    m_backend->SetGetCountResult(c.countResult);

    CFilterList list;
    EXPECT_EQ(EnumFiltersToList(c.dataFlow, list), c.expectedResult);

    // Holds the names used in the table, including those a row expects to be left out, and the
    // fallback "Unknown".
    std::vector<std::string> known = {"Speakers", "Headphones", "Microphone",
                                      "Line In",  "Stereo Mix", "Unknown"};
    // Checked for failing rows as well: a failure before the walk must leave the list empty.
    EXPECT_EQ(Names(list, known), c.expectedNames);
    for (const std::string& trace : c.expectedTraces) {
        EXPECT_TRUE(m_trace.Contains(trace)) << trace;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, EnumFiltersToListCases, ::testing::ValuesIn(kEnumCases),
                         [](const auto& info) { return TestName(info.param.title); });

TEST_F(ScriptedBackendTest, FindMatchesExactlyAfterEnumeration) {
    m_backend->AddEndpoint(Capture("Microphone"));
    m_backend->AddEndpoint(Capture("Line In"));
    CFilterList list;
    ASSERT_EQ(EnumFiltersToList(1, list), S_OK);
    EXPECT_EQ(list.Find(-1, "Line In"), 1);
    EXPECT_EQ(list.Find(-1, "line in"), -1);
}

// Enumeration adds to whatever the list holds, so a caller that refreshes a list must release it
// first or get each device twice.
TEST_F(ScriptedBackendTest, SecondEnumerationAppendsUntilReleased) {
    m_backend->AddEndpoint(Capture("Microphone"));
    m_backend->AddEndpoint(Capture("Line In"));
    CFilterList list;
    ASSERT_EQ(EnumFiltersToList(1, list), S_OK);
    ASSERT_EQ(EnumFiltersToList(1, list), S_OK);
    EXPECT_EQ(Names(list, {"Microphone", "Line In"}),
              (std::vector<std::string>{"Microphone", "Line In", "Microphone", "Line In"}));

    ReleaseFilterListMonikers(list);
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.Find(-1, "Microphone"), -1);
    ASSERT_EQ(EnumFiltersToList(1, list), S_OK);
    EXPECT_EQ(list.GetCount(), 2);
}

// An empty `expected` means no name is returned. A null `expectedTrace` means the trace is not
// checked, not that it must be silent.
struct NameCase {
    const char* title;
    ScriptedEndpoint endpoint;
    std::optional<std::string> expected;
    const char* expectedTrace;
};

void PrintTo(const NameCase& c, std::ostream* out) {
    *out << c.title;
}

const std::string kEmoji = "\xF0\x9F\x8E\xA4";  // two UTF-16 units

std::string Repeat(const std::string& text, int times) {
    std::string result;
    for (int i = 0; i < times; ++i) {
        result += text;
    }
    return result;
}

// The limit is 127 UTF-16 units, not bytes or characters: 63 emoji and an "a" make 63 * 2 + 1 =
// 127 and fit, while 64 emoji make 128 and do not. A name over the limit is refused, not cut
// short.
const NameCase kNameCases[] = {
    {"127 characters fit", Capture(std::string(127, 'n')), std::string(127, 'n'), nullptr},
    {"128 characters do not", Capture(std::string(128, 'n')), std::nullopt,
     "GetDeviceName: Unable to format friendly name for device 0 : 8007007a\n"},
    {"127 UTF-16 units of 4-byte characters fit", Capture(Repeat(kEmoji, 63) + "a"),
     Repeat(kEmoji, 63) + "a", nullptr},
    {"128 UTF-16 units do not", Capture(Repeat(kEmoji, 64)), std::nullopt,
     "GetDeviceName: Unable to format friendly name for device 0 : 8007007a\n"},
    {"text of other scripts is kept", Capture("Mikrofon (Gerät \xC3\xA4)"),
     "Mikrofon (Gerät \xC3\xA4)", nullptr},
    {"no id", With(Capture("Microphone"), [](auto& e) { e.idResult = kFailure; }), std::nullopt,
     "GetDeviceName: Unable to get device 0 id: 80070015\n"},
    {"no property store",
     With(Capture("Microphone"), [](auto& e) { e.propertyStoreResult = kFailure; }), std::nullopt,
     "GetDeviceName: Unable to open device 0 property store: 80070015\n"},
    {"no friendly name",
     With(Capture("Microphone"), [](auto& e) { e.friendlyNameResult = kFailure; }), std::nullopt,
     "GetDeviceName: Unable to retrieve friendly name for device 0 : 80070015\n"},
};

class GetDeviceNameCases : public ScriptedBackendTest,
                           public ::testing::WithParamInterface<NameCase> {};

TEST_P(GetDeviceNameCases, ReturnsTheNameOrNothing) {
    const NameCase& c = GetParam();
    m_backend->AddEndpoint(c.endpoint);
    // The collection is fetched directly so that GetDeviceName is tested apart from the listing.
    // The assertions end the test before a null collection could be dereferenced.
    std::unique_ptr<IMMDeviceEnumerator> enumerator;
    ASSERT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, &enumerator), S_OK);
    std::unique_ptr<IMMDeviceCollection> collection;
    ASSERT_EQ(enumerator->EnumAudioEndpoints(eCapture, DEVICE_STATE_ACTIVE, &collection), S_OK);

    EXPECT_EQ(GetDeviceName(*collection, 0), c.expected);
    if (c.expectedTrace != nullptr) {
        EXPECT_TRUE(m_trace.Contains(c.expectedTrace)) << c.expectedTrace;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, GetDeviceNameCases, ::testing::ValuesIn(kNameCases),
                         [](const auto& info) { return TestName(info.param.title); });

TEST(FilterListTest, HoldsAtMost200Names) {
    DebugOutputCapture trace;
    CFilterList list;
    for (int i = 0; i < CFilterList::kMaxNames; ++i) {
        // Add returns the index of the new entry, so the accepted names get 0 to 199.
        ASSERT_EQ(list.Add(("Device " + std::to_string(i)).c_str()), i);
    }
    EXPECT_FALSE(trace.Contains("CFilterList overflow!"));
    // The 201st name is refused with -1 and a trace, and the entries already held stay as they
    // were.
    EXPECT_EQ(list.Add("Device 200"), -1);
    EXPECT_EQ(list.GetCount(), 200);
    EXPECT_TRUE(trace.Contains("CFilterList overflow!\n"));
    EXPECT_EQ(list.Find(-1, "Device 200"), -1);
    EXPECT_EQ(list.Find(-1, "Device 199"), 199);
}

TEST(FilterListTest, FindStartsAtTheGivenIndex) {
    CFilterList list;
    list.Add("Speakers");
    list.Add("Headphones");
    list.Add("Speakers");
    // The start index is included in the search: from 0 the match is entry 0 itself, from 1 it is
    // entry 2. -1 also starts at the front, and 3 is past the last entry.
    EXPECT_EQ(list.Find(-1, "Speakers"), 0);
    EXPECT_EQ(list.Find(0, "Speakers"), 0);
    EXPECT_EQ(list.Find(1, "Speakers"), 2);
    EXPECT_EQ(list.Find(3, "Speakers"), -1);
    EXPECT_EQ(list.Find(-1, "Speaker"), -1);
}

}  // namespace

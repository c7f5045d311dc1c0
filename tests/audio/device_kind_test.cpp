// How a stored device text is read: which kind of device it names, which ASIO driver,
// and an older version's output name.
#include "audio/device/device_kind.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// "(None)" counts anywhere in the text and wins over the ASIO mark, the telephone interface must
// match whole and in its exact case, and "ASIO" counts in capitals only. What matches none of
// these, the empty text included, is an endpoint.
TEST(AudioDeviceKindTest, KindByText) {
    struct Case {
        std::string text;
        AudioDeviceKind kind;
    } cases[] = {
        {"(None)", AudioDeviceKind::kNone},
        {"Mic (None) 2", AudioDeviceKind::kNone},
        {"(None) ASIO", AudioDeviceKind::kNone},  // no device before any driver
        {"Dialogic Telephone Interface", AudioDeviceKind::kTelephone},
        {"dialogic telephone interface", AudioDeviceKind::kEndpoint},
        {"Dialogic Telephone Interface 2", AudioDeviceKind::kEndpoint},
        {"JACK (ASIO)", AudioDeviceKind::kAsio},
        {"Focusrite USB ASIO", AudioDeviceKind::kAsio},
        {"asio4all", AudioDeviceKind::kEndpoint},
        {"Speakers", AudioDeviceKind::kEndpoint},
        {"", AudioDeviceKind::kEndpoint},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AudioDeviceKindOf(c.text), c.kind) << "'" << c.text << "'";
    }
}

// A driver with "ASIO" in capitals in its name is listed as it is; the others get " (ASIO)" added,
// so "asio4all" becomes "asio4all (ASIO)". Cutting that mark gives the driver back, and the listed
// name must read as an ASIO device.
TEST(AudioDeviceKindTest, AsioDriversAsListedAndBack) {
    struct Case {
        std::string driver;
        std::string listed;
    } cases[] = {
        {"JACK", "JACK (ASIO)"},
        {"Focusrite USB ASIO", "Focusrite USB ASIO"},
        {"ASIO4ALL v2", "ASIO4ALL v2"},
        {"asio4all", "asio4all (ASIO)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AsioDeviceNameOf(c.driver), c.listed) << c.driver;
        EXPECT_EQ(AsioDriverNameOf(c.listed), c.driver) << c.listed;
        EXPECT_EQ(AudioDeviceKindOf(c.listed), AudioDeviceKind::kAsio) << c.listed;
    }
    // Only the first mark is cut, wherever it stands.
    EXPECT_EQ(AsioDriverNameOf("A (ASIO) (ASIO)"), "A (ASIO)");
    // The mark goes together with the space before it, so one space is left between "Card" and
    // "2".
    EXPECT_EQ(AsioDriverNameOf("Card (ASIO) 2"), "Card 2");
}

// The prefix is matched with its case and its trailing space, wherever it stands. The returned
// flag is needed beside the name: "DirectSound: " and "" both leave an empty name, but only the
// first was cut.
TEST(AudioDeviceKindTest, DirectSoundPrefixIsCutOnce) {
    struct Case {
        std::string stored;
        std::string name;
        bool cut;
    } cases[] = {
        {"DirectSound: Speakers", "Speakers", true},
        {"DirectSound: ", "", true},
        {"DirectSound: DirectSound: Speakers", "DirectSound: Speakers", true},
        {"USB DirectSound: Speakers", "USB Speakers", true},
        {"Speakers", "Speakers", false},
        {"directsound: Speakers", "directsound: Speakers", false},
        {"DirectSound:Speakers", "DirectSound:Speakers", false},
        {"", "", false},
    };
    for (const Case& c : cases) {
        std::string name = c.stored;
        EXPECT_EQ(StripDirectSoundPrefix(&name), c.cut) << "'" << c.stored << "'";
        EXPECT_EQ(name, c.name) << "'" << c.stored << "'";
    }
}

}  // namespace

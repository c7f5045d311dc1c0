// What an audio device name stands for. The profile stores the text the configuration
// window lists: an endpoint's friendly name, an ASIO driver's name marked as ASIO, the
// telephone interface, or no device. The audio start and the filters' threads read the
// same text back, so every reader takes it apart here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class CAsioDrivers;

inline constexpr const char* kNoDeviceText = "(None)";
inline constexpr const char* kTelephoneDeviceText = "Dialogic Telephone Interface";
// The lists show the first ten installed ASIO drivers; the filters look for a stored
// driver among the same ten.
inline constexpr int kMaxAsioDrivers = 10;

enum class AudioDeviceKind { kNone, kTelephone, kAsio, kEndpoint };
// A text that holds "(None)" names no device; the telephone interface is its exact
// text; a text that holds "ASIO" anywhere is a driver.
AudioDeviceKind AudioDeviceKindOf(std::string_view text);
bool IsTelephoneDevice(std::string_view text);
bool IsAsioDevice(std::string_view text);

// How a driver is listed: its name, with " (ASIO)" added when the name lacks "ASIO".
std::string AsioDeviceNameOf(std::string_view driver);
// The driver name of an ASIO entry: the text with its first " (ASIO)" cut out.
std::string AsioDriverNameOf(std::string_view text);

// Output names stored by older versions carry the audio layer they came from
// ("DirectSound: Speakers"). Cuts the first such prefix out; false when there is none.
bool StripDirectSoundPrefix(std::string* name);

// The names of the first kMaxAsioDrivers drivers of the list, in its order.
std::vector<std::string> GetAsioDriverNames(const CAsioDrivers& drivers);

// What CClient::GetStatus reports: the connection's and the login's outcomes, which the
// main window shows in its Status column.
#pragma once

// Set by Connect only once the audio runs too; a successful login by itself leaves the status
// empty.
inline constexpr char kStatusConnected[] = "Connected";
// Connect sets this before it calls Disconnect, which writes no status of its own, so the reason
// outlasts the return to the ready state.
inline constexpr char kStatusAudioStartFailed[] = "ERROR: Could not initialize audio devices";
inline constexpr char kStatusIncompatible[] = "Software version is not compatible with Server!";
inline constexpr char kStatusLocalAddressInvalid[] = "Local IP address invalid!";
inline constexpr char kStatusHostNotResolved[] = "Quorvane Host Name could not be resolved!";
// Also used when the primary server fails and the secondary address is zero or a host name.
inline constexpr char kStatusUnableToConnect[] = "Unable to connect to Quorvane!";
inline constexpr char kStatusLoginInvalid[] = "Provided login name and/or password is invalid!";
inline constexpr char kStatusAlreadyLoggedOn[] = "User is already logged on to the system!";
inline constexpr char kStatusLoginDisabled[] = "Login privelege has been disabled!";
inline constexpr char kStatusControlPanelOnly[] =
    "User name can only be used with a Control Panel!";
inline constexpr char kStatusLoginRejected[] = "Login rejected!";
inline constexpr char kStatusReturnPathFailed[] = "Unable to establish return audio path!";

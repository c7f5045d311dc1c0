// The machine's IPv4 addresses as text, and a server name turned into a dotted address.
// The table is process-wide and unguarded: only the user-interface thread queries and
// reads it.
//
// Text is UTF-8. Output capacities are the buffer's size in bytes, terminator
// included; a longer text is cut to fit.
#pragma once

#include <cstdint>

constexpr int kMaxLocalIpAddresses = 8;
constexpr int kLocalIpAddressChars = 51;  // 50 characters and the terminator

// Ascending by address, without 0.0.0.0 and 127.0.0.1; on a machine with more, the
// first 8 in that order.
extern char g_localIpAddresses[kMaxLocalIpAddresses][kLocalIpAddressChars];
extern int g_localIpAddressCount;  // -1 until the first query

void QueryNetworkCardIpAddresses();
// Queries first when no query has run yet.
int GetLocalIpAddressCount();
// 0 <= index < GetLocalIpAddressCount().
const char* GetLocalIpAddress(int index);
// The first address that is neither 127.0.0.1 nor holds "169.254" anywhere; false when
// there is none. Queries first when no query has run yet.
bool GetPrimaryLocalIpAddress(char* out, std::uint32_t outBytes);
// Queries again, then compares the text exactly with every entry.
bool IsLocalIpAddress(const char* address);

// A text that does not start with an ASCII letter (a dotted address, an empty text) is
// copied unchanged and 0 returned. A name is looked up (IPv4): 0 with the dotted address
// in out, or the resolver's non-zero WSA error with out untouched.
int ResolveHostAddress(const char* host, char* out, std::uint32_t outBytes);

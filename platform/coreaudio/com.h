// The COM entry points the audio engine calls. There are no apartments here:
// CoInitializeEx only succeeds, and CoCreateInstance asks the audio backend in use.
#pragma once

#include <memory>

#include "platform/coreaudio/mmdevice.h"

constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;

// {BCDE0395-E52F-467C-8E3D-C4579291692E}
constexpr CLSID CLSID_MMDeviceEnumerator = {
    0xBCDE0395, 0xE52F, 0x467C, {0x8E, 0x3D, 0xC4, 0x57, 0x92, 0x91, 0x69, 0x2E}};

HRESULT CoInitializeEx(void* reserved, DWORD coInit);
void CoUninitialize();

// REGDB_E_CLASSNOTREG for any class but CLSID_MMDeviceEnumerator; the backend's
// error (AUDCLNT_E_SERVICE_NOT_RUNNING when no audio server answers) otherwise.
HRESULT CoCreateInstance(const CLSID& clsid, std::unique_ptr<IMMDeviceEnumerator>* enumerator);

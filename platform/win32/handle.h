// The opaque handle the Win32 stand-ins hand out; each stand-in says what its values are.
#pragma once

using HANDLE = void*;

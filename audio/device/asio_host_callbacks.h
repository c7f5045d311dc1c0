// The plain functions the driver calls back; they reach the host that installed them.
#pragma once

#include "platform/asio/asio_types.h"

class CAsioHost;

// Fills callbacks and points them at host until UninstallAsioCallbacks(host).
void InstallAsioCallbacks(CAsioHost* host, ASIOCallbacks* callbacks);
void UninstallAsioCallbacks(CAsioHost* host);

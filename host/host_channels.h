#pragma once

#include "core/channels/method_channel.h"

// The host's three method channels on the application library's messenger. A call on a
// channel whose method the host does not handle gets the not-implemented reply.
class HostChannels {
public:
    explicit HostChannels(BinaryMessenger* messenger);

private:
    MethodChannel _accessibility;
    MethodChannel _updater;
    MethodChannel _windowOverlay;
};

#include "host_channels.h"

#include "core/channels/channel_names.h"

HostChannels::HostChannels(BinaryMessenger* messenger)
    : _accessibility(channel_names::accessibility, messenger)
    , _updater(channel_names::updater, messenger)
    , _windowOverlay(channel_names::windowOverlay, messenger)
{
}

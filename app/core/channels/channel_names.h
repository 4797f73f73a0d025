#pragma once

#include <QString>

// The host's three method channels.
namespace channel_names {
inline const QString accessibility = QStringLiteral("quillora/accessibility");
inline const QString windowOverlay = QStringLiteral("quillora/window_overlay");
inline const QString updater = QStringLiteral("quillora/updater");
} // namespace channel_names

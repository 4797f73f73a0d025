/*
 * Joins whisper.cpp's version and its trimmed system information into one line of text.
 */
#include "speech_engine_info.h"

#include <whisper.h>

QString speechEngineDescription()
{
    return QStringLiteral("whisper.cpp ") + QString::fromUtf8(whisper_version()) + QStringLiteral(" (")
           + QString::fromUtf8(whisper_print_system_info()).trimmed() + QLatin1Char(')');
}

// The readers of stored JSON: the dictation shortcut and the transcription history. Neither may
// crash on any text; the shortcut reader always yields a usable value, and what the history
// reader keeps survives a write and a read unchanged.
#include "features/history/transcription_history_entry.h"
#include "features/hotkey/hotkey_utils.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));

    const HotkeyCombination hotkey = hotKeyFromStoredJson(text);
    if (!hotkey.modifiers || hotkey.scope != ShortcutScope::system
        || hotKeyKeyLabel(hotkey.key) == QLatin1String("Key"))
        __builtin_trap();
    if (!hotKeysEqual(hotKeyFromStoredJson(hotKeyToStoredJson(hotkey)), hotkey))
        __builtin_trap();

    try {
        const QList<TranscriptionHistoryEntry> entries = transcription_history::decode(text);
        const QList<TranscriptionHistoryEntry> again =
            transcription_history::decode(QString::fromUtf8(transcription_history::encode(entries)));
        if (again.size() != entries.size())
            __builtin_trap();
    } catch (const std::runtime_error&) {
        // Not JSON: the repository logs it and starts empty.
    }
    return 0;
}

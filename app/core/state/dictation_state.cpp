#include "dictation_state.h"

QString dictationStateText(DictationState state)
{
    switch (state) {
    case DictationState::idle: return QStringLiteral("DictationState.idle");
    case DictationState::recording: return QStringLiteral("DictationState.recording");
    case DictationState::transcribing: return QStringLiteral("DictationState.transcribing");
    case DictationState::cleaning: return QStringLiteral("DictationState.cleaning");
    case DictationState::pasting: return QStringLiteral("DictationState.pasting");
    case DictationState::error: return QStringLiteral("DictationState.error");
    }
    return QStringLiteral("DictationState.idle");
}

#pragma once

#include <QMetaType>
#include <QString>

// The steps of one dictation, in order.
enum class DictationState { idle, recording, transcribing, cleaning, pasting, error };

// "DictationState." followed by the value's name.
QString dictationStateText(DictationState state);

Q_DECLARE_METATYPE(DictationState)

// What a dictation does with its text once the engine is done: clean-up, the optional prompt,
// the history, the clipboard and the paste.
#include "features/dictation/dictation_controller.h"

#include "core/foundation/dev_log.h"
#include "core/services/clipboard_service.h"
#include "core/services/platform_service.h"
#include "features/cleanup/cleanup_service.h"
#include "features/dictation/friendly_error.h"
#include "features/dictation/plain_text.h"
#include "features/history/transcription_history_writer.h"
#include "features/prompt_refinement/prompt_refinement_service.h"
#include "features/transcription/non_speech_detection.h"

#include <QPointer>

// Takes the engine's transcript through cleaning and pasting: polish, store, deliver, each awaited
// before the next. raw is a by-value parameter, so the coroutine frame keeps its own copy across
// the awaits.
QCoro::Task<void> DictationController::_postProcessPipeline(QString raw)
{
    // Becomes null when the controller is destroyed during an await. It must be tested after an
    // await before any member is touched, because this would then dangle.
    QPointer<DictationController> self(this);
    _setState(DictationState::cleaning);
    // No control character (a terminal's escape sequences, say) from the engine or a language
    // model reaches the history, the clipboard or another app.
    raw = plainText(raw);
    const std::optional<QString> text = co_await _polish(raw);
    if (!self)
        co_return;
    if (!text) {
        _setState(DictationState::idle);
        co_return;
    }

    // A failed history write is logged and the text still goes to the clipboard. The entry pairs
    // the polished text with the raw one.
    try {
        co_await _history->addCompletedTranscription(*text, raw);
    } catch (...) {
        devlog::writeError(QStringLiteral("Failed to store transcription history: "), std::current_exception());
    }
    if (!self)
        co_return;
    _setState(DictationState::pasting);
    co_await _deliver(*text);
}

// An empty result also covers a controller destroyed meanwhile; the caller tests its own pointer
// first, so it sets no state then.
QCoro::Task<std::optional<QString>> DictationController::_polish(QString raw)
{
    QPointer<DictationController> self(this);
    QString cleaned;
    try {
        cleaned = co_await _cleanup->cleanup(raw);
    } catch (...) {
        devlog::writeError(QStringLiteral("Cleanup failed, using raw text: "), std::current_exception());
        cleaned = raw;
    }
    if (!self)
        co_return std::nullopt;

    // The service's answer is new text, so it is filtered again: "  Hello\r\n" ends as "Hello".
    // Trimming before the test lets an answer of blanks count as empty.
    QString text = plainText(cleaned).trimmed();
    if (text.isEmpty() || non_speech::isNoSpeechMarker(text))
        co_return std::nullopt;
    if (!_refineToAiPrompt)
        co_return text;
    try {
        // The refined text replaces the cleaned one only if something is left of it. No member is
        // used after this await.
        const QString refined = plainText(co_await _refinement->refineToPrompt(text)).trimmed();
        if (!refined.isEmpty() && !non_speech::isNoSpeechMarker(refined))
            text = refined;
    } catch (...) {
        devlog::writeError(QStringLiteral("Prompt refinement failed, using cleaned text: "), std::current_exception());
    }
    co_return text;
}

QCoro::Task<void> DictationController::_deliver(QString text)
{
    QPointer<DictationController> self(this);
    // The handler only records the failure, so that the controller is tested before its message
    // and state are touched.
    std::optional<ErrorReport> clipboardFailure;
    try {
        co_await _clipboard->copyToClipboard(text);
    } catch (...) {
        clipboardFailure = describeError(std::current_exception());
    }
    if (!self)
        co_return;
    if (clipboardFailure) {
        devlog::writeError(QStringLiteral("Clipboard copy failed: "), *clipboardFailure);
        _emitError(friendlyErrorMessage(clipboardFailure->text));
        _setState(DictationState::error);
        co_return;
    }

    if (_autoPaste) {
        std::optional<QString> pasteFailure;
        try {
            co_await _platform->simulatePaste();
        } catch (const PasteWithheldException& withheld) {
            // Left to the user on purpose (several lines into a terminal): say why.
            pasteFailure = withheld.message();
        } catch (...) {
            devlog::writeError(QStringLiteral("Paste simulation failed: "), std::current_exception());
            pasteFailure = QStringLiteral("Paste failed - text copied to clipboard");
        }
        if (!self)
            co_return;
        // The text is already on the clipboard here, so a failed paste gives a message but still
        // ends idle, unlike a failed copy.
        if (pasteFailure)
            _emitError(*pasteFailure);
    }

    _setState(DictationState::idle);
}

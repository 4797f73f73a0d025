#include "features/dictation/dictation_controller.h"

#include <QtTest>

class TestNonSpeech : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void placeholder() { QVERIFY(DictationController::_isNoSpeechMarker(QString())); }
};

QTEST_GUILESS_MAIN(TestNonSpeech)
#include "tst_non_speech.moc"

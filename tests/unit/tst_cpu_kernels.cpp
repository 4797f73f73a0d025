#include "core/foundation/dev_log.h"
#include "features/transcription/engine/live_transcript.h"
#include "features/transcription/engine/whisper_engine.h"
#include "support/real_model.h"

#include <QFileInfo>
#include <QtTest>

#if defined(ONDRELIS_CPU_MODULES)
#include <dlfcn.h>
#include <ggml-backend.h>
#endif

// The engine's plain x86-64 CPU kernels: the module a machine without AVX loads. A build for
// this machine loads its best module, so this test loads the portable one first, by hand, and
// the engine then runs on it (the first CPU kernels registered are the ones used).
class TestCpuKernels : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void thePortableKernelsTranscribe()
    {
#if !defined(ONDRELIS_CPU_MODULES)
        QSKIP("this build links one CPU backend in; it has no kernel modules");
#else
        if (!QFile::exists(real_model::path()))
            QSKIP(qPrintable(real_model::missingReason()));
        Dl_info info{};
        QVERIFY(dladdr(reinterpret_cast<void*>(&ggml_backend_load_all_from_path), &info) != 0 && info.dli_fname);
        const QString module =
            QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteDir().filePath(QStringLiteral("libggml-cpu-x64.so"));
        QVERIFY2(QFile::exists(module), qPrintable(module + QStringLiteral(" is missing: every build has the portable kernels")));
        QVERIFY(ggml_backend_load(module.toLocal8Bit().constData()) != nullptr);

        QStringList log;
        devlog::setSinkForTesting([&log](const QString& line) { log << line; });
        WhisperEngine engine;
        const auto text = engine.transcribeFile(real_model::jfkWav(), real_model::path(), QStringLiteral("en"), false);
        devlog::setSinkForTesting({});

        const QStringList kernels = log.filter(QStringLiteral("[whisper] CPU kernels:"));
        QCOMPARE(kernels.size(), 1);
        qInfo("%s", qPrintable(kernels.first()));
        QVERIFY2(!kernels.first().contains(QLatin1String("AVX")) && !kernels.first().contains(QLatin1String("SSE")),
                 qPrintable(kernels.first()));
        QVERIFY(text);
        QCOMPARE(LiveTranscript::comparable(*text), real_model::jfkReference());
#endif
    }
};

QTEST_GUILESS_MAIN(TestCpuKernels)
#include "tst_cpu_kernels.moc"

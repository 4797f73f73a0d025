#include "core/foundation/dev_log.h"
#include "features/transcription/engine/engine_backends.h"
#include "features/transcription/engine/live_transcript.h"
#include "features/transcription/engine/whisper_engine.h"
#include "support/real_model.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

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
        const QString module = QFileInfo(QString::fromLocal8Bit(info.dli_fname))
                                   .absoluteDir()
                                   .filePath(QStringLiteral("libggml-cpu-x64.so"));
        QVERIFY2(QFile::exists(module),
                 qPrintable(module + QStringLiteral(" is missing: every build has the portable kernels")));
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

    // Only the modules the build makes are loaded, and only from a folder (and files) that
    // nobody but the owner may write: a file placed there never runs.
    void onlyKnownModulesOfAPrivateFolderAreLoaded()
    {
        QTemporaryDir folder;
        QVERIFY(::chmod(QFile::encodeName(folder.path()).constData(), 0755) == 0);
        const QString known = folder.filePath(QStringLiteral("libggml-cpu-x64.so"));
        const QString placed = folder.filePath(QStringLiteral("libggml-cpu-evil.so"));
        QVERIFY(QFile::copy(QStringLiteral(ONDRELIS_MARKER_MODULE), placed));
        const QString marker = folder.filePath(QStringLiteral("the placed module ran"));
        qputenv("ONDRELIS_MODULE_MARKER", QFile::encodeName(marker));

        // Only the unknown file: nothing is chosen, and it never ran.
        CpuModuleChoice choice = chooseCpuModule(folder.path());
        QVERIFY(!choice.path);
        QVERIFY(!QFileInfo::exists(marker));

        // A known name is chosen over it; the same file under a known name but writable by
        // others is not loaded; nor is anything in a folder others may write.
        QVERIFY(QFile::copy(QStringLiteral(ONDRELIS_MARKER_MODULE), known));
        QVERIFY(::chmod(QFile::encodeName(known).constData(), 0755) == 0);
        choice = chooseCpuModule(folder.path());
        QCOMPARE(choice.path, std::optional<QString>(known));
        QVERIFY(::remove(QFile::encodeName(marker).constData()) == 0); // the known one ran, as it should
        QVERIFY(::chmod(QFile::encodeName(known).constData(), 0666) == 0);
        choice = chooseCpuModule(folder.path());
        QVERIFY(!choice.path);
        QVERIFY(!QFileInfo::exists(marker));
        QVERIFY(::chmod(QFile::encodeName(known).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(folder.path()).constData(), 0777) == 0);
        choice = chooseCpuModule(folder.path());
        QVERIFY(!choice.path);
        QVERIFY2(choice.problem.contains(QLatin1String("other users may write")), qPrintable(choice.problem));
        QVERIFY(!QFileInfo::exists(marker));
        qunsetenv("ONDRELIS_MODULE_MARKER");
    }
};

QTEST_GUILESS_MAIN(TestCpuKernels)
#include "tst_cpu_kernels.moc"

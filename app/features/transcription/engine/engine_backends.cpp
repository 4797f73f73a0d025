#include "engine_backends.h"

#include "core/foundation/dev_log.h"

#include <QFileInfo>
#include <QStringList>

#include <ggml-backend.h>

#include <mutex>

#if defined(GGML_BACKEND_DL)
#include <dlfcn.h>
#endif

namespace {

#if defined(GGML_BACKEND_DL)
// The modules are built and shipped beside ggml's library: find that library's folder.
QString engineLibraryFolder()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ggml_backend_load_all_from_path), &info) == 0 || !info.dli_fname)
        return {};
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
}
#endif

// The CPU features the chosen kernels use, for the log ("AVX2 AVX512 …").
QString cpuFeatures(ggml_backend_dev_t cpu)
{
    ggml_backend_reg_t reg = ggml_backend_dev_backend_reg(cpu);
    auto getFeatures = reinterpret_cast<ggml_backend_get_features_t>(
        ggml_backend_reg_get_proc_address(reg, "ggml_backend_get_features"));
    QStringList names;
    if (getFeatures) {
        for (const ggml_backend_feature* f = getFeatures(reg); f && f->name; ++f) {
            if (qstrcmp(f->value, "1") == 0)
                names << QString::fromLatin1(f->name);
        }
    }
    return names.join(QLatin1Char(' '));
}

} // namespace

std::optional<QString> ensureEngineBackends()
{
    static std::once_flag once;
    static std::optional<QString> problem;
    std::call_once(once, [] {
#if defined(GGML_BACKEND_DL)
        const QString folder = engineLibraryFolder();
        if (!folder.isEmpty())
            ggml_backend_load_all_from_path(folder.toLocal8Bit().constData());
#else
        const QString folder;
#endif
        ggml_backend_dev_t cpu = ggml_backend_dev_by_type(GGML_BACKEND_DEVICE_TYPE_CPU);
        if (!cpu) {
            problem = QStringLiteral("the engine's CPU kernels are missing or do not run on this CPU (looked in %1)")
                          .arg(folder.isEmpty() ? QStringLiteral("the engine's folder") : folder);
            devlog::write(QStringLiteral("[whisper] ") + *problem);
            return;
        }
        devlog::write(QStringLiteral("[whisper] CPU kernels: %1").arg(cpuFeatures(cpu)));
    });
    return problem;
}

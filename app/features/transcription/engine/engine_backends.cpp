/*
 * Picks the CPU kernel module that suits this machine and has ggml load it, once per process. In a
 * build with separate modules, the folder of ggml's library is located, the known module names in
 * it are checked and scored, and the best path goes to ggml. Both kinds of build then end in the
 * same test: whether ggml can name a CPU device. A failure anywhere before that therefore shows up
 * as a missing device, and the outcome is kept for later callers.
 */
#include "engine_backends.h"

#include "core/foundation/dev_log.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <ggml-backend.h>

#include <mutex>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The CPU variants the build makes modules for (cmake/cpu_variants.cmake).
const char* const kKnownCpuVariants[] = {"x64",        "sse42",    "sandybridge", "ivybridge",     "piledriver",
                                         "haswell",    "skylakex", "cannonlake",  "cascadelake",   "icelake",
                                         "cooperlake", "zen4",     "alderlake",   "sapphirerapids"};

// Owned by root or this user, and writable by nobody else.
bool safeToLoadFrom(const QString& path, bool folder)
{
    // stat() follows symbolic links, so the owner and mode are those of the target. Mode 0755
    // passes; 0775 is refused for its group write bit.
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return false;
    if (folder ? !S_ISDIR(status.st_mode) : !S_ISREG(status.st_mode))
        return false;
    const bool owner = status.st_uid == 0 || status.st_uid == ::geteuid();
    return owner && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

#if defined(GGML_BACKEND_DL)
// The modules are built and shipped beside ggml's library: find that library's folder.
QString engineLibraryFolder()
{
    Dl_info info{};
    // dladdr() names the shared object that contains the given address, so a function of ggml's
    // serves as the marker for its library.
    if (dladdr(reinterpret_cast<void*>(&ggml_backend_load_all_from_path), &info) == 0 || !info.dli_fname)
        return {};
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
}
#endif

// The CPU features the chosen kernels use, for the log ("AVX2 AVX512 …").
QString cpuFeatures(ggml_backend_dev_t cpu)
{
    ggml_backend_reg_t reg = ggml_backend_dev_backend_reg(cpu);
    // The function is optional and looked up by name; a backend without it leaves the list empty.
    auto getFeatures = reinterpret_cast<ggml_backend_get_features_t>(
        ggml_backend_reg_get_proc_address(reg, "ggml_backend_get_features"));
    QStringList names;
    if (getFeatures) {
        // The array has no count: an entry without a name ends it.
        for (const ggml_backend_feature* f = getFeatures(reg); f && f->name; ++f) {
            if (qstrcmp(f->value, "1") == 0)
                names << QString::fromLatin1(f->name);
        }
    }
    return names.join(QLatin1Char(' '));
}

} // namespace

CpuModuleChoice chooseCpuModule(const QString& folder)
{
    CpuModuleChoice choice;
    if (!safeToLoadFrom(folder, true)) {
        choice.problem = QStringLiteral("the engine's folder %1 is missing or other users may write to it; its kernel "
                                        "modules are not loaded")
                             .arg(folder);
        return choice;
    }
    // Starting at 0 with a strict comparison means a module scoring 0 is never chosen, and on a
    // tie the earlier variant in the list stays. Scores of 0, 64 and 64 choose the second module.
    int bestScore = 0;
    for (const char* variant : kKnownCpuVariants) {
        const QString path =
            folder + QStringLiteral("/libggml-cpu-") + QString::fromLatin1(variant) + QStringLiteral(".so");
        if (!QFileInfo::exists(path))
            continue;
        // A refused module costs only itself; the remaining variants can still win.
        if (!safeToLoadFrom(path, false)) {
            devlog::write(QStringLiteral("[whisper] kernel module skipped, other users may write to it: ") + path);
            continue;
        }
        // A module scores itself by what this CPU runs (0: it does not run here).
        void* handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        // A module that cannot be opened is passed over like one that is absent.
        if (!handle)
            continue;
        using Score = int (*)();
        // A module without the scoring function counts as 0, so it cannot be chosen.
        const auto score = reinterpret_cast<Score>(::dlsym(handle, "ggml_backend_score"));
        const int value = score ? score() : 0;
        ::dlclose(handle);
        // The handle is closed by now and only the path is kept; the winner is opened again when
        // ggml loads it.
        if (value > bestScore) {
            bestScore = value;
            choice.path = path;
        }
    }
    if (!choice.path)
        choice.problem = QStringLiteral("no kernel module in %1 runs on this CPU").arg(folder);
    return choice;
}

std::optional<QString> ensureEngineBackends()
{
    static std::once_flag once;
    // Written only inside call_once. Callers arriving meanwhile wait for it to finish, so the read
    // at the end needs no lock of its own.
    static std::optional<QString> problem;
    std::call_once(once, [] {
#if defined(GGML_BACKEND_DL)
        // Only the modules this build makes are loaded, from a folder nobody else may write.
        const QString folder = engineLibraryFolder();
        const CpuModuleChoice module = chooseCpuModule(folder);
        // The result of the load is not looked at here, because the device query below covers a
        // failed load as well as no choice at all.
        if (module.path)
            ggml_backend_load(QFile::encodeName(*module.path).constData());
        else
            devlog::write(QStringLiteral("[whisper] ") + module.problem);
#else
        // With the kernels linked in, the folder serves only the wording of the message below.
        const QString folder;
#endif
        ggml_backend_dev_t cpu = ggml_backend_dev_by_type(GGML_BACKEND_DEVICE_TYPE_CPU);
        if (!cpu) {
            // Set once and never cleared: every later call returns the same problem without trying
            // again.
            problem = QStringLiteral("the engine's CPU kernels are missing or do not run on this CPU (looked in %1)")
                          .arg(folder.isEmpty() ? QStringLiteral("the engine's folder") : folder);
            devlog::write(QStringLiteral("[whisper] ") + *problem);
            return;
        }
        devlog::write(QStringLiteral("[whisper] CPU kernels: %1").arg(cpuFeatures(cpu)));
    });
    return problem;
}

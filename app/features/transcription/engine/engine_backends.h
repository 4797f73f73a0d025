#pragma once

#include <QString>

#include <optional>

// The engine's CPU kernels. A build with one kernel module per CPU generation loads, once per
// process, the best module this machine runs from the folder of the engine's own library; a
// build with the kernels linked in has nothing to load. Returns a problem when no CPU backend
// is available afterwards (the modules are missing or none runs on this CPU).
std::optional<QString> ensureEngineBackends();

// The kernel module to load from a folder: the best-scoring of the modules this build makes
// (libggml-cpu-<variant>.so for the variants it knows), never any other file there. A folder,
// or a module, that users other than its owner (root or this user) may write is refused: a
// file placed there would run its code. `problem` says why nothing was chosen.
struct CpuModuleChoice {
    std::optional<QString> path;
    QString problem;
};
CpuModuleChoice chooseCpuModule(const QString& folder);

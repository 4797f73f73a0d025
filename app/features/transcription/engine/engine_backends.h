#pragma once

#include <QString>

#include <optional>

// The engine's CPU kernels. A build with one kernel module per CPU generation loads, once per
// process, the best module this machine runs from the folder of the engine's own library; a
// build with the kernels linked in has nothing to load. Returns a problem when no CPU backend
// is available afterwards (the modules are missing or none runs on this CPU).
std::optional<QString> ensureEngineBackends();

#pragma once

#include <QString>

// The linked speech engine's version and the CPU features it was built to use, for the
// developer log.
QString speechEngineDescription();

#pragma once

// The processor cores this process may run on: fewer than the machine has when it is confined
// (taskset, a container's CPU set). At least 1.
int usableCores();

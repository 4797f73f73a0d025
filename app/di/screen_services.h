#pragma once

#include "screens/main/main_page_services.h"

#include <functional>

class ServiceRegistry;

// What a press of the dictation shortcut does: toggle the dictation controller the registry
// holds at that moment (settings changes replace it), held until the press's work is done.
std::function<void()> currentDictationToggle(ServiceRegistry& registry);

// The main page's services from a filled registry: do-nothing objects stand in for what the
// registry lacks, and what the desktop does not offer stays empty.
MainPageServices mainPageServices(ServiceRegistry& registry);

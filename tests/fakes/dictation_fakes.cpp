#include "dictation_fakes.h"

#pragma once

#include <qcoro/qcorotask.h>

// Answers the setup checklist's microphone question.
class RecordingService {
public:
    virtual ~RecordingService() = default;
    virtual QCoro::Task<bool> hasPermission() = 0;
};

#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

// Polishes a raw transcript (punctuation, filler words, obvious mis-hearings).
// Fails with a CleanupException.
class CleanupService {
public:
    virtual ~CleanupService() = default;
    virtual QCoro::Task<QString> cleanup(QString text) = 0;
};

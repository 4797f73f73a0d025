#pragma once

#include "core/foundation/detached_task.h"
#include "di/service_registry.h"
#include "fakes/dictation_fakes.h"
#include "features/dictation/dictation_controller.h"
#include "support/wait_for.h"

#include <QElapsedTimer>
#include <QTest>

// A real dictation controller over fakes that can be held at each step.
struct StagedDictation {
    std::shared_ptr<FakeCoordinator> coordinator = std::make_shared<FakeCoordinator>();
    std::shared_ptr<FakeCleanup> cleanup = std::make_shared<FakeCleanup>();
    std::shared_ptr<FakePlatform> platform = std::make_shared<FakePlatform>();
    std::shared_ptr<FakeSegmenter> segmenter = std::make_shared<FakeSegmenter>();
    Gate cleanupGate;
    Gate pasteGate;
    std::shared_ptr<DictationController> controller;

    StagedDictation()
    {
        coordinator->finalText = QStringLiteral("hello world");
        cleanup->gate = &cleanupGate;
        platform->pasteGate = &pasteGate;
        controller = makeShared<DictationController>(
            true, cleanup, std::make_shared<FakeClipboard>(), std::make_shared<FakeOverlay>(), platform,
            std::make_shared<FakeRefinement>(), false, segmenter, std::make_shared<FakeHistory>(), coordinator);
    }

    // Lets a dictation held at a step run to its end, so that nothing is left waiting when the
    // test ends.
    ~StagedDictation()
    {
        // Only a closed gate is opened: a second signal to a waiter that has gone on would reach
        // it after it is gone.
        for (Gate* gate : {&coordinator->startGate, &coordinator->stopGate, &cleanupGate, &pasteGate}) {
            if (gate->closed)
                gate->open();
        }
        if (controller->state() == DictationState::recording)
            runDetached(controller->toggleDictation());
        QElapsedTimer waited;
        waited.start();
        while (controller->isBusy() && waited.elapsed() < 5000)
            QTest::qWait(5);
        QTest::qWait(5);
    }

    // Brings the controller to a state and leaves it there.
    void reach(DictationState state)
    {
        using S = DictationState;
        if (state == S::idle)
            return;
        coordinator->stopGate.closed = state == S::transcribing;
        cleanupGate.closed = state == S::cleaning;
        pasteGate.closed = state == S::pasting;
        if (state == S::error)
            coordinator->stopError = [] { throw TranscriptionException(QStringLiteral("the engine stopped")); };
        awaitResult(controller->toggleDictation());
        if (state == S::recording)
            return;
        runDetached(controller->toggleDictation());
        QTRY_COMPARE(controller->state(), state);
    }
};

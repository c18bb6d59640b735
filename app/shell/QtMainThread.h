#pragma once

// Connects the engine's main-thread hand-off to Qt's event loop: every Synchronize from a worker posts a
// queued call that runs the pending calls, and waits on the main thread keep processing non-input events.
// Called once on the main thread after the QApplication exists.
void InstallQtMainThreadHooks();

#pragma once
#include <chrono>
#include <functional>

// The hand-off between worker threads and the main thread.
//
// The main thread is the thread that called InitMainThread(). A worker's Synchronize(fn) queues fn and
// blocks until the main thread has run it; the main thread runs queued calls in CheckSynchronize(), which it
// reaches either through its event loop (woken by the wake-up hook or descriptor) or while it waits in
// WaitServing(). Any wait of the main thread for another thread goes through WaitServing, so a worker blocked
// in Synchronize can never deadlock it.

// Marks the calling thread as the main thread. Called once, before any worker starts.
void InitMainThread();
bool IsMainThread();

// On the main thread (or before InitMainThread) runs fn at once; otherwise waits until the main thread ran it.
// An exception thrown by fn is rethrown here, in the caller's thread.
void Synchronize(const std::function<void()>& fn);

// Queues fn for the main thread and returns at once (on the main thread, or before InitMainThread, it runs fn
// now). What fn throws is dropped: nobody waits for it.
void PostToMainThread(std::function<void()> fn);

// Whether the calling thread may block until the main thread has served it. The engine's own workers may: the
// main thread waits for them only through WaitServing. Threads the media libraries start may not: the main
// thread can be waiting inside the library call that those threads work for.
void SetThreadMayWaitForMainThread(bool mayWait);
bool ThreadMayWaitForMainThread();

// Runs every queued call on the main thread; true when at least one ran. Does nothing on other threads.
bool CheckSynchronize();

// Waits until predicate() is true, serving queued calls and (through the event hook) pending window events in
// short slices. On a thread other than the main one it only waits. Returns false when the time-out passed first.
bool WaitServing(const std::function<bool()>& predicate,
                 std::chrono::milliseconds timeout = std::chrono::milliseconds::max());

// Called on the queuing thread after every enqueue: the application posts a queued call to its event loop here.
void SetSynchronizeWakeUpHook(std::function<void()> hook);
// Called on the main thread in every slice of WaitServing: the application processes pending non-input events.
void SetWaitServingEventHook(std::function<void()> hook);

// A descriptor (eventfd) that becomes readable on every enqueue and on WakeUpMainThread(), for programs without
// an event loop that poll() it. ClearWakeUp() consumes the pending wake-ups.
int MainThreadWakeUpDescriptor();
void ClearWakeUp();
// Async-signal-safe: only writes to the wake-up descriptor.
void WakeUpMainThread();

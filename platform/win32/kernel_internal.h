// Kernel handles of the win32 area: every HANDLE the area gives out points at
// a KernelObject, whose kind tells CloseHandle and the waits what it is.
#pragma once

#include "platform/win32.h"

#include <condition_variable>
#include <mutex>

enum class KernelKind { Event, Thread, Mutex };

struct KernelObject {
    KernelKind Kind;
    explicit KernelObject(KernelKind kind) : Kind(kind) {}
    virtual ~KernelObject() = default;
};

// One lock and one condition guard every waitable state (event signals,
// thread ends, posted messages), so a wait on several of them needs no more.
std::mutex& KernelWaitLock();
std::condition_variable& KernelWaitCondition();

// The mutex module's part of the event pump: answers the raise requests a
// second copy sent (main thread).
void PollInstanceRequests();
// The sockets on which a second copy's raise requests arrive, at most room
// of them; the count (main thread).
int InstanceRequestFds(int* fds, int room);
// A request socket became readable: the next pump looks at once.
void InstanceRequestArrived();
// Sends the raise request to the copy that holds the lock of that name;
// 1 when it was delivered.
int SendRaiseRequest(const char* name);
// 1 when another process holds the single-instance lock of that name.
int InstanceLockHeldElsewhere(const char* name);

// Messages posted to this process's queue (the window module), for the waits.
int MessagesWaiting();
// Whether posted messages (or the quit) wait, without pumping the window
// system's events (the window module).
int MessagesQueued();
// Wakes every waiter of KernelWaitCondition, also a wait for messages that
// blocks on the window system's connection (called after a change of the
// waitable state, with or without KernelWaitLock).
void KernelNotifyAll();
// Ends a wait for messages that blocks on the window system's connection;
// safe in a signal handler once KernelPrepareMessageWake ran.
void KernelWakeMessageWait();
void KernelPrepareMessageWake();
// The window module's wait for input on the main thread: at most
// milliseconds, or until wakeFd becomes readable, the window system's
// connection has input (under X11), a raise request comes or the held Ctrl
// key's next repeat is due. 1 when something may have come, 0 when the time
// ran out with nothing come, -1 at once on another thread.
int WaitForWindowInput(int wakeFd, int milliseconds);

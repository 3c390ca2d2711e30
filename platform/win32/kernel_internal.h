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
// Sends the raise request to the copy that holds the lock of that name;
// 1 when it was delivered.
int SendRaiseRequest(const char* name);
// 1 when another process holds the single-instance lock of that name.
int InstanceLockHeldElsewhere(const char* name);

// Messages posted to this process's queue (the window module), for the waits.
int MessagesWaiting();

// Files far larger than the disk they take, and the two ways the tests see
// what a reader did with one without timing it: the bytes the process read,
// and a child process whose address space is held to a limit.
#pragma once

#include <functional>
#include <string>

// Makes path (its folders included) a file of size bytes that begins with
// head and holds zeros beyond: the zeros are a hole, so the file costs no
// disk however large it is. A failure fails the test.
void WriteSparseFile(const std::string& path, const std::string& head, long long size);

// The bytes this process has read through read calls so far (of files and
// anything else), from /proc/self/io; -1 when the system does not say.
long long ProcessBytesRead();

// Runs body in a child process that may map at most headroom bytes more than
// the test process had mapped (its address-space limit), and returns body's
// result (0 to 127), or -1 when the child did not end by returning (a failed
// allocation that aborted it or threw, a signal). Only the child's own result tells
// what it did: what it changes stays in the child.
int RunWithAddressLimit(long long headroom, const std::function<int()>& body);

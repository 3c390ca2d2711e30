// What the registry module tells the tests: how often the file was read.
#pragma once

// The number of times the registry file was read and parsed in this process
// (a file that did not change since the last call is not read again).
int RegistryFileLoads();

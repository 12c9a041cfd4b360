#pragma once
// Open-file descriptors: the limit, and a reserve that peers never get. A node full of
// peer sockets must still open its data file, its download files and its control socket.

// Descriptors kept free below the limit.
inline constexpr int DescriptorReserve = 64;

// Raises the soft limit of open files to the hard limit; returns the soft limit now.
int RaiseOpenFileLimit();
// True when a descriptor just opened lies in the reserve: the lowest free number is
// handed out, so every one below it is taken.
bool InDescriptorReserve(int descriptor);

#pragma once
// Sockets on Windows are Winsock's.
#include <winsock2.h>
#include <ws2tcpip.h>

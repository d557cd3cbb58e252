#pragma once
// The Windows headers as every Windows unit of the exchange includes them (Windows 10 on,
// wide-character API, no min/max macros). Only *_windows.cpp files include this.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

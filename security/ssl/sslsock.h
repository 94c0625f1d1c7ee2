// Secure sockets: the socket calls of the network library. A socket starts
// plain; switching SSL on for it makes its first read or write run the
// handshake. Failures return -1 (or a negative value) with the last error
// (SERR_Get) set to the system error number, 11 when the call would block.
#pragma once

#include <cstdint>
#include <sys/socket.h>

enum : int {
  SSOCK_OPT_SECURITY = 1,  // value 1: run SSL on the socket
  SSOCK_OPT_SOCKS = 2,     // value 1: connect and bind through SOCKS
};

int SSOCK_OpenStream(int family, int type, int protocol);
int SSOCK_SetOption(int socket, int option, int value);
int SSOCK_SetSocksServer(int socket, uint32_t address, uint16_t port);
int SSOCK_Ioctl(int socket, unsigned long request, void* argument);
int SSOCK_Connect(int socket, const sockaddr* address, socklen_t length);
int SSOCK_Read(int socket, void* buffer, int size);
int SSOCK_Write(int socket, const void* bytes, int length);
int SSOCK_PendingBytes(int socket);
int SSOCK_RestartHandshake(int socket, int flag);
int SSOCK_Close(int socket);
int SSOCK_Bind(int socket, const sockaddr* address, socklen_t length);
int SSOCK_Listen(int socket, int backlog);
int SSOCK_Accept(int socket, sockaddr* address, socklen_t* length);
int SSOCK_GetSockName(int socket, sockaddr* address, socklen_t* length);
int SSOCK_UsePreencryptedFile(int fd, const void* firstBytes, void* outValue);

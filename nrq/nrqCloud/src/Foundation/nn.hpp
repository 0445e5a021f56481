#pragma once

// Small object binding of the nanomsg C interface: sockets that close
// themselves, and failures as exceptions except the would-block and
// interrupted cases, which callers of non-blocking calls handle in place.

#include <nanomsg/nn.h>

#include <cerrno>
#include <cstddef>
#include <exception>

namespace nn {

/// A nanomsg failure carrying its error number.
class exception : public std::exception
{
public:
    exception()
        : m_errno(nn_errno())
    {
    }

    explicit exception(int errorNumber)
        : m_errno(errorNumber)
    {
    }

    const char* what() const noexcept override { return nn_strerror(m_errno); }

    int num() const noexcept { return m_errno; }

private:
    int m_errno;
};

inline const char* symbol(int index, int* value)
{
    return nn_symbol(index, value);
}

inline void* allocmsg(size_t size, int type)
{
    void* message = nn_allocmsg(size, type);
    if (!message)
        throw exception();
    return message;
}

inline void freemsg(void* message)
{
    if (nn_freemsg(message) != 0)
        throw exception();
}

/// Waits for the events asked in fds; returns the number of ready sockets,
/// 0 on time-out and -1 when a signal interrupted the wait.
inline int poll(nn_pollfd* fds, int count, int timeoutMs)
{
    const int rc = nn_poll(fds, count, timeoutMs);
    if (rc < 0) {
        const int error = nn_errno();
        if (error == EINTR)
            return -1;
        throw exception(error);
    }
    return rc;
}

inline void term()
{
    nn_term();
}

/// One nanomsg socket, closed when the object goes away.
class socket
{
public:
    socket(int domain, int protocol)
        : m_fd(nn_socket(domain, protocol))
    {
        if (m_fd < 0)
            throw exception();
    }

    ~socket() { close(); }

    socket(const socket&) = delete;
    socket& operator=(const socket&) = delete;

    socket(socket&& other) noexcept
        : m_fd(other.m_fd)
    {
        other.m_fd = -1;
    }

    socket& operator=(socket&& other) noexcept
    {
        if (this != &other) {
            close();
            m_fd = other.m_fd;
            other.m_fd = -1;
        }
        return *this;
    }

    /// The raw descriptor, for nn_poll.
    int fd() const noexcept { return m_fd; }

    void setsockopt(int level, int option, const void* value, size_t length)
    {
        if (nn_setsockopt(m_fd, level, option, value, length) != 0)
            throw exception();
    }

    void getsockopt(int level, int option, void* value, size_t* length)
    {
        if (nn_getsockopt(m_fd, level, option, value, length) != 0)
            throw exception();
    }

    /// Returns the endpoint id for shutdown().
    int bind(const char* address)
    {
        const int endpoint = nn_bind(m_fd, address);
        if (endpoint < 0)
            throw exception();
        return endpoint;
    }

    /// Returns the endpoint id for shutdown().
    int connect(const char* address)
    {
        const int endpoint = nn_connect(m_fd, address);
        if (endpoint < 0)
            throw exception();
        return endpoint;
    }

    void shutdown(int endpoint)
    {
        if (nn_shutdown(m_fd, endpoint) != 0)
            throw exception();
    }

    /// Bytes sent, or -1 when the send would block (EAGAIN).
    int send(const void* buffer, size_t length, int flags)
    {
        const int rc = nn_send(m_fd, buffer, length, flags);
        if (rc < 0) {
            const int error = nn_errno();
            if (error == EAGAIN)
                return -1;
            throw exception(error);
        }
        return rc;
    }

    /// Bytes received, or -1 when the receive would block (EAGAIN). With
    /// length NN_MSG, buffer is a void** that receives a message to free
    /// with nn_freemsg.
    int recv(void* buffer, size_t length, int flags)
    {
        const int rc = nn_recv(m_fd, buffer, length, flags);
        if (rc < 0) {
            const int error = nn_errno();
            if (error == EAGAIN)
                return -1;
            throw exception(error);
        }
        return rc;
    }

private:
    void close() noexcept
    {
        if (m_fd < 0)
            return;
        // A signal may interrupt the close before the socket is gone; it is then repeated.
        while (nn_close(m_fd) != 0 && nn_errno() == EINTR) {
        }
        m_fd = -1;
    }

    int m_fd;
};

} // namespace nn

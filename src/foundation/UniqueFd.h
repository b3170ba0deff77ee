/*
 * Holds at most one open descriptor, with -1 meaning none, and closes it on reset or destruction.
 * It can only be moved, so no two owners close the same number.
 */
#pragma once

// A descriptor closed when it goes.
class UniqueFd
{
public:
    explicit UniqueFd(int fd = -1) : m_fd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return m_fd; }
    void reset(int fd = -1);
    int release();

private:
    // -1 or a descriptor this object alone closes.
    int m_fd;
};
